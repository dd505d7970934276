// What a backend implements: one integration object that hands out the
// platform's services by intent. The facade (platform/include/platform/*.h)
// is the only caller; the program's own targets cannot include this folder.
// Exactly one integration is installed at a time (tests install one per test).
#pragma once

#include <optional>

#include "platform/backend/accessibility_service.h"
#include "platform/backend/clock_service.h"
#include "platform/backend/input_service.h"
#include "platform/backend/session_service.h"
#include "platform/backend/windowing_service.h"
#include "platform/backend/workspace_service.h"
#include "platform/menu.h"
#include "platform/workspace.h"

namespace vantorel {

// The requests the facade translated, in the program's own terms, for a
// backend that reports what the program asked for (the in-memory desktop).
// A backend that serves a real desktop has no use for it.
class RequestTap {
public:
    // Before the menu is shown; `eventWindowFrame` is the frame of the live
    // window that `event` names, nothing when none does.
    virtual void menuRequested(const NSMenu& menu, const NSEvent& event, const std::optional<Rect>& eventWindowFrame) = 0;
    // Before a menu for another application's field is shown.
    virtual void fieldMenuRequested(const NSMenu& menu, const NSMenu::FieldRequest& request) = 0;
    virtual void urlOpened(const NSURL& url) = 0;

protected:
    ~RequestTap() = default;
};

// What a desktop may or may not offer; the facade and the tests ask rather
// than take a window system for granted.
enum class PlatformCapability {
    placeWindowAtScreenPoint,  // a window or menu goes where it is asked, in screen coordinates
    windowScreenOrigin,        // where a window lies on the screen can be told
    syntheticKeys,             // keys can be typed into whatever has the keyboard
    keyListening,              // keys pressed in other applications can be heard
    tray,                      // an icon with a menu in the desktop's panel
};

class PlatformIntegration {
public:
    virtual ~PlatformIntegration() = default;
    virtual bool hasCapability(PlatformCapability capability) const = 0;
    virtual AccessibilityService& accessibility() = 0;
    virtual WindowingService& windowing() = 0;
    virtual WorkspaceService& workspace() = 0;
    virtual SessionService& session() = 0;
    virtual InputService& input() = 0;
    virtual ClockService& clock() = 0;
    virtual RequestTap* requestTap() { return nullptr; }
};

// Installs `platform` (not owned); nullptr uninstalls.
void installPlatform(PlatformIntegration* platform);
PlatformIntegration& currentPlatform();

}  // namespace vantorel
