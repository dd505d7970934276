// Attaching to the served application: one observer on its process, window
// creation on its application element, value changes on the search field of
// each window. `context` is the SearchFieldDelegate that every notification
// is delivered with.
#pragma once

#include <sys/types.h>

#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace vantorel {

inline constexpr const char* kServedApplicationBundleIdentifier = "com.evernote.Evernote";

// Process-wide attachment, main thread only; empty handles and -1 when detached.
extern AXObserver observer;
extern AXUIElement appElement;
extern pid_t pid;

void setup_axObserverCallback(void* context);
void removeAXObserverCallback();
void didLaunchApplication(const NSNotification& notification, void* context);
// Registers the window's search field: toolbar, then the first group that
// holds a field with subrole AXSearchField; direct children only.
void addObserverAddNotificationWithWindow(const AXUIElement& window, void* context);

}  // namespace vantorel
