// The program's own application object, and the bell.
#pragma once

namespace vantorel {

class NSApplication {
public:
    static NSApplication& sharedApplication();
    // Makes this program the active one, even while another one is.
    void activateIgnoringOtherApps(bool flag);
    // Hides this program; the application active before it becomes active again.
    void hide();
};

inline NSApplication& NSApp() { return NSApplication::sharedApplication(); }

void NSBeep();

}  // namespace vantorel
