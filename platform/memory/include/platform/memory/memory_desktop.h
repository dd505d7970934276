// The in-memory desktop: a deterministic backend configured by data. A test
// builds the served application's element tree, makes chosen reads fail,
// posts notifications that reach observers as the platform delivers them,
// and reads back what the program did. Constructing one installs it as the
// platform; destroying it uninstalls it. It is one object that serves every
// service, so that a test reads back all of them in one place; screens and
// frames are set and read in the window system's coordinates (origin bottom
// left), as the program sees them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/backend/integration.h"
#include "platform/backend/menu_tracking.h"
#include "platform/events.h"
#include "platform/login_items.h"
#include "platform/run_loop.h"
#include "platform/menu.h"
#include "platform/user_defaults.h"
#include "platform/window.h"
#include "platform/workspace.h"
#include "platform/memory/memory_login_items.h"

namespace vantorel {
class NotificationQueue;
}

namespace vantorel::memory {

class MemoryDesktop;

// One element of a served application's tree. Owned by the desktop; the
// program reaches it only through counted AXUIElement handles.
class MemoryNode : public std::enable_shared_from_this<MemoryNode> {
public:
    MemoryNode(MemoryDesktop& desktop, pid_t pid) : desktop_(&desktop), pid_(pid) {}

    // Builders; each returns the node it was called on, addChild the new child.
    MemoryNode& set(const std::string& attribute, Value value);
    MemoryNode& unset(const std::string& attribute);
    MemoryNode& failRead(const std::string& attribute, AXError error = AXError::cannotComplete);
    MemoryNode& failMultipleRead(AXError error = AXError::cannotComplete);
    MemoryNode& failChildren(AXError error = AXError::cannotComplete) { return failRead(kAXChildrenAttribute, error); }
    // The search for text fields below this node fails as a whole.
    MemoryNode& failSubtreeSearch(AXError error = AXError::cannotComplete);
    // Undoes every failRead, failMultipleRead, failSubtreeSearch, failActionNames and failPid.
    MemoryNode& restoreReads();
    MemoryNode& failActionNames(AXError error = AXError::cannotComplete);
    MemoryNode& failPid(AXError error = AXError::cannotComplete);
    MemoryNode& addAction(const std::string& name, const std::string& description = {});
    MemoryNode& settable(const std::string& attribute, bool isSettable = true);
    // A write of `attribute` answers success and changes nothing, as some
    // web pages do with their fields.
    MemoryNode& ignoreWrites(const std::string& attribute);
    // Keys typed while this node has the keyboard change nothing.
    MemoryNode& ignoreTyping();
    MemoryNode& frame(double x, double y, double width, double height);
    MemoryNode& addChild(const std::string& role, const std::string& subrole = {});
    void removeChild(MemoryNode& child);

    pid_t pid() const { return pid_; }
    MemoryNode* parent() const { return parent_.lock().get(); }
    const std::vector<std::shared_ptr<MemoryNode>>& children() const { return children_; }
    std::optional<Value> attribute(const std::string& name) const;
    const std::vector<std::string>& performedActions() const { return performed_; }

private:
    friend class MemoryElementImpl;
    friend class MemoryDesktop;
    // Stored in the service's terms, translated once when a test sets them,
    // so that the element answers a read without translating.
    struct KeyOrder {
        bool operator()(const PropertyKey& a, const PropertyKey& b) const {
            if (a.property != b.property) return a.property < b.property;
            return a.property == Property::other && a.name < b.name;
        }
    };
    template <typename T>
    using ByKey = std::map<PropertyKey, T, KeyOrder>;
    using KeySet = std::set<PropertyKey, KeyOrder>;
    AccessResult read(const PropertyKey& property, ElementValue& value);
    const ElementValue* stored(Property property) const;

    MemoryDesktop* desktop_;
    pid_t pid_;
    std::weak_ptr<MemoryNode> parent_;
    std::vector<std::shared_ptr<MemoryNode>> children_;
    ByKey<ElementValue> attributes_;
    ByKey<AccessResult> failingReads_;
    std::optional<AccessResult> multipleReadFailure_;
    std::optional<AccessResult> subtreeSearchFailure_;
    // Gone from its application: every read answers invalidUIElement.
    bool destroyed_ = false;
    std::optional<AccessResult> actionNamesFailure_;
    std::optional<AccessResult> pidFailure_;
    std::vector<std::pair<std::string, std::string>> actions_;
    KeySet settable_;
    KeySet ignoredWrites_;
    bool ignoresTyping_ = false;
    bool allSelectedByKey_ = false;
    std::vector<std::string> performed_;
};

// A write the program made into another application's element.
struct AttributeWrite {
    std::shared_ptr<MemoryNode> node;
    std::string attribute;
    Value value;
};

struct MemoryApplication {
    pid_t pid = 0;
    std::string bundleIdentifier;
    std::string bundlePath;
    bool running = true;
    std::shared_ptr<MemoryNode> element;  // role AXApplication, title = name
};

// One pop-up of a menu, as the program asked for it.
struct PopUpRecord {
    std::string title;
    std::vector<RequestedMenuItem> items;
    // The frame of the live window the event names; nothing when none does.
    std::optional<Rect> eventWindowFrame;
    // Where the menu's top left corner went, on the screen counted from the top.
    Point topLeft;
    // A menu for a field: the request as the program made it, and as the
    // windowing service got it.
    std::optional<FieldMenuPosition> fieldRequest;
    std::optional<FieldMenuRequest> field;
    // For a menu placed with its size (the program's placement, or the
    // service's for a field): its size, and what it showed when it opened
    // and after each scripted input.
    bool placed = false;
    Size size;
    struct State {
        std::string filter;
        std::vector<std::string> rows;
        std::optional<size_t> highlighted;  // a row
        bool noMatch = false;
        size_t matches = 0;  // in all, shown or not
    };
    std::vector<State> states;
};

// What the user does while a placed menu is up: types text, or presses a key.
struct MenuInput {
    std::string text;
    MenuTracking::Key key = MenuTracking::Key::escape;
    static MenuInput typed(std::string t) { return MenuInput{std::move(t), MenuTracking::Key::escape}; }
    static MenuInput pressed(MenuTracking::Key k) { return MenuInput{{}, k}; }
};

// The settings window's list of served applications: the user selects a row.
class MemoryTableView : public NSTableView {
public:
    void setRows(const std::vector<std::string>& rows) override {
        rows_ = rows;
        if (selected_ >= static_cast<int64_t>(rows_.size())) selected_ = -1;
    }
    std::vector<std::string> rows() const override { return rows_; }
    void setRowDetails(const std::vector<std::string>& details) override { details_ = details; }
    std::vector<std::string> rowDetails() const override { return details_; }
    int64_t selectedRow() const override { return selected_; }
    // -1 for none; false when there is no such row.
    bool selectRow(int64_t row) {
        if (row < -1 || row >= static_cast<int64_t>(rows_.size())) return false;
        selected_ = row;
        return true;
    }

private:
    std::vector<std::string> rows_;
    std::vector<std::string> details_;
    int64_t selected_ = -1;
};

// The field to add a served application from: the user types, or picks one
// of the items offered.
class MemoryComboBox : public NSComboBox {
public:
    void setStringValue(const std::string& text) override { text_ = text; }
    std::string stringValue() const override { return text_; }
    void setItems(const std::vector<std::string>& items) override { items_ = items; }
    std::vector<std::string> items() const override { return items_; }
    // False when `item` is not offered.
    bool pick(const std::string& item) {
        if (std::find(items_.begin(), items_.end(), item) == items_.end()) return false;
        text_ = item;
        return true;
    }

private:
    std::string text_;
    std::vector<std::string> items_;
};

class MemoryDesktop : public PlatformIntegration,
                      public AccessibilityService,
                      public WindowingService,
                      public WorkspaceService,
                      public SessionService,
                      public InputService,
                      public ClockService,
                      public RequestTap {
public:
    // `defaultsFile` is where the standard user defaults live for this desktop.
    explicit MemoryDesktop(std::filesystem::path defaultsFile);
    ~MemoryDesktop() override;

    // --- building the desktop
    // A running application with a fresh pid and an empty application element;
    // the launch is announced to workspace observers only by announceLaunch,
    // so that a test can build the tree first.
    MemoryApplication& launchApplication(const std::string& bundleIdentifier, const std::string& name);
    void announceLaunch(const MemoryApplication& application);
    // No longer running; the termination is announced to workspace observers.
    void quitApplication(MemoryApplication& application);
    MemoryNode& applicationNode(pid_t pid);
    AXUIElement element(MemoryNode& node);
    void setAXAPIEnabled(bool enabled) { axApiEnabled_ = enabled; }
    void failObserverCreate(std::optional<AXError> error);
    void setLocalizedString(const std::string& key, std::optional<std::string> text);

    // The program's other surroundings.
    MemoryLoginItems& loginItems() { return loginItems_; }
    void setBundlePath(std::optional<std::string> path) { bundlePath_ = std::move(path); }
    void setDisplayName(const std::string& path, const std::string& name) { displayNames_[path] = name; }
    void setIcon(const std::string& path, std::optional<IconRef> icon) { icons_[path] = std::move(icon); }
    void setSearchPaths(std::vector<std::string> paths) { searchPaths_ = std::move(paths); }
    // Every URL the program asked to open; then what the desktop was asked to
    // open for it: its accessibility settings, or a file.
    const std::vector<NSURL>& openedURLs() const { return openedURLs_; }
    int accessibilitySettingsOpened() const { return accessibilitySettingsOpened_; }
    const std::vector<std::string>& openedFiles() const { return openedFiles_; }

    // --- the application object, as the platform runs it
    // Initialises the delegate class, makes the delegate, connects the
    // settings window and the label of the interface file, and runs the
    // launch handler. The delegate lives as long as the desktop.
    NSApplicationDelegate& launch(const NSApplicationDelegateClass& cls);
    NSApplicationDelegate* delegate() const { return delegate_.get(); }
    NSWindow& settingsWindow() { return *settingsWindow_; }
    // What the settings window's control for `key` shows, as the real
    // window's would: the stored value when the window came to the front,
    // and every change stored since. Nothing for a key the window does not
    // show, or before the window was first shown.
    std::optional<PropertyValue> settingsWindowShows(const std::string& key) const;
    NSTextField& accessLabel() { return *accessLabel_; }
    MemoryTableView& servedApplicationsTable() { return *servedTable_; }
    MemoryComboBox& servedApplicationField() { return *servedField_; }
    NSTextField& servedApplicationsMessage() { return *servedMessage_; }
    NSTextField& servedStatus() { return *servedStatus_; }
    MemoryTableView& runningApplicationsTable() { return *runningTable_; }
    MemoryTableView& addedSearchFieldsTable() { return *addedTable_; }
    NSTextField& addFieldWait() { return *addFieldWait_; }
    NSTextField& addedSearchFieldsMessage() { return *addedMessage_; }
    NSTextField& desktopSetup() { return *desktopSetup_; }
    // What the window system says it needs of the user first (empty: nothing).
    void setSetupNotice(std::string notice) { setupNotice_ = std::move(notice); }
    // A button of the interface file clicked: its action is sent to the delegate.
    void click(std::string_view action) { delegate_->performAction(action); }
    // Opening the program again while it runs.
    bool reopen();
    void terminate();
    // A control of the interface file edited by the user: it stores `value`
    // under `key`, then sends the control's action, if it has one.
    void editSetting(const std::string& key, const PropertyValue& value, std::string_view sendsAction);
    // The settings file changed on disk, as the real desktop's watch of it
    // tells: the standard store reads it again if another program changed it.
    // True when it took anything from the file.
    bool settingsFileChanged();

    // --- playing events
    // Queues `notification` for every observer registration on `node`; held
    // while the run loop is in another mode than the source's, else delivered
    // now (after the callback in progress, if any, has returned).
    // `about` is the element the notification names, when it is not `node`
    // itself (a window created, reported on its application element).
    void postNotification(MemoryNode& node, const std::string& notification, MemoryNode* about = nullptr);
    // The keyboard focus moves to `node` in its application: AXFocused and the
    // application's AXFocusedUIElement follow, and AXFocusedUIElementChanged
    // is posted on the application element about `node`.
    void focus(MemoryNode& node);
    // The application's element with the keyboard focus; null when none has.
    MemoryNode* focusedNode(pid_t pid) const;
    // `node` appeared or became showing: AXCreated on its application element
    // about it. At most one AXCreated waits per registration; later ones in
    // the same burst are dropped.
    void announceCreated(MemoryNode& node);
    // A window's title changes: AXTitleChanged on the window.
    void setTitle(MemoryNode& window, const std::string& title);
    // `node` and everything below it go away: AXUIElementDestroyed on each
    // registration on them, reads on them answer invalidUIElement from now
    // on, and `node` leaves its parent's children.
    void destroy(MemoryNode& node);
    // The user presses `key`: every live key-down monitor listening for it is
    // called, in the order they were added.
    void pressKey(NSKey key);
    // The user's answer to the next pop-up: the tag of the item chosen, or
    // nothing to close the menu without a choice (also when none is scripted,
    // or the menu holds no item with that tag).
    void scriptMenuAnswer(std::optional<int64_t> tag) { menuAnswers_.push_back(tag); }
    // The user's input to the next menu the program placed itself, played
    // in order; then a scripted answer, if any, chooses by tag among the rows
    // shown, and a menu still open is closed without a choice.
    void scriptMenuInput(std::vector<MenuInput> inputs) { menuInputs_.push_back(std::move(inputs)); }
    // The program's entries in its icon's menu, and the text on the icon.
    const std::vector<PresenceMenuItem>& presenceMenu() const { return presenceMenu_; }
    const std::string& presenceBadge() const { return presenceBadge_; }
    // Chooses the entry titled `title` of the icon's menu; false when none is.
    bool choosePresenceMenuItem(const std::string& title);
    // The user's answer to the next alert: the index of the button pressed,
    // nothing to close it without one. Unscripted alerts are closed so.
    void scriptAlertAnswer(std::optional<size_t> button) { alertAnswers_.push_back(button); }
    struct AlertRecord {
        std::string message, informative;
        std::vector<std::string> buttons;
    };
    const std::vector<AlertRecord>& alerts() const { return alerts_; }
    // Each screen's scale, in the order of the screens; 1 where none is set.
    void setScreenScaleFactors(std::vector<double> scales) { scales_ = std::move(scales); }
    // Every key the program pressed, in order.
    const std::vector<KeyStroke>& keyStrokes() const { return keyStrokes_; }
    void failKeyStrokes(bool fail) { failKeyStrokes_ = fail; }
    // Runs while the next menus are up, before the answer.
    void whileMenuIsUp(std::function<void()> action) { whileMenuIsUp_ = std::move(action); }
    // What the desktop offers; everything unless told otherwise.
    void setCapability(PlatformCapability capability, bool offered) {
        if (offered)
            missing_.erase(capability);
        else
            missing_.insert(capability);
    }
    void setMainScreenFrame(const Rect& frame) { screens_ = {frame}; }
    // Every screen, the main one first.
    void setScreens(std::vector<Rect> frames) { screens_ = std::move(frames); }
    void setMouseLocation(std::optional<Point> location) { mouse_ = location; }
    // Which application the user works in; nothing: none is known.
    void setActiveApplication(std::optional<pid_t> pid) { activePid_ = pid; }
    // The code bringing a process forward fails with, from now on.
    void failSetFrontProcess(std::optional<OSStatus> status) { frontFailure_ = status; }
    struct FrontRequest {
        pid_t pid;
        uint32_t options;
    };
    const std::vector<FrontRequest>& frontRequests() const { return frontRequests_; }
    const std::vector<CGEvent>& postedEvents() const { return postedEvents_; }
    const std::vector<double>& sleeps() const { return sleeps_; }
    // Moves the clock on, firing the timers that fall due, in order.
    void advanceTime(std::chrono::milliseconds delta);

    // --- reading back
    int64_t liveElementHandles() const { return liveElements_; }
    int64_t liveObservers() const { return liveObservers_; }
    int64_t liveWindows() const { return liveWindows_; }
    int64_t liveKeyMonitors() const { return static_cast<int64_t>(keyMonitors_.size()); }
    // Calls of AXUIElementCopyTextFieldsInSubtree so far, however many
    // elements each one walked.
    int64_t subtreeRequests() const { return subtreeRequests_; }
    const std::vector<PopUpRecord>& popUps() const { return popUps_; }
    // What the program did to the screen and itself, in order: "activate",
    // "hide", "beep", "popUp", "orderFront", "foreground".
    const std::vector<std::string>& interfaceCalls() const { return interfaceCalls_; }
    int beeps() const { return static_cast<int>(std::count(interfaceCalls_.begin(), interfaceCalls_.end(), "beep")); }
    const std::vector<std::string>& logLines() const { return logLines_; }
    const std::vector<AttributeWrite>& writes() const { return writes_; }
    size_t pendingNotifications() const;
    size_t pendingTimers() const { return timers_.size(); }

    // --- the services
    AccessibilityService& accessibility() override { return *this; }
    WindowingService& windowing() override { return *this; }
    WorkspaceService& workspace() override { return *this; }
    SessionService& session() override { return *this; }
    InputService& input() override { return *this; }
    ClockService& clock() override { return *this; }
    RequestTap* requestTap() override { return this; }
    bool hasCapability(PlatformCapability capability) const override { return !missing_.contains(capability); }

    // accessibility
    bool accessEnabled() override { return axApiEnabled_; }
    AXUIElement createApplicationElement(pid_t pid) override;
    AXUIElement createSystemWideElement() override;
    AccessResult createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) override;

    // windowing and menus
    std::unique_ptr<WindowImpl> createWindow(const Rect& frame) override;
    std::vector<Rect> screens() override;
    std::string setupNotice() override { return setupNotice_; }
    std::optional<size_t> popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                    Point topLeft) override;
    std::vector<double> screenScaleFactors() override { return scales_; }
    // Rows 20 high under a filter line of 24; 7 wide per character, up to 600.
    MenuMetrics measureMenu(const std::vector<std::string>& items);
    void popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) override;
    // Placed by the shared rules, on the screens set, measured as measureMenu does.
    void popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) override;
    void activate() override { interfaceCalls_.push_back("activate"); }
    void hide() override { interfaceCalls_.push_back("hide"); }
    void beep() override { interfaceCalls_.push_back("beep"); }
    void showPresence() override { interfaceCalls_.push_back("foreground"); }
    void setPresenceMenu(std::vector<PresenceMenuItem> items) override { presenceMenu_ = std::move(items); }
    void setPresenceBadge(const std::string& label) override { presenceBadge_ = label; }
    std::optional<size_t> runAlert(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& buttons) override;

    // workspace
    std::vector<RunningApplication> runningApplications() override;
    void addApplicationObserver(std::function<void(const ApplicationChange&)> handler) override;
    std::optional<ActiveApplication> activeApplication() override;
    bool processExists(pid_t pid) override;
    FrontResult bringProcessForward(pid_t pid, bool frontWindowOnly) override;
    bool openAccessibilitySettings() override {
        ++accessibilitySettingsOpened_;
        return true;
    }
    bool openFile(const std::string& path) override {
        openedFiles_.push_back(path);
        return true;
    }

    // session and settings
    void log(const std::string& line) override { logLines_.push_back(line); }
    std::optional<std::string> localizedString(const std::string& key,
                                               const std::optional<std::string>& table) override;
    // The store the facade made on this desktop's settings file.
    NSUserDefaults& standardUserDefaults();
    SettingsFile settingsFile() override { return {defaultsFile_, false}; }
    // Edits are told by settingsFileChanged.
    std::shared_ptr<void> watchFile(const std::filesystem::path&, std::function<void()>) override { return nullptr; }
    std::shared_ptr<void>& keptForSession() override { return keptForSession_; }
    std::optional<std::string> programPath() override { return bundlePath_; }
    std::unique_ptr<AutostartEntries> openAutostartEntries() override { return loginItems_.openHandle(); }
    std::string displayNameAtPath(const std::string& path) override;
    std::optional<std::string> programIcon(const std::string& path) override;
    std::vector<std::string> accessibilitySettingsFolders() override { return searchPaths_; }

    // input
    void postMouseEvent(const MouseEvent& event) override;
    // The application with the keyboard (the active one, else the one last
    // focused) takes the key: a shortcut A selects all of its focused field,
    // text replaces what is selected so, or is added at the end.
    bool postKeyStroke(const KeyStroke& stroke) override;
    std::optional<Point> pointerLocation() override { return mouse_; }
    KeyListenerId addKeyListener(std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler) override;
    void removeKeyListener(KeyListenerId listener) override { keyMonitors_.erase(listener); }

    // clock and run loop
    void addNotificationSource(const std::shared_ptr<RunLoopSourceImpl>& source, LoopMode mode) override;
    LoopMode loopMode() const override { return mode_; }
    void setLoopMode(LoopMode mode) override;
    // The same in the run loop's names, for the tests.
    CFRunLoopMode runLoopMode() const;
    void setRunLoopMode(CFRunLoopMode mode);
    TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) override;
    void cancelTimer(TimerId id) override;
    void sleepFor(double seconds) override { sleeps_.push_back(seconds); }

    // what the program asked for
    void menuRequested(const RequestedMenu& menu, const std::optional<Rect>& windowFrame) override;
    void fieldMenuRequested(const RequestedMenu& menu, const FieldMenuPosition& position) override;
    void fileOpened(const std::string& path, bool isDirectory) override {
        openedURLs_.push_back(NSURL{path, isDirectory});
    }

private:
    friend class MemoryElementImpl;
    friend class MemoryObserverImpl;
    friend class MemoryNode;
    friend class MemoryWindow;
    friend class MemorySettingsWindow;
    class MemoryObserverImpl* findObserver(ObserverImpl* impl);
    void postEvent(MemoryNode& node, ElementEvent event, MemoryNode* about = nullptr);
    void deliverPending();
    void announce(ApplicationChange::Kind kind, const MemoryApplication& application);
    // The record of the menu the facade just announced, or a new one.
    PopUpRecord& recordForShown(const std::string& title);
    void track(size_t record, Point topLeft, Size size, MenuTracking& tracking);
    std::shared_ptr<MemoryNode> hitTest(const std::shared_ptr<MemoryNode>& node, double x, double y);

    std::filesystem::path defaultsFile_;
    std::shared_ptr<void> keptForSession_;
    bool axApiEnabled_ = true;
    std::optional<AccessResult> observerCreateFailure_;
    pid_t nextPid_ = 1000;
    std::vector<std::unique_ptr<MemoryApplication>> applications_;
    std::map<std::string, std::optional<std::string>> strings_;
    std::vector<std::weak_ptr<class MemoryObserverImpl>> observers_;
    std::vector<std::function<void(const ApplicationChange&)>> applicationObservers_;
    std::unique_ptr<NotificationQueue> notifications_;
    LoopMode mode_ = LoopMode::normal;
    std::chrono::milliseconds now_{0};
    TimerId nextTimer_ = 1;
    struct Timer {
        std::chrono::milliseconds due;
        TimerId id;
        std::function<void()> action;
    };
    std::vector<Timer> timers_;
    int64_t liveElements_ = 0;
    int64_t liveObservers_ = 0;
    int64_t liveWindows_ = 0;
    int64_t subtreeRequests_ = 0;
    struct KeyMonitor {
        std::vector<ListenedKey> keys;
        std::function<void(ListenedKey)> handler;
    };
    std::map<KeyListenerId, KeyMonitor> keyMonitors_;
    KeyListenerId nextKeyMonitor_ = 1;
    std::map<pid_t, std::weak_ptr<MemoryNode>> focused_;
    std::vector<std::string> logLines_;
    std::vector<AttributeWrite> writes_;
    std::vector<Rect> screens_{Rect{{0, 0}, {1440, 900}}};
    std::optional<Point> mouse_ = Point{0, 0};
    std::optional<pid_t> activePid_;
    std::optional<OSStatus> frontFailure_;
    std::vector<FrontRequest> frontRequests_;
    std::vector<CGEvent> postedEvents_;
    std::vector<double> sleeps_;
    std::deque<std::optional<int64_t>> menuAnswers_;
    std::deque<std::vector<MenuInput>> menuInputs_;
    std::vector<double> scales_;
    std::vector<PresenceMenuItem> presenceMenu_;
    std::string presenceBadge_;
    std::deque<std::optional<size_t>> alertAnswers_;
    std::vector<AlertRecord> alerts_;
    std::vector<KeyStroke> keyStrokes_;
    bool failKeyStrokes_ = false;
    std::optional<pid_t> lastFocusedPid_;
    std::function<void()> whileMenuIsUp_;
    std::vector<PopUpRecord> popUps_;
    std::vector<std::string> interfaceCalls_;
    bool menuRequested_ = false;
    std::set<PlatformCapability> missing_;
    MemoryLoginItems loginItems_;
    std::optional<std::string> bundlePath_ = std::string("/usr/bin/vantorel");
    std::map<std::string, std::string> displayNames_;
    std::map<std::string, std::optional<IconRef>> icons_;
    std::vector<std::string> searchPaths_{"/usr/share/vantorel/PreferencePanes"};
    std::vector<NSURL> openedURLs_;
    int accessibilitySettingsOpened_ = 0;
    std::vector<std::string> openedFiles_;
    std::unique_ptr<NSWindow> settingsWindow_;
    std::unique_ptr<NSTextField> accessLabel_;
    std::unique_ptr<MemoryTableView> servedTable_;
    std::unique_ptr<MemoryComboBox> servedField_;
    std::unique_ptr<NSTextField> servedStatus_;
    std::unique_ptr<MemoryTableView> runningTable_;
    std::unique_ptr<NSTextField> servedMessage_;
    std::unique_ptr<MemoryTableView> addedTable_;
    std::unique_ptr<NSTextField> addFieldWait_;
    std::unique_ptr<NSTextField> addedMessage_;
    std::unique_ptr<NSTextField> desktopSetup_;
    std::string setupNotice_;
    std::unique_ptr<NSApplicationDelegate> delegate_;
    int64_t nextWindowNumber_ = 1;
};

}  // namespace vantorel::memory
