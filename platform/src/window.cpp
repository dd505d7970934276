#include "platform/window.h"

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/menu.h"

namespace vantorel {

std::unique_ptr<NSWindow> NSWindow::initWithContentRect(const Rect& contentRect, uint32_t styleMask, int backing,
                                                        bool defer) {
    return currentPlatform().createWindow(contentRect, styleMask, backing, defer);
}

NSScreen NSScreen::mainScreen() { return NSScreen{currentPlatform().mainScreenFrame()}; }

void NSMenu::popUpContextMenu(NSMenu& menu, const NSEvent& event, const void* /*view*/, const void* /*font*/) {
    currentPlatform().popUpContextMenu(menu, event);
}

NSEvent NSEvent::mouseEventWithType(NSEventType type, Point location, uint64_t modifierFlags, double timestamp,
                                    int64_t windowNumber, const void* /*context*/, int64_t eventNumber,
                                    int64_t clickCount, float pressure) {
    return NSEvent{type, location, modifierFlags, timestamp, windowNumber, eventNumber, clickCount, pressure};
}

NSApplication& NSApplication::sharedApplication() {
    static NSApplication application;
    return application;
}

void NSApplication::activateIgnoringOtherApps(bool flag) { currentPlatform().activateIgnoringOtherApps(flag); }
void NSApplication::hide() { currentPlatform().hideApplication(); }
void NSApplication::transformToForegroundApplication() { currentPlatform().transformToForegroundApplication(); }
void NSBeep() { currentPlatform().beep(); }

}  // namespace vantorel
