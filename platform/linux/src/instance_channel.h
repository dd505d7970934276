// One running instance per user: a later start hands a reopen request to
// the first through a local socket in the user's private runtime folder.
// Both ends check that the other runs as the same user.
#pragma once

#include <functional>
#include <string>

typedef struct _GSocketService GSocketService;

namespace vantorel::linux_desktop {

// The socket's path: $XDG_RUNTIME_DIR/vantorel-instance, or a folder of our
// own under /tmp when the session has no runtime folder.
std::string instanceSocketPath();

// True when a running instance took the reopen request.
bool sendReopenRequest(const std::string& socketPath);

class InstanceServer {
public:
    ~InstanceServer();
    // Listens at `socketPath`, taking over a socket that nobody answers on.
    // False (with *error) when it cannot. Requests arrive on the main loop.
    bool listen(const std::string& socketPath, std::function<void()> onReopen, std::string* error);

private:
    GSocketService* service_ = nullptr;
    std::function<void()> onReopen_;
};

}  // namespace vantorel::linux_desktop
