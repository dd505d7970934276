/*
 * Hands application-level requests, from activation and the panel menu to alerts and the beep, to
 * the windowing service of the installed backend. The platform is looked up at each request, so a
 * backend has to be installed before the first one.
 */
#include "platform/application.h"

#include "platform/alert.h"
#include "platform/backend/integration.h"

namespace vantorel {

NSApplication& NSApplication::sharedApplication() {
    static NSApplication application;
    return application;
}

void NSApplication::activateIgnoringOtherApps(bool /*flag: ours is always taken*/) {
    currentPlatform().windowing().activate();
}
void NSApplication::hide() { currentPlatform().windowing().hide(); }
// The program's presence is its icon in the panel; a desktop without a tray has no place for it.
void NSApplication::transformToForegroundApplication() {
    if (currentPlatform().hasCapability(PlatformCapability::tray)) currentPlatform().windowing().showPresence();
}
void NSApplication::setDockMenu(const NSMenu& menu) {
    std::vector<PresenceMenuItem> items;
    for (const NSMenuItem& item : menu.items()) {
        PresenceMenuItem entry{item.title, item.state == NSControlStateValueOn, nullptr};
        // The action holds its own copy of the item, since the menu passed in need not outlive
        // this call. An item without a target keeps an empty action.
        if (item.target) entry.action = [item] { item.target->performMenuAction(item.action, item); };
        items.push_back(std::move(entry));
    }
    currentPlatform().windowing().setPresenceMenu(std::move(items));
}

void NSApplication::setDockBadgeLabel(const std::string& label) { currentPlatform().windowing().setPresenceBadge(label); }

NSModalResponse NSAlert::runModal() {
    const std::optional<size_t> pressed = currentPlatform().windowing().runAlert(messageText, informativeText, buttons_);
    // The backend counts buttons from 0, so the third one gives NSAlertFirstButtonReturn + 2. No
    // button at all counts as cancelled.
    return pressed ? NSAlertFirstButtonReturn + static_cast<NSModalResponse>(*pressed) : NSModalResponseCancel;
}

void NSBeep() { currentPlatform().windowing().beep(); }

}  // namespace vantorel
