// What a backend implements: one integration object that hands out the
// platform's services by intent. The facade (platform/include/platform/*.h)
// is the only caller; the program's own targets cannot include this folder.
// Exactly one integration is installed at a time (tests install one per test).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/accessibility_service.h"
#include "platform/backend/clock_service.h"
#include "platform/backend/input_service.h"
#include "platform/backend/session_service.h"
#include "platform/backend/windowing_service.h"
#include "platform/backend/workspace_service.h"

namespace vantorel {

// A menu as the program made it: its items with the action each sends,
// to whom (an object of the program's, only compared) and the tag it carries.
struct RequestedMenuItem {
    std::string title;
    std::string action;
    std::string keyEquivalent;
    const void* target = nullptr;
    int64_t tag = 0;
    bool checked = false;
};
struct RequestedMenu {
    std::string title;
    std::vector<RequestedMenuItem> items;
};

// Where the program asked for a menu for another application's field: the
// point the menu's top left corner goes to, the top of the field, and the
// field's frame when known.
struct FieldMenuPosition {
    int32_t x = 0;
    int32_t y = 0;
    int32_t searchBoxTop = 0;
    std::optional<Rect> fieldFrame;
};

// The requests the facade translated, as the program made them, for a
// backend that reports what the program asked for (the in-memory desktop).
// A backend that serves a real desktop has no use for it.
class RequestTap {
public:
    // Before a context menu is shown; `windowFrame` is the frame of the live
    // window it was asked for in, nothing when none.
    virtual void menuRequested(const RequestedMenu& menu, const std::optional<Rect>& windowFrame) = 0;
    // Before a menu for another application's field is shown.
    virtual void fieldMenuRequested(const RequestedMenu& menu, const FieldMenuPosition& position) = 0;
    // Before the file at `path` is opened (the accessibility settings' too).
    virtual void fileOpened(const std::string& path, bool isDirectory) = 0;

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
