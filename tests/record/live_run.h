// The binary started with standard output and standard error on pipes, for
// tests that act while it runs (between the two passes of a measurement).
#pragma once

#include "tests/support/pipes.h"
#include "tests/support/program_run.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

class LiveRun {
public:
    explicit LiveRun(const Launch &launch) {
        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_ = startMirador(launch, devNull, outPipe[1], errPipe[1]);
        ::close(devNull);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~LiveRun() {
        if (!finished_) finish();
    }
    LiveRun(const LiveRun &) = delete;
    LiveRun &operator=(const LiveRun &) = delete;

    // Reads standard output until it holds text, or until seconds passed or
    // the output ended.
    bool waitFor(const std::string &text, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (received_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) return false;
            received_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // Reads standard error until it holds text, or until seconds passed or
    // it ended.
    bool waitForError(const std::string &text, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (error_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{err_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(err_, buffer, sizeof buffer);
            if (got <= 0) return false;
            error_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    const std::string &error() const { return error_; }

    pid_t pid() const { return pid_; }
    // The read end of standard output, for a test that only looks at it.
    int outputDescriptor() const { return out_; }

    // Waits at most seconds for the end without reading standard output
    // (a reader that takes nothing), then collects standard error.
    ProgramRun finishWithoutReading(int seconds) {
        finished_ = true;
        ProgramRun run = waitForEnd(pid_, seconds);
        std::string out, err;
        ::close(out_);
        drainPipes(-1, err_, out, err);
        run.err = error_ + err;
        return run;
    }

    // Waits for the end (killing a run that hangs), with all it wrote.
    ProgramRun finish() {
        finished_ = true;
        ProgramRun run;
        std::string out, err;
        drainPipes(out_, err_, out, err);
        run = waitForEnd(pid_, 60);
        run.out = received_ + out;
        run.err = error_ + err;
        return run;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool finished_ = false;
    std::string received_;
    std::string error_;
};
