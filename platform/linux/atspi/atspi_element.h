// Elements over AtspiAccessible, and the helpers the rest of the backend
// shares with them.
#pragma once

#include <atspi/atspi.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "glib_ptr.h"
#include "platform/backend/integration.h"

namespace vantorel::linux_desktop {

// Identity of an accessible: its application's bus name and object path.
struct AtspiIdentity {
    std::string busName;
    std::string path;
    bool operator==(const AtspiIdentity&) const = default;
};
AtspiIdentity identityOf(AtspiAccessible* accessible);

// The process behind an accessible, remembered per bus connection; -1 when
// it cannot be read.
pid_t processOf(AtspiAccessible* accessible);
// Asks the bus for the processes of all of `accessibles` not known yet, at once.
void learnProcesses(const std::vector<AtspiAccessible*>& accessibles);
bool isOwnProcess(AtspiAccessible* accessible);

// Takes over one reference of `accessible` (which may be null: an element
// that answers every request with invalidUIElement).
ElementHandle wrapAccessible(AtspiAccessible* accessible);
// The accessible behind an element of this backend, borrowed; null if none.
AtspiAccessible* accessibleOf(const ElementHandle& element);

// Bound on the calls this file makes past libatspi.
void setRemoteCallTimeout(int milliseconds);
int remoteCallTimeout();
// For requests sent by other files straight onto an application's connection.
void countRemoteCalls(int64_t calls);

// The error slot of a call that may go to another process: taking one counts the call.
class RemoteCallError : public GErrorOut {
public:
    RemoteCallError() { countRemoteCalls(1); }
};

int64_t liveAtspiElements();
// Calls made that may go to another process, since the start.
int64_t remoteCallCount();
// While one lives, a field's text and selection are read from the
// application once and then remembered: for the handling of one
// notification, whose reads all see the same moment. A write, or the start
// or end of a scope, forgets what was read. Scopes do not nest.
class ReadCacheScope {
public:
    ReadCacheScope();
    ~ReadCacheScope();
    ReadCacheScope(const ReadCacheScope&) = delete;
    ReadCacheScope& operator=(const ReadCacheScope&) = delete;
    // Ends the scope in progress, if any, before its time: from here on what
    // was read may be stale (a menu is about to let the user act).
    static void endEarly();
};

bool isWindowRole(AtspiRole role);

}  // namespace vantorel::linux_desktop
