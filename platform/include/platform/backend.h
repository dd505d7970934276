// What a backend implements. The program never includes this; the free
// functions of the other platform headers forward here. Exactly one backend
// is installed for the life of the process (tests install one per test).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/events.h"
#include "platform/login_items.h"
#include "platform/menu.h"
#include "platform/run_loop.h"
#include "platform/user_defaults.h"
#include "platform/window.h"
#include "platform/workspace.h"

namespace vantorel {

class ElementImpl {
public:
    virtual ~ElementImpl() = default;
    virtual bool isSameElement(const ElementImpl& other) const = 0;
    virtual std::string description() const = 0;

    virtual AXError copyAttributeValue(std::string_view attribute, Value& value) = 0;
    virtual AXError copyMultipleAttributeValues(const std::vector<std::string>& attributes, Array& values) = 0;
    virtual AXError setAttributeValue(std::string_view attribute, const Value& value) = 0;
    virtual AXError isAttributeSettable(std::string_view attribute, bool& settable) = 0;
    virtual AXError getAttributeValueCount(std::string_view attribute, int64_t& count) = 0;
    virtual AXError copyAttributeNames(std::vector<std::string>& names) = 0;
    virtual AXError copyActionNames(std::vector<std::string>& names) = 0;
    virtual AXError copyActionDescription(std::string_view action, std::string& description) = 0;
    virtual AXError performAction(std::string_view action) = 0;
    virtual AXError getPid(pid_t& pid) = 0;
    virtual AXError copyElementAtPosition(float x, float y, AXUIElement& hit) = 0;
    virtual AXError setMessagingTimeout(float seconds) = 0;
    // A backend that can answer the search in fewer round trips overrides
    // this; the default walks the tree through copyAttributeValue.
    virtual AXError copyTextFieldsInSubtree(const AXSubtreeLimits& limits, Array& fields);
};

// The bounded walk behind the default copyTextFieldsInSubtree: children and
// roles read element by element, depth first.
AXError walkTextFieldsInSubtree(ElementImpl& root, const AXSubtreeLimits& limits, Array& fields);

class RunLoopSourceImpl {
public:
    virtual ~RunLoopSourceImpl() = default;
};

class ObserverImpl {
public:
    virtual ~ObserverImpl() = default;
    virtual AXError addNotification(const AXUIElement& element, std::string_view notification, void* context) = 0;
    virtual AXError removeNotification(const AXUIElement& element, std::string_view notification) = 0;
    virtual CFRunLoopSource runLoopSource() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual bool axApiEnabled() = 0;
    virtual AXUIElement createApplicationElement(pid_t pid) = 0;
    virtual AXUIElement createSystemWideElement() = 0;
    virtual AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& observer) = 0;

    virtual std::vector<NSRunningApplication> runningApplications() = 0;
    virtual void addWorkspaceObserver(const std::string& name, std::function<void(const NSNotification&)> handler) = 0;

    virtual void addRunLoopSource(const CFRunLoopSource& source, CFRunLoopMode mode) = 0;
    virtual TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    virtual void log(const std::string& line) = 0;
    // Nothing when the table lacks the key.
    virtual std::optional<std::string> localizedString(const std::string& key,
                                                       const std::optional<std::string>& table) = 0;
    virtual NSUserDefaults& standardUserDefaults() = 0;

    virtual std::unique_ptr<NSWindow> createWindow(const Rect& contentRect, uint32_t styleMask, int backing,
                                                   bool defer) = 0;
    virtual Rect mainScreenFrame() = 0;
    // Every screen's frame (window-system coordinates), the main one first.
    virtual std::vector<Rect> screenFrames() = 0;
    virtual void postEvent(const CGEvent& event) = 0;
    // `keys` is never empty, `handler` never empty; the answer is never 0 on success.
    virtual NSEventMonitor addKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) = 0;
    virtual void removeKeyDownMonitor(NSEventMonitor monitor) = 0;
    virtual std::optional<Point> mouseLocation() = 0;
    virtual OSStatus processForPID(pid_t pid, ProcessSerialNumber& psn) = 0;
    virtual OSStatus setFrontProcess(const ProcessSerialNumber& psn, uint32_t options) = 0;
    virtual std::map<std::string, Value> activeApplication() = 0;
    virtual void sleepFor(double seconds) = 0;
    // Modal: returns once the menu has closed and its callbacks have run.
    virtual void popUpContextMenu(NSMenu& menu, const NSEvent& event) = 0;
    virtual void activateIgnoringOtherApps(bool flag) = 0;
    virtual void hideApplication() = 0;
    virtual void beep() = 0;
    virtual void transformToForegroundApplication() = 0;

    virtual std::optional<std::string> bundlePath() = 0;
    virtual std::unique_ptr<LSSharedFileList> createSessionLoginItems() = 0;
    virtual std::string displayNameAtPath(const std::string& path) = 0;
    virtual std::optional<IconRef> iconForFile(const NSURL& url) = 0;
    virtual std::vector<std::string> searchPaths(NSSearchPathDirectory directory, uint32_t domainMask,
                                                 bool expandTilde) = 0;
    virtual bool openURL(const NSURL& url) = 0;
};

// Installs `platform` (not owned) as the backend; nullptr uninstalls.
void installPlatform(Platform* platform);
Platform& currentPlatform();

}  // namespace vantorel
