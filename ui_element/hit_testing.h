// Acting on the screen rather than on one attribute: the element at a point
// or under the pointer, the focused window of the active application,
// bringing an element's process or window forward, performing an action
// after that, and a synthetic mouse click. Elements are borrowed; every
// element returned is the caller's. All calls come from the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/element.h"
#include "platform/events.h"
#include "platform/value.h"

namespace vantorel {

// The system-wide element, made on first need and then kept for the life of
// the process. Empty until then.
extern AXUIElement _systemWideElement;

// Posts a press and, after `pause` seconds, a release at (x, y). The button
// name is "right" or "middle" (exact), anything else is the left button; the
// words "command", "shift", "option" and "control" anywhere in `modifiers`
// (any case) set their flags on the press. Always 0.
// The non-floating arguments come first, then x, y and the pause, so that
// the point and the pause read together.
// An event the platform cannot make is not posted; a missing press skips the
// pause and the release too, since a lone release would click nothing.
int mouseClick(const std::string& button, int32_t clickState, const std::string& modifiers, float x, float y,
               float pause);

// The focused window of the application the user works in; none when no
// active application is known or its focused window cannot be read as an
// element.
std::optional<AXUIElement> copyActiveApplicatoinsActiveWindowUIElement();

// Brings the element's process and all its windows to the front. noErr, or
// the status of the first step that failed: the accessibility code when the
// process id cannot be read, else the process lookup's or the bring-forward's
// own status.
OSStatus activateUIElementProcess(const AXUIElement& element);

// Brings the element's process forward, then performs `action` and returns
// its accessibility code. -1 when the process cannot be found or brought
// forward, and for an action name beginning with "click", which is never
// performed (the process is brought forward all the same).
int32_t performAction(const AXUIElement& element, const std::string& action);

// Raises the window, then brings only that window of its process forward.
// The raise's code when it fails (nothing is brought forward then), -1 when
// the process cannot be found or brought forward, else 0.
int32_t bringAXWindowToFront(const AXUIElement& window);

// Makes the system-wide element if there is none yet.
void set_systemWideElement();
// Makes the system-wide element if needed and sets the timeout of every
// accessibility request of this process. Returns the platform's code, which
// nothing has to read.
AXError setAXUIElementSetMessagingTimeout(float seconds);

// The element at (x, y) over every application; makes the system-wide
// element if needed.
std::optional<AXUIElement> copyUIElementAtXY(float x, float y);
// The element under the pointer; none when the pointer's location cannot be
// told.
std::optional<AXUIElement> copyUIElementAtMouse();
// The element at (x, y) within the first running application with that
// bundle identifier, whatever lies on top of it.
std::optional<AXUIElement> copyUIElementAtXYByWithBundleIdentifier(const std::string& bundleId, float x, float y);
// Like copyUIElementAtXY, but asks only an existing system-wide element:
// before one has been made it finds none. The element its name promises is
// not taken; nothing needs it.
std::optional<AXUIElement> copyUIElementAtXYWithUIElement(float x, float y);

}  // namespace vantorel
