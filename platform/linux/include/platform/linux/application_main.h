// The application object on the real desktop: one instance per user
// session, the interface file, the main loop, orderly termination.
#pragma once

#include "platform/application.h"

namespace vantorel::linux_desktop {

// Runs the program: when it runs already for this user, hands it a reopen
// request and returns 0. Otherwise makes the delegate of `cls`, connects the
// interface file, runs the launch handler and the main loop until quit (tray
// menu, logout, SIGTERM, SIGINT, SIGHUP), then the termination handler.
// Start-up problems (no display, no accessibility bus, no interface file)
// are one message on stderr and a non-zero result.
int NSApplicationMain(int argc, char** argv, const NSApplicationDelegateClass& cls);

}  // namespace vantorel::linux_desktop
