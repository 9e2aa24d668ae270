/*
 * Walks the host's processes one processor at a time into a vector that tests can search, and
 * forks children for them to find there. Each entry owns a copy of its group name, because the
 * system hands out only a view. A child reports over a pipe once its preparation is done, then
 * sleeps until endChild kills and reaps it.
 */
#include "host_pass.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::ProcessFacts;

std::vector<SeenProcess> onePass(platform::System &system) {
    std::vector<SeenProcess> seen;
    for (int16_t cpu = 0; cpu < system.processorCount(); ++cpu) {
        int32_t pin = 0;
        for (;;) {
            ProcessFacts facts;
            int16_t detail = 0;
            const int16_t result = system.nextProcess(cpu, pin, facts, detail);
            if (result != GETINFO_OK) break;
            std::string_view cgroup;
            if (facts.cgroupNumber == 0 || system.cgroupName(facts.cgroupNumber, cgroup) != FERR_OK)
                cgroup = {};
            seen.push_back({cpu, facts, std::string(cgroup)});
            // The last process arrives together with PIN -1, so this test must come after the
            // push.
            if (pin == -1) break;
        }
    }
    return seen;
}

std::vector<SeenProcess> withPin(const std::vector<SeenProcess> &pass, pid_t pid) {
    std::vector<SeenProcess> found;
    for (const SeenProcess &process : pass)
        if (process.facts.pin == pid) found.push_back(process);
    return found;
}

std::string textOf(const platform::ShortText &text) {
    return std::string(text.bytes, static_cast<size_t>(text.length));
}

pid_t startChild(void (*prepare)()) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (prepare != nullptr) prepare();
        [[maybe_unused]] const ssize_t sent = ::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until prepare has finished. If the child dies first, the read ends at end of file,
    // but only because the parent has already closed its own write end.
    [[maybe_unused]] const ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return pid;
}

void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

namespace {

void *sleepForever(void *) {
    for (;;) ::pause();
}

}  // namespace

void *burnAndEnd(void *) {
    timespec start{}, now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1'000'000'000 + (now.tv_nsec - start.tv_nsec) <
             20'000'000);
    return nullptr;
}

void threadedChild() {
    // Joined before the sleepers start, so its 20 ms are already spent when startChild returns.
    pthread_t ended;
    ::pthread_create(&ended, nullptr, burnAndEnd, nullptr);
    ::pthread_join(ended, nullptr);
    for (int i = 0; i < THREADS_A_CHILD; ++i) {
        pthread_t thread;
        // When threads run out the child carries on with fewer than THREADS_A_CHILD sleepers.
        if (::pthread_create(&thread, nullptr, sleepForever, nullptr) != 0) break;
    }
}
