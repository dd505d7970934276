// Whether the program starts when the user logs in, and its presence on the
// desktop. No state is kept: every call reads the session's login items
// afresh.
#pragma once

#include <optional>
#include <string>

#include "platform/application.h"

namespace vantorel {

// Adds the running program (its bundle path) to the login items, or removes it.
void setLaunchAutomaticallyOnLogin(NSApplication& app, bool enabled);
// Adds the program at `path` to the login items, or removes its first item.
// Without a path the login items are left untouched.
void setLaunchAutomaticallyOnLogin(NSApplication& app, const std::optional<std::string>& path, bool enabled);
// True when an item of the login items resolves to the running program.
bool isLaunchAutomaticallyOnLogin(NSApplication& app);
// Gives the process its presence on the desktop for the rest of its life.
void showDockIcon(NSApplication& app);

}  // namespace vantorel
