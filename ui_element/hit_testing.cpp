/*
 * Acts on the screen through three routes: accessibility requests for elements and actions,
 * process calls to bring an application forward, and posted events for clicks. Points are
 * hit-tested against the shared system-wide element or against a single application's element. The
 * shared element is made lazily by ensureSystemWideElement, so functions that skip this step
 * depend on an earlier call having made it. Functions that return elements fold each failure into
 * none, while those that bring something forward report a status.
 */
#include "ui_element/hit_testing.h"

#include <sys/types.h>

#include <map>
#include <variant>
#include <vector>

#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace vantorel {

AXUIElement _systemWideElement;

namespace {

// The three belong together: press and release must be of the same button's event types, or the
// press would never be answered by its release.
struct ButtonEvents {
    CGEventType press;
    CGEventType release;
    CGMouseButton button;
};

// The comparison is case-sensitive, so "Right" clicks left. The platform has no event type of its
// own for the middle button; it is an "other" event with the center button set.
ButtonEvents buttonEvents(const std::string& name) {
    if (name == "right") return {CGEventType::rightMouseDown, CGEventType::rightMouseUp, CGMouseButton::right};
    if (name == "middle") return {CGEventType::otherMouseDown, CGEventType::otherMouseUp, CGMouseButton::center};
    return {CGEventType::leftMouseDown, CGEventType::leftMouseUp, CGMouseButton::left};
}

// A word counts wherever it occurs, also inside a longer word ("controller").
CGEventFlags modifierFlags(const std::string& words) {
    // Only A to Z are lowered and other bytes stay as they are, which leaves UTF-8 text intact.
    // "Command-Shift" sets two flags; "Cmd-Shift" sets only shift, as "cmd" is not among the
    // words.
    std::string lower = words;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Word {
        const char* text;
        CGEventFlags flag;
    };
    static constexpr Word kWords[] = {
        {"command", kCGEventFlagMaskCommand},
        {"shift", kCGEventFlagMaskShift},
        {"option", kCGEventFlagMaskAlternate},
        {"control", kCGEventFlagMaskControl},
    };
    CGEventFlags flags = 0;
    for (const Word& w : kWords)
        if (lower.find(w.text) != std::string::npos) flags |= w.flag;
    return flags;
}

// Repeated calls keep the element already made. If making it yields an empty one, the next call
// tries again.
void ensureSystemWideElement() {
    if (!_systemWideElement) _systemWideElement = AXUIElementCreateSystemWide();
}

// Success alone is not enough: an empty handle is turned into none too, so callers never receive
// an optional holding no element.
std::optional<AXUIElement> elementAt(const AXUIElement& parent, float x, float y) {
    AXUIElement hit;
    if (AXUIElementCopyElementAtPosition(parent, x, y, hit) != AXError::success || !hit) return std::nullopt;
    return hit;
}

// The process serial number of the element's process; the failing step's
// status otherwise.
OSStatus processOf(const AXUIElement& element, ProcessSerialNumber& psn) {
    pid_t pid = 0;
    // The accessibility code is passed on as a status, so callers can compare the result of either
    // step with noErr. `psn` is left untouched when this step fails.
    if (const AXError e = AXUIElementGetPid(element, pid); e != AXError::success) return code(e);
    psn = ProcessSerialNumber{0, 0};
    return GetProcessForPID(pid, psn);
}

// Truncates as the platform's integer reading of a number does.
pid_t integerOf(const Number& n) {
    // The fraction is dropped toward zero whichever type the number holds: 412.9 becomes 412.
    return std::visit([](auto v) { return static_cast<pid_t>(v); }, n.data);
}

}  // namespace

int mouseClick(const std::string& button, int32_t clickState, const std::string& modifiers, float x, float y,
               float pause) {
    const ButtonEvents events = buttonEvents(button);
    const Point point{static_cast<double>(x), static_cast<double>(y)};

    std::optional<CGEvent> press = CGEventCreateMouseEvent(nullptr, events.press, point, events.button);
    if (!press) return 0;
    // The count comes from the caller and is not worked out from earlier clicks. A double click
    // takes two calls, the first with 1 and the second with 2.
    CGEventSetIntegerValueField(*press, CGEventField::kCGMouseEventClickState, static_cast<int64_t>(clickState));
    // Replaces the flags as a whole, so text without a known word leaves the press with none.
    CGEventSetFlags(*press, modifierFlags(modifiers));
    CGEventPost(CGEventTapLocation::kCGHIDEventTap, *press);

    // Blocks the calling thread for the whole pause, with the button held down meanwhile.
    sleepForTimeInterval(static_cast<double>(pause));

    // The release keeps the platform's defaults: neither the click state nor
    // the modifiers of the press.
    if (std::optional<CGEvent> release = CGEventCreateMouseEvent(nullptr, events.release, point, events.button))
        CGEventPost(CGEventTapLocation::kCGHIDEventTap, *release);
    return 0;
}

std::optional<AXUIElement> copyActiveApplicatoinsActiveWindowUIElement() {
    const std::map<std::string, Value> active = NSWorkspace::sharedWorkspace().activeApplication();
    const auto entry = active.find("NSApplicationProcessIdentifier");
    if (entry == active.end()) return std::nullopt;
    const Number* pid = entry->second.get<Number>();
    // The dictionary holds values of mixed kinds, so the id is used only if it really is a number.
    if (pid == nullptr) return std::nullopt;

    const AXUIElement application = AXUIElementCreateApplication(integerOf(*pid));
    Value window;
    if (AXUIElementCopyAttributeValue(application, kAXFocusedWindowAttribute, window) != AXError::success)
        return std::nullopt;
    const AXUIElement* handle = window.get<AXUIElement>();
    if (handle == nullptr || !*handle) return std::nullopt;
    return *handle;
}

OSStatus activateUIElementProcess(const AXUIElement& element) {
    ProcessSerialNumber psn;
    if (const OSStatus status = processOf(element, psn); status != noErr) return status;
    return SetFrontProcess(psn);
}

int32_t performAction(const AXUIElement& element, const std::string& action) {
    // Whatever step failed, the caller sees -1 here; only codes from the action itself are passed
    // through below.
    if (activateUIElementProcess(element) != noErr) return -1;
    // Click actions are refused, but only after the process has come forward.
    if (action.starts_with("click")) return -1;
    return code(AXUIElementPerformAction(element, action));
}

int32_t bringAXWindowToFront(const AXUIElement& window) {
    // The raise has to come first. The bring-forward below moves just the frontmost window of the
    // process, and the raise is what makes this window the frontmost one.
    if (const AXError e = AXUIElementPerformAction(window, kAXRaiseAction); e != AXError::success) return code(e);
    ProcessSerialNumber psn;
    if (processOf(window, psn) != noErr) return -1;
    if (SetFrontProcessWithOptions(psn, kSetFrontProcessFrontWindowOnly) != noErr) return -1;
    return 0;
}

void set_systemWideElement() { ensureSystemWideElement(); }

AXError setAXUIElementSetMessagingTimeout(float seconds) {
    ensureSystemWideElement();
    return AXUIElementSetMessagingTimeout(_systemWideElement, seconds);
}

std::optional<AXUIElement> copyUIElementAtXY(float x, float y) {
    ensureSystemWideElement();
    return elementAt(_systemWideElement, x, y);
}

std::optional<AXUIElement> copyUIElementAtMouse() {
    // No event, no location: nothing is hit-tested.
    const std::optional<CGEvent> event = CGEventCreate(nullptr);
    if (!event) return std::nullopt;
    const Point location = CGEventGetLocation(*event);
    return copyUIElementAtXY(static_cast<float>(location.x), static_cast<float>(location.y));
}

std::optional<AXUIElement> copyUIElementAtXYByWithBundleIdentifier(const std::string& bundleId, float x, float y) {
    const std::vector<NSRunningApplication> running =
        NSRunningApplication::runningApplicationsWithBundleIdentifier(bundleId);
    // Needed before front(), which must not be called on an empty vector.
    if (running.empty()) return std::nullopt;
    const pid_t pid = running.front().processIdentifier;
    // The platform gives -1 for an application that has no process id, and no element could be
    // made for it.
    if (pid == -1) return std::nullopt;
    const AXUIElement application = AXUIElementCreateApplication(pid);
    if (!application) return std::nullopt;
    return elementAt(application, x, y);
}

std::optional<AXUIElement> copyUIElementAtXYWithUIElement(float x, float y) {
    // Deliberately without ensureSystemWideElement: the answer depends on whether
    // set_systemWideElement, copyUIElementAtXY or the timeout setter ran before.
    if (!_systemWideElement) return std::nullopt;
    return elementAt(_systemWideElement, x, y);
}

}  // namespace vantorel
