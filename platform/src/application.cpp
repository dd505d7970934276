#include "platform/application.h"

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
void NSApplication::transformToForegroundApplication() { currentPlatform().windowing().showPresence(); }
void NSBeep() { currentPlatform().windowing().beep(); }

}  // namespace vantorel
