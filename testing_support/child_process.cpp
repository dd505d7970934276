/*
 * Runs a child process for a test, with changes to its environment and optionally without its
 * output. The child is polled with a non-blocking wait, and endedAt_ is set once it has been
 * reaped. The other methods check that mark before they signal or wait, because the system may
 * reuse the pid afterwards.
 */
#include "testing_support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

extern char** environ;

namespace vantorel::testing {

namespace {

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing null marks the end for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The inherited environment with each NAME=value of `extra` in place of its name.
std::vector<std::string> environmentWith(std::vector<std::string> extra) {
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string& x) { return nameOf(x) == nameOf(entry); });
        if (!replaced) env.push_back(entry);
    }
    for (auto& e : extra) env.push_back(std::move(e));
    return env;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv, Output output,
                           std::chrono::microseconds pace)
    : pace_(pace) {
    std::vector<std::string> env = environmentWith(std::move(extraEnv));
    auto args = pointers(argv);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::discarded) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // posix_spawn doesn't search PATH, so the first argument must be a path to the program.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Allows five seconds after TERM and five more after KILL, so destruction can block for about ten.
ChildProcess::~ChildProcess() {
    if (started() && !endedAt_) {
        kill(pid_, SIGCONT);  // a stopped child would never see TERM
        if (stop(SIGTERM, std::chrono::seconds(5)) == -1) stop(SIGKILL, std::chrono::seconds(5));
    }
}

bool ChildProcess::reap() {
    // Once reaped, the child can't be waited for again, so its status is kept. endedAt_ is when
    // the end was noticed, which may be later than the exit.
    if (!endedAt_ && waitpid(pid_, &status_, WNOHANG) == pid_) endedAt_ = Clock::now();
    return endedAt_.has_value();
}

bool ChildProcess::running() { return started() && !reap(); }

void ChildProcess::signal(int sig) {
    if (started() && !endedAt_) kill(pid_, sig);
}

// Returns the raw wait status, not the exit code: exit code 3 is 768 on Linux. Signal 0 sends
// nothing and just waits, and -1 means not started or timed out.
int ChildProcess::stop(int sig, std::chrono::milliseconds timeout) {
    if (!started()) return -1;
    if (sig != 0) signal(sig);
    const auto deadline = Clock::now() + timeout;
    // Reaping comes before the deadline test, so a child that has already ended gives its status
    // even with a zero timeout.
    while (!reap()) {
        if (Clock::now() > deadline) return -1;
        std::this_thread::sleep_for(pace_);
    }
    return status_;
}

}  // namespace vantorel::testing
