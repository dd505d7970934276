// A child process for the tests and the benchmarks: started with the
// inherited environment (plus some NAME=value in place of the inherited
// ones), ended with CONT, TERM, then KILL when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;
    enum class Output { inherited, discarded };  // the child's stdout and stderr

    // `pace` is how often a wait looks whether the child has ended: finer
    // for the benchmarks, which time the end; the tests' waits keep 10 ms,
    // the pace their desktop timing was written against.
    explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv = {},
                          Output output = Output::inherited,
                          std::chrono::microseconds pace = std::chrono::milliseconds(10));
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    bool running();
    void signal(int sig);
    // Sends `sig` (none when 0) and waits for the exit: the status as waitpid
    // gives it, or -1 when it did not end within `timeout`.
    int stop(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // When it ended, as seen by the wait that saw it end; empty while it runs.
    std::optional<Clock::time_point> endedAt() const { return endedAt_; }
    int status() const { return status_; }

private:
    bool reap();

    pid_t pid_ = -1;
    std::chrono::microseconds pace_;
    int status_ = 0;
    std::optional<Clock::time_point> endedAt_;
};

}  // namespace vantorel::testing
