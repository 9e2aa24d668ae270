// A process that keeps starting children that burn a little and end, for
// tests that run the program while processes come and go by the thousand.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace spawning {

constexpr int MOST_ALIVE = 8;
// The spawner and its children yield to every other test running meanwhile.
constexpr int LOWEST_PRIORITY = 19;

inline void spin(long microseconds) {
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1'000'000 + (now.tv_nsec - start.tv_nsec) / 1000 <
             microseconds);
}

// A process that keeps starting children that burn a little and end, until
// its stop pipe closes; it then reports how many it started.
class Spawner {
public:
    Spawner() {
        int stop[2], count[2];
        if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(count, O_CLOEXEC) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(stop[1]);
            ::close(count[0]);
            run(stop[0], count[1]);
        }
        ::close(stop[0]);
        ::close(count[1]);
        stop_ = stop[1];
        count_ = count[0];
    }
    ~Spawner() {
        if (pid_ > 0) stop();
    }

    long stop() {
        ::close(stop_);
        long started = 0;
        if (::read(count_, &started, sizeof started) != sizeof started) started = -1;
        ::close(count_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return started;
    }

private:
    [[noreturn]] static void run(int stop, int count) {
        ::setpriority(PRIO_PROCESS, 0, LOWEST_PRIORITY);
        long started = 0;
        int alive = 0;
        for (unsigned seed = 1;; ++seed) {
            pollfd stopped{stop, POLLIN, 0};
            if (::poll(&stopped, 1, 0) > 0) break;
            while (alive > 0 && ::waitpid(-1, nullptr, alive >= MOST_ALIVE ? 0 : WNOHANG) > 0)
                --alive;
            const pid_t child = ::fork();
            if (child == 0) {
                spin(seed * 7919 % 2000);  // up to 2 ms
                ::_exit(0);
            }
            if (child > 0) ++started, ++alive;
        }
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        [[maybe_unused]] const ssize_t ignored = ::write(count, &started, sizeof started);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    int count_ = -1;
};

}  // namespace spawning

using spawning::Spawner;
