// The program's own application object, and the bell.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.h"
#include "platform/window.h"

namespace vantorel {

class NSApplication {
public:
    static NSApplication& sharedApplication();
    // Makes this program the active one, even while another one is.
    void activateIgnoringOtherApps(bool flag);
    // Hides this program; the application active before it becomes active again.
    void hide();
    // Gives the running program a presence on the desktop (an icon with its
    // menu) for the rest of its life.
    void transformToForegroundApplication();
    // The program's own entries in the menu of its desktop icon (before the
    // desktop's Settings… and Quit): `menu`'s items, each with its check
    // mark, sent to its target when chosen. A copy is taken; call again to
    // change them.
    void setDockMenu(const NSMenu& menu);
    // A short text on the program's icon, empty for none.
    void setDockBadgeLabel(const std::string& label);
};

// The program's delegate, as the application object and the interface file
// see it.
class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;
    // Outlets, connected by the interface file before the launch.
    virtual void setWindow(NSWindow* window) = 0;
    virtual void setAxapiMessageTextField(NSTextField* field) = 0;
    // The served applications: the list, the field to add one from, and the
    // label that says why an edit was refused.
    virtual void setServedApplicationsTable(NSTableView* table) = 0;
    virtual void setServedApplicationField(NSComboBox* field) = 0;
    virtual void setServedApplicationsMessage(NSTextField* label) = 0;
    // What the served applications are doing now, in a line; and the
    // applications running now that one click serves, shown while no served
    // one runs (the window hides the list while it has no rows).
    virtual void setServedStatusTextField(NSTextField* label) = 0;
    virtual void setRunningApplicationsTable(NSTableView* table) = 0;
    // The search fields added by hand ("Add a field…"): their list, what the
    // window says while it waits for the field (the window shows the wait,
    // with its Cancel, only while this has text), and what came of it.
    virtual void setAddedSearchFieldsTable(NSTableView* /*table*/) {}
    virtual void setAddFieldWaitTextField(NSTextField* /*label*/) {}
    virtual void setAddedSearchFieldsMessage(NSTextField* /*label*/) {}
    // What the desktop needs of the user before the menu can go under the
    // field (the window shows it only while it has text).
    virtual void setDesktopSetupTextField(NSTextField* /*label*/) {}
    virtual void applicationDidFinishLaunching() = 0;
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) = 0;
    virtual void applicationWillTerminate() = 0;
    // An action a control of the interface file sends: "changeSetting:",
    // "openUniversalAccessPref:", "addServedApplication:",
    // "removeServedApplication:", "serveRunningApplication:" (the running
    // applications' selected row), "addSearchField:",
    // "cancelAddingSearchField:" (also Escape in the window),
    // "removeAddedSearchField:".
    virtual void performAction(std::string_view selector) = 0;
    // The stored keys the settings window shows, for a window not built from
    // the interface file (whose controls name their keys themselves).
    virtual std::vector<std::string> settingsWindowKeys() const { return {}; }
};

// How the application object makes the delegate the interface file names:
// the class is initialised once, then one instance is made.
struct NSApplicationDelegateClass {
    void (*initialize)() = nullptr;
    std::unique_ptr<NSApplicationDelegate> (*create)() = nullptr;
};

inline NSApplication& NSApp() { return NSApplication::sharedApplication(); }

// Runs the program on the desktop the executable is built with: when it runs
// already for this user, hands it a reopen request and returns 0. Otherwise
// makes the delegate of `cls`, connects the interface file, runs the launch
// handler and the main loop until quit (tray menu, logout, SIGTERM, SIGINT,
// SIGHUP), then the termination handler. Start-up problems (no display, no
// accessibility bus, no interface file) are one message on stderr and a
// non-zero result.
int NSApplicationMain(int argc, char** argv, const NSApplicationDelegateClass& cls);

void NSBeep();

}  // namespace vantorel
