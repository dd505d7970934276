// Elements over AtspiAccessible, and the helpers the rest of the backend
// shares with them.
#pragma once

#include <atspi/atspi.h>
#include <sys/types.h>

#include <string>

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
bool isOwnProcess(AtspiAccessible* accessible);

// Takes over one reference of `accessible` (which may be null: an element
// that answers every request with invalidUIElement).
AXUIElement wrapAccessible(AtspiAccessible* accessible);
// The accessible behind an element of this backend, borrowed; null if none.
AtspiAccessible* accessibleOf(const AXUIElement& element);

// Bound on the calls this file makes past libatspi.
void setRemoteCallTimeout(int milliseconds);

int64_t liveAtspiElements();
// Calls made that may go to another process, since the start.
int64_t remoteCallCount();
// While on, a text read twice is read once: for the handling of one
// notification, whose reads all see the same moment.
void rememberReadTexts(bool on);

bool isWindowRole(AtspiRole role);

}  // namespace vantorel::linux_desktop
