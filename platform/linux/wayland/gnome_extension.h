// GNOME Shell tells a client neither where windows are nor lets it place
// one: our extension (gnome-shell/) does both over the session bus
// (gnome_locator.cpp). Here: whether it is there, and turning it on.
#pragma once

// No GIO header here: it clashes with Qt's keywords in files that use both.
typedef struct _GSettings GSettings;

#include <functional>
#include <string>

namespace vantorel::linux_desktop::wayland {

inline constexpr char kGnomeLocatorName[] = "GNOME Shell";
inline constexpr char kGnomeExtensionUuid[] = "vantorel-locator@vantorel.invalid";
inline constexpr char kGnomeExtensionBusName[] = "org.vantorel.Locator";

// Whether the session's desktop is GNOME (XDG_CURRENT_DESKTOP names it).
bool runsUnderGnome();

// Whether the extension is installed for this user or the whole system.
bool gnomeExtensionInstalled();

// Whether the running Shell has it on: its name on the session bus.
bool gnomeExtensionRunning();

enum class TurnOn {
    added,          // added to the Shell's enabled extensions
    alreadyOn,      // already there
    turnedOffByUser,  // the user turned it off: left so
    noShellSettings,  // no GNOME Shell settings schema here
};
// Adds the extension to `shell`'s (org.gnome.shell) enabled-extensions,
// keeping every other entry, unless it is there or the user turned it off.
TurnOn turnOnGnomeExtension(GSettings* shell);
// The same on the user's own settings, when the schema is installed.
TurnOn turnOnGnomeExtension();

// At the program's start on GNOME's Wayland: turns the installed extension
// on (GNOME Shell places nothing for a client without it) and says so.
void turnOnGnomeExtensionAtStart(const std::function<void(const std::string&)>& log);

// What the settings window says while the extension is installed but the
// running Shell has not loaded it; empty otherwise.
std::string gnomeSetupNotice();

}  // namespace vantorel::linux_desktop::wayland
