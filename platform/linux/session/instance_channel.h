// The reopen channel: a later start hands a reopen request to the running
// instance through a local socket in the user's private runtime folder.
// Both ends check that the other runs as the same user. Which start is the
// running one is decided by single_instance.h, not here.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vantorel::linux_desktop {

// The program's private runtime folder, made when missing:
// $XDG_RUNTIME_DIR/<name>, or /tmp/<name>-<uid> when the session has no
// runtime folder of this user's alone. It is held open, so what was checked
// is what is used: a path under /tmp cannot be swapped for another user's
// folder in between.
class RuntimeFolder {
public:
    // The folder of the program named `name`.
    explicit RuntimeFolder(std::string name) : name_(std::move(name)) {}
    ~RuntimeFolder() { close(); }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    // True when the folder is a folder (not a link) of this user's that only
    // this user can enter; ours with a wider mode is narrowed to 0700. False
    // with *error (the path and why) otherwise, and *note says when the
    // session's runtime folder was passed over for the one under /tmp.
    bool open(std::string* error, std::string* note);
    void close();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // `name` in the folder, reached through the descriptor held.
    std::string heldPathOf(const std::string& name) const;

private:
    std::string name_;
    std::string path_;
    int fd_ = -1;
};

// True when a running instance took the reopen request.
bool sendReopenRequest(const std::string& socketPath);

class InstanceServer {
public:
    // Peers connected at once; a new one beyond this closes the oldest.
    static constexpr size_t kMaxPeers = 16;

    InstanceServer();
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Listens at `socketPath`, replacing what is there: the caller is the
    // one instance. False (with *error) when it cannot. Requests arrive on
    // the main loop. Too many peers, or the open-file limit, is said once to
    // `log` and never stops a later reopen request from being served.
    bool listen(const std::string& socketPath, std::function<void()> onReopen,
                std::function<void(const std::string&)> log, std::string* error);

    struct State;  // the file's own

private:
    std::unique_ptr<State> state_;
};

}  // namespace vantorel::linux_desktop
