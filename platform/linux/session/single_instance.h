// One running instance per user, whatever number start at once. Before
// anything else a start takes an exclusive lock on a file in the program's
// private runtime folder; the start that holds it runs, and every other one
// hands a reopen request to it and exits. The lock ends with its process, so
// a crashed instance leaves nothing that keeps the next one out.
#pragma once

#include <functional>
#include <string>

#include "session/instance_channel.h"

namespace vantorel::linux_desktop {

class SingleInstance {
public:
    enum class Claim {
        // This start is the one instance (*message may hold a note for
        // the log).
        run,
        // The running instance took a reopen request: exit quietly.
        handedOver,
        // Another instance holds the lock but took no request in time, or
        // the runtime folder is not private and so cannot tell: exit with
        // *message.
        refused,
    };

    // One instance of the program named `programName` (its runtime folder);
    // `lockVariable` hands the lock on across a restart.
    SingleInstance(std::string programName, std::string lockVariable);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Claim claim(std::string* message);
    // Serves reopen requests; call once the program can take them (they
    // wait in the socket's queue until then).
    bool listen(std::function<void()> onReopen, std::function<void(const std::string&)> log, std::string* error);
    // Hands the lock on to the program when this process starts itself
    // again (execv): no other start can slip in between.
    void keepAcrossRestart();

private:
    RuntimeFolder folder_;
    std::string lockVariable_;
    int lockFd_ = -1;
    InstanceServer server_;
};

}  // namespace vantorel::linux_desktop
