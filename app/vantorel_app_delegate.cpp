/*
 * Runs the program from launch to quit: it reads the settings, attaches a watcher to every running
 * instance of a served application, shows the history menu for the watcher that asks, and puts the
 * chosen entry into that watcher's field. Edits of settings, from the window or from outside, end
 * in changeSetting, which reads the settings again and brings the watchers in line with them.
 * Launch and quit notices attach and detach single instances. One watcher, menuWatcher_, outlives
 * detaching, because the menu and the write-back use its field. Recorded and deleted entries
 * change the list in memory first, and one delayed write saves them together.
 */
#include "app/vantorel_app_delegate.h"

#include <algorithm>
#include <cmath>

#include "app/search_field_words.h"
#include "ui_element/attributes.h"
#include "login_item/login_item.h"
#include "platform/accessibility.h"
#include "platform/alert.h"
#include "platform/events.h"
#include "platform/system_log.h"
#include "platform/utf16.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/user_defaults.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {

namespace {

// The checked write's view of the field the menu was opened for.
class FieldWriteBack : public WriteBackField {
public:
    explicit FieldWriteBack(AXUIElement field) : field_(std::move(field)) {}

    // A missing attribute and a value that is not text both give nullopt; a field that is merely
    // empty gives an empty string, so the two can be told apart.
    std::optional<std::string> readValue() override {
        const std::optional<Value> value = copyValueOfExistingAttribute(kAXValueAttribute, field_);
        const std::string* text = value ? value->get<std::string>() : nullptr;
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    // When the application names a focused element, that answer is final, also when it is another
    // element. The field's own flag is asked only when the application gives an error or something
    // that is not an element.
    bool hasKeyboardFocus() override {
        // Gone from its application: reads answer an error.
        Value role;
        if (AXUIElementCopyAttributeValue(field_, kAXRoleAttribute, role) != AXError::success) return false;
        pid_t pid = 0;
        if (AXUIElementGetPid(field_, pid) != AXError::success) return false;
        Value focused;
        if (AXUIElementCopyAttributeValue(AXUIElementCreateApplication(pid), kAXFocusedUIElementAttribute, focused) ==
            AXError::success)
            if (const AXUIElement* element = focused.get<AXUIElement>()) return *element == field_;
        // An application that does not say which element has its focus may
        // still say whether this one has.
        Value flag;
        if (AXUIElementCopyAttributeValue(field_, kAXFocusedAttribute, flag) != AXError::success) return false;
        // A flag that is not a number counts as no focus, so nothing is typed on an unclear
        // answer.
        const Number* number = flag.get<Number>();
        return number && number->doubleValue() != 0;
    }

    // Selects the field's whole content with Command-A, then types over the selection, so the
    // order of the two posts matters. True means that posting was permitted and tried, not that
    // the text has arrived. The events go to whatever has the keyboard, not to field_.
    bool selectAllAndType(const std::string& text) override {
        if (!CGPreflightPostEventAccess()) return false;
        post(kVK_ANSI_A, kCGEventFlagMaskCommand, {});
        post(0, 0, toUTF16(text));
        return true;
    }

    // The returned function cancels the timer. It holds only the timer's id, so it can be kept and
    // called without this object.
    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> action) override {
        const TimerId id = scheduleTimer(delay, std::move(action));
        return [id] { cancelTimer(id); };
    }

    void reportNotWritten(const std::string& logLine) override {
        NSBeep();
        // The line goes in as an argument, not as the format, so a percent sign in it is logged as
        // it is.
        NSLog("%s", logLine.c_str());
    }

private:
    // Posts the key going down and then up, both with the same flags. A text travels on the event
    // itself, its length counted in UTF-16 units, which is why the caller converts it first and
    // can leave the key code at 0.
    static void post(CGKeyCode key, CGEventFlags flags, const std::u16string& text) {
        for (const bool down : {true, false}) {
            std::optional<CGEvent> event = CGEventCreateKeyboardEvent(nullptr, key, down);
            if (!event) return;
            CGEventSetFlags(*event, flags);
            if (!text.empty()) CGEventKeyboardSetUnicodeString(*event, text.size(), text.data());
            CGEventPost(CGEventTapLocation::kCGHIDEventTap, *event);
        }
    }

    // A handle of its own: when the watcher turns to another field, this write still goes to the
    // one the menu was opened for.
    AXUIElement field_;
};

}  // namespace

// Starts from the default served applications until readServedApplications reads the setting. One
// idle watcher is made at once, so watchers_ is not empty and menuWatcher_ points to a real
// watcher before anything is attached.
VantorelAppDelegate::VantorelAppDelegate()
    : servedApplications_(ServedApplications::fromSetting(defaultServedApplications())),
      addedEditor_([this] { return searchWords(); }, [this](const std::string& name) { serveAddedField(name); }) {
    watchers_.push_back(std::make_unique<ApplicationWatcher>(*this));
    menuWatcher_ = watchers_.front().get();
}

// The timer's action captures this object and must not run after it is gone. Nothing is saved
// here; applicationWillTerminate hands over a waiting change.
VantorelAppDelegate::~VantorelAppDelegate() { cancelTimer(historyWriteTimer_); }

namespace {

// Used when the setting is missing or unusable. initialize registers the same number, 30, as a
// literal of its own, so the two have to be changed together.
constexpr int64_t kDefaultHistoryLimit = 30;

// What a stored value is, for a log line that must not show it.
std::string kindOfValue(const PropertyValue& value) {
    if (std::holds_alternative<std::string>(value.data)) return "a text the settings file cannot hold";
    if (std::holds_alternative<bool>(value.data)) return "a boolean";
    if (std::holds_alternative<int64_t>(value.data) || std::holds_alternative<double>(value.data)) return "a number";
    if (std::holds_alternative<PropertyArray>(value.data)) return "a list";
    if (std::holds_alternative<PropertyDictionary>(value.data)) return "a dictionary";
    return "a value of another kind";
}

// A whole decimal number, as a hand-written text may give it: " 50", "-1".
bool isWholeNumber(const std::string& text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // At least one digit and nothing but blanks after the digits. For " 50" the digits run from 1
    // to 3 and the end is reached: true. For "-" no digit follows the sign, so i equals digits:
    // false. For "5 0" the scan stops at 1 and finds the second digit: false. Only the form is
    // checked, not the size.
    return i > digits && text.find_first_not_of(" \t", i) == std::string::npos;
}

}  // namespace

// Gives nullopt only when the key has neither a stored nor a registered value. A stored value that
// is no usable text is reported and replaced by the pattern that initialize registers; an empty
// text is kept as it is.
std::optional<std::string> VantorelAppDelegate::readTriggerPattern() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const std::optional<PropertyValue> stored = defaults.objectForKey(kShowMenuTextKey);
    if (!stored) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&stored->data); text && NSUserDefaults::canStore(*stored))
        return *text;
    // A number here would be taken as its digits: the menu would open for them.
    defaults.reportUnusableValue(kShowMenuTextKey, kindOfValue(*stored) + ", not a pattern",
                                 "the default trigger pattern");
    return NSBundle::mainBundle().localizedStringForKey("ShowMenuText", "");
}

// Accepts an integer, a real other than NaN, a text such as " 50", and an opaque value that can be
// read as text; integerForKey then does the conversion. Anything else, such as a list or the text
// "many", is reported and gives the default limit.
int64_t VantorelAppDelegate::readHistoryLimit() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const std::optional<PropertyValue> stored = defaults.objectForKey(kMaxHistoryNumKey);
    if (!stored) return kDefaultHistoryLimit;
    const auto* real = std::get_if<double>(&stored->data);
    const auto* text = std::get_if<std::string>(&stored->data);
    // Every integer as the 64 bits it is: a narrowed 2^32 would be 0 and
    // the next recording would empty the history.
    if (std::holds_alternative<int64_t>(stored->data) || (real && !std::isnan(*real)) ||
        (text && isWholeNumber(*text)) ||
        (std::holds_alternative<PropertyValue::Opaque>(stored->data) && defaults.stringForKey(kMaxHistoryNumKey)))
        return defaults.integerForKey(kMaxHistoryNumKey);
    defaults.reportUnusableValue(kMaxHistoryNumKey, kindOfValue(*stored) + ", not a whole number",
                                 "the default limit of " + std::to_string(kDefaultHistoryLimit));
    return kDefaultHistoryLimit;
}

// Registers what a key answers while the user has set nothing; this is not written to the settings
// file. It has to run before the first read in applicationDidFinishLaunching. The fields added by
// hand get no default, so readSearchRules has to cope with a missing value.
void VantorelAppDelegate::initialize() {
    PropertyDictionary defaults;
    defaults[kLaunchAutomaticallyOnLoginKey] = PropertyValue(false);
    defaults[kShowSettingsOnLaunchKey] = PropertyValue(true);
    defaults[kHideDockIconKey] = PropertyValue(true);
    defaults[kMaxHistoryNumKey] = PropertyValue(30);
    defaults[kShowMenuTextKey] = PropertyValue(NSBundle::mainBundle().localizedStringForKey("ShowMenuText", ""));
    defaults[kHistoryTextArrayKey] = PropertyValue(PropertyArray{});
    defaults[kRecordingPausedKey] = PropertyValue(false);
    defaults[kServedApplicationsKey] = defaultServedApplications();
    PropertyArray words;
    for (const std::string& word : searchFieldWords()) words.emplace_back(word);
    defaults[kSearchFieldWordsSettingKey] = PropertyValue(std::move(words));
    NSUserDefaults::standardUserDefaults().registerDefaults(defaults);
}

NSApplicationDelegateClass VantorelAppDelegate::delegateClass() {
    return {&VantorelAppDelegate::initialize,
            []() -> std::unique_ptr<NSApplicationDelegate> { return std::make_unique<VantorelAppDelegate>(); }};
}

// The order matters: recordingPaused is read before the dock menu is built from it, and the served
// list before the last step attaches to the names in it. The launch observer is in place before
// that last sweep, so an application starting about then is met by one or the other.
void VantorelAppDelegate::applicationDidFinishLaunching() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    maxHistoryNum = readHistoryLimit();
    loadHistory();
    showMenuString = readTriggerPattern();
    recordingPaused = defaults.boolForKey(kRecordingPausedKey);
    checkAXAPI();
    showDesktopSetup();
    // The stored setting follows the real login items, whatever it said.
    defaults.setBool(isLaunchAutomaticallyOnLogin(NSApp()), kLaunchAutomaticallyOnLoginKey);
    updateDockMenu();
    if (!defaults.boolForKey(kHideDockIconKey)) showDockIcon(NSApp());
    showServedState();
    if (defaults.boolForKey(kShowSettingsOnLaunchKey)) bringToFront();
    NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidLaunchApplicationNotification,
                                               [this](const NSNotification& n) { didLaunchApplication(n); });
    NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidTerminateApplicationNotification,
                                               [this](const NSNotification& n) { didTerminateApplication(n); });
    readServedApplications();
    readSearchRules();
    outsideEdits_ = defaults.addOutsideChangeObserver(
        [this](const std::vector<std::string>& keys) { settingsChangedOutside(keys); });
    setup_axObserverCallback();
}

bool VantorelAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    bringToFront();
    return true;
}

// Runs after an edit of whichever setting. The trigger and the limit are simply read again, while
// the search rules and the served list report whether they changed, so that watchers are disturbed
// only for a real change.
void VantorelAppDelegate::changeSetting() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    showMenuString = readTriggerPattern();
    maxHistoryNum = readHistoryLimit();
    // toggleRecordingPaused sets the member together with the setting, so its own edit shows no
    // difference here and the dock menu is not built twice.
    if (const bool paused = defaults.boolForKey(kRecordingPausedKey); paused != recordingPaused) {
        recordingPaused = paused;
        updateDockMenu();
    }
    // The reverse of launch: there the setting follows the login items, here the login items
    // follow the setting.
    setLaunchAutomaticallyOnLogin(NSApp(), defaults.boolForKey(kLaunchAutomaticallyOnLoginKey));
    // Has to come before the return below: the search rules can change while the served list stays
    // the same.
    if (readSearchRules())
        for (const auto& w : watchers_)
            if (w->observer) w->searchRulesChanged();
    if (!readServedApplications()) return;
    showServedState();
    // Copied: detaching lets watchers go.
    std::vector<ApplicationWatcher*> attached;
    for (const auto& w : watchers_)
        if (w->observer) attached.push_back(w.get());
    // A watcher whose application is still served stays attached and is only told, since the
    // entry's window patterns may have changed. The others are detached, and the sweep after the
    // loop attaches what the new list adds.
    for (ApplicationWatcher* w : attached) {
        if (servedApplications_.serves(w->bundleIdentifier())) w->servedWindowsChanged();
        else detach(*w);
    }
    setup_axObserverCallback();
}

void VantorelAppDelegate::settingsChangedOutside(const std::vector<std::string>& keys) {
    // The file's list wins; what we recorded or took out since the last
    // save is made again on it and written at once.
    if (std::find(keys.begin(), keys.end(), kHistoryTextArrayKey) != keys.end() && historyArray_.takeOutsideEdit()) {
        // The save below covers the change the timer was waiting to write, so the timer is dropped
        // rather than left to save once more.
        cancelTimer(historyWriteTimer_);
        historyWriteTimer_ = 0;
        saveHistory();
    }
    changeSetting();
}

// True when the list was built anew. The first look builds it in any case, because servedSetting_
// is still empty then.
bool VantorelAppDelegate::readServedApplications() {
    std::optional<PropertyValue> setting = NSUserDefaults::standardUserDefaults().objectForKey(kServedApplicationsKey);
    // Every settings edit comes here; a bad entry is told once, not at each.
    if (servedSetting_ && setting == servedSetting_) return false;
    servedApplications_ = ServedApplications::fromSetting(setting);
    // Moved only now, after the list has been built from it; the next call compares with this
    // copy.
    servedSetting_ = std::move(setting);
    return true;
}

// True when attached watchers have to look again. The added fields and the words are compared
// separately, each with what was last seen, so an edit of one does not hide an edit of the other.
bool VantorelAppDelegate::readSearchRules() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    bool changed = false;
    std::optional<PropertyValue> added = defaults.objectForKey(kAddedSearchFieldsKey);
    // Every settings edit comes here; a bad entry is told once, not at each.
    if (added != addedSetting_) {
        // A missing value is normal and passes silently; only a value of the wrong kind is
        // reported.
        if (added && !std::holds_alternative<PropertyArray>(added->data))
            defaults.reportUnusableValue(kAddedSearchFieldsKey, "not a list of fields", "no field added by hand");
        addedSearchFields_ = AddedSearchFields::fromSetting(added);
        addedSetting_ = std::move(added);
        addedEditor_.showRows();
        changed = true;
    }
    std::vector<std::string> words = readSearchFieldWords(defaults);
    if (!searchWords_ || words != *searchWords_) {
        // Before the first look no watcher went by them.
        changed |= searchWords_.has_value();
        searchWords_ = std::move(words);
    }
    return changed;
}

// Called by the editor of added fields with the name of the field's application. The settings are
// read again even when the application was served already, because the new field itself has to
// reach the watchers.
void VantorelAppDelegate::serveAddedField(const std::string& name) {
    if (!servedApplications_.serves(name)) servedEditor_.append(name);
    changeSetting();
}

void VantorelAppDelegate::addSearchField() { addedEditor_.startAdding(); }

void VantorelAppDelegate::cancelAddingSearchField() { addedEditor_.cancelAdding(); }

void VantorelAppDelegate::removeAddedSearchField() {
    if (addedEditor_.removeAddedField()) changeSetting();
}

// Reads the words at the first call, so the editor can ask before readSearchRules has run. Later
// calls return the kept copy, which readSearchRules replaces when the setting changes.
std::vector<std::string> VantorelAppDelegate::searchWords() const {
    if (!searchWords_) searchWords_ = readSearchFieldWords(NSUserDefaults::standardUserDefaults());
    return *searchWords_;
}

void VantorelAppDelegate::checkAXAPI() {
    if (AXAPIEnabled()) {
        if (axapiMessageTextField_) {
            axapiMessageTextField_->setStringValue("\"Enable access for assistive devices\" is ON.");
            axapiMessageTextField_->setTextColor(NSColor::black);
        }
    } else {
        // The label keeps the interface file's text, which says "off".
        bringToFront();
    }
}

void VantorelAppDelegate::openUniversalAccessPref() {
    const auto paths =
        NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSPreferencePanesDirectory, NSSystemDomainMask, true);
    // Only the system domain is asked, so one directory is expected; with none or several, nothing
    // is opened.
    if (paths.size() != 1) return;
    const std::string pane = stringByAppendingPathComponent(paths.front(), "UniversalAccessPref.prefPane");
    NSWorkspace::sharedWorkspace().openURL(NSURL::fileURLWithPath(pane));
}

// The served applications, the added fields and the history are not among these keys: they are
// lists changed through their editors and the history's own actions.
std::vector<std::string> VantorelAppDelegate::settingsWindowKeys() const {
    return {kShowMenuTextKey,         kMaxHistoryNumKey,   kLaunchAutomaticallyOnLoginKey, kHideDockIconKey,
            kShowSettingsOnLaunchKey, kRecordingPausedKey, kSearchFieldWordsSettingKey};
}

// Turns the selector's text into a call. A text without a branch does nothing, without a message,
// so a new action needs its line here. Menu items come through performMenuAction instead, which is
// why "clearHistory:" appears in both.
void VantorelAppDelegate::performAction(std::string_view selector) {
    if (selector == "changeSetting:") changeSetting();
    else if (selector == "addServedApplication:") addServedApplication();
    else if (selector == "removeServedApplication:") removeServedApplication();
    else if (selector == "serveRunningApplication:") serveRunningApplication();
    else if (selector == "addSearchField:") addSearchField();
    else if (selector == "cancelAddingSearchField:") cancelAddingSearchField();
    else if (selector == "removeAddedSearchField:") removeAddedSearchField();
    else if (selector == "openUniversalAccessPref:") openUniversalAccessPref();
    else if (selector == "clearHistory:") clearHistory();
}

// As in the two methods that follow, the editor writes the edit into the settings and answers
// true, and only then does changeSetting attach or detach. After a refusal there is nothing to
// apply.
void VantorelAppDelegate::addServedApplication() {
    if (servedEditor_.addServedApplication()) changeSetting();
}

void VantorelAppDelegate::removeServedApplication() {
    if (servedEditor_.removeServedApplication()) changeSetting();
}

void VantorelAppDelegate::serveRunningApplication() {
    if (servedEditor_.serveRunningApplication()) changeSetting();
}

// Which watcher changed does not matter, since the rows are made from all of them.
void VantorelAppDelegate::watchedFieldsChanged(ApplicationWatcher& /*watcher*/) { showServedState(); }

// Idle watchers, those without an observer, are left out. An application running twice gives two
// attachments of the same name, one for each process.
void VantorelAppDelegate::showServedState() {
    std::vector<ServedAttachment> attached;
    for (const auto& w : watchers_)
        if (w->observer) attached.push_back({w->bundleIdentifier(), !w->watchedFields().empty()});
    servedEditor_.showRows(attached, AXAPIEnabled());
}

void VantorelAppDelegate::showDesktopSetup() {
    if (desktopSetupTextField_) desktopSetupTextField_->setStringValue(desktopSetupNotice());
}

void VantorelAppDelegate::bringToFront() {
    // What runs now is what the user may pick from.
    servedEditor_.showChoices();
    // The desktop may have finished its part meanwhile.
    showDesktopSetup();
    if (window_) window_->orderFront();
    NSApp().activateIgnoringOtherApps(true);
    if (window_) window_->orderFront();
}

// Attaches whatever served applications run now. It can be repeated at will, because
// attachInstance passes over a process that already has a watcher; launch, a changed list and a
// launch notice without a process id all rely on that.
void VantorelAppDelegate::setup_axObserverCallback() {
    for (const std::string& name : servedApplications_.names())
        for (const auto& running : NSRunningApplication::runningApplicationsWithBundleIdentifier(name))
            attachInstance(name, running.processIdentifier);
    showServedState();
}

// Takes an idle watcher if there is one and makes a new one otherwise. If the set-up leaves the
// watcher without an observer, it counts as idle again and the next call can take it.
void VantorelAppDelegate::attachInstance(const std::string& bundleIdentifier, pid_t instance) {
    for (const auto& w : watchers_)
        if (w->observer && w->pid == instance) return;
    auto idle = std::find_if(watchers_.begin(), watchers_.end(), [](const auto& w) { return !w->observer; });
    if (idle == watchers_.end()) {
        watchers_.push_back(std::make_unique<ApplicationWatcher>(*this));
        // push_back may move the vector's storage, so the iterator is taken afresh. The watchers
        // themselves do not move, and menuWatcher_ stays valid.
        idle = std::prev(watchers_.end());
    }
    (*idle)->watch(bundleIdentifier, instance);
    (*idle)->setup_axObserverCallback();
    showServedState();
}

// The watcher may be destroyed here, so the caller must not use the reference afterwards, nor go
// on with a loop over watchers_. That is why callers gather pointers first or return at once.
void VantorelAppDelegate::detach(ApplicationWatcher& watcher) {
    watcher.removeAXObserverCallback();
    // The menu's watcher stays, idle, because chooseHistory still reads its field through the
    // pointer.
    if (&watcher != menuWatcher_ && watchers_.size() > 1)
        std::erase_if(watchers_, [&](const auto& w) { return w.get() == &watcher; });
    showServedState();
}

// Lets go of every application and leaves just the menu's watcher, without an observer, so
// menuWatcher_ still points to something.
void VantorelAppDelegate::removeAXObserverCallback() {
    for (const auto& w : watchers_) w->removeAXObserverCallback();
    std::erase_if(watchers_, [this](const auto& w) { return w.get() != menuWatcher_; });
}

namespace {

// The id comes as text: "4312" gives 4312. A missing entry, a text that does not start with a
// number and one too large for a long give nullopt, and the callers then do without the id.
std::optional<pid_t> processOf(const NSNotification& notification) {
    auto it = notification.userInfo.find(NSApplicationProcessIdentifierKey);
    if (it == notification.userInfo.end()) return std::nullopt;
    try {
        return static_cast<pid_t>(std::stol(it->second));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void VantorelAppDelegate::didLaunchApplication(const NSNotification& notification) {
    // The offer is refreshed only while it can be seen; bringToFront refreshes it when the window
    // is shown.
    if (window_ && window_->isVisible()) servedEditor_.showChoices();
    auto it = notification.userInfo.find(NSApplicationBundleIdentifierKey);
    if (it == notification.userInfo.end() || !servedApplications_.serves(it->second)) return;
    const std::string name = it->second;
    // An instance that ended without a word is let go first.
    std::vector<ApplicationWatcher*> gone;
    // Gathered first and detached afterwards, since detach erases from the vector this loop walks.
    for (const auto& w : watchers_)
        if (w->observer && !NSRunningApplication::runningApplicationWithProcessIdentifier(w->pid)) gone.push_back(w.get());
    for (ApplicationWatcher* w : gone) detach(*w);

    const std::optional<pid_t> launched = processOf(notification);
    // Without an id the new instance cannot be picked out, so every served name is looked up
    // instead.
    if (!launched) {
        setup_axObserverCallback();
        return;
    }
    // Handled before attachInstance, which would return at once for a process that already has a
    // watcher and leave the old observer in place.
    for (const auto& w : watchers_)
        if (w->observer && w->pid == *launched) {
            // The same process launched again: attached anew.
            w->removeAXObserverCallback();
            w->watch(name, *launched);
            w->setup_axObserverCallback();
            return;
        }
    attachInstance(name, *launched);
}

void VantorelAppDelegate::didTerminateApplication(const NSNotification& notification) {
    if (window_ && window_->isVisible()) servedEditor_.showChoices();
    const std::optional<pid_t> ended = processOf(notification);
    if (!ended) return;
    for (const auto& w : watchers_)
        if (w->pid == *ended) {
            // Told before detach, which may destroy the watcher. The return that follows is needed
            // too, because the erase invalidates this loop.
            w->applicationQuit();
            detach(*w);
            return;
        }
}

void VantorelAppDelegate::loadHistory() {
    historyArray_.load(NSUserDefaults::standardUserDefaults(), kHistoryTextArrayKey);
}

void VantorelAppDelegate::addHistory(const std::string& text) {
    // Looked up on every recording: the pattern is a resource, not a setting.
    const std::string exclusion = NSBundle::mainBundle().localizedStringForKey("NG Pattern", "");
    // Paused, the history stays as it is: a chosen entry is written back
    // without moving to the top.
    if (recordingPaused) return;
    // When the list does not take the text, nothing has changed and no write is scheduled.
    if (!historyArray_.add(text, maxHistoryNum, exclusion)) return;
    scheduleHistoryWrite();
}

// A timer id of 0 means that no write is waiting. A waiting timer is not restarted by further
// changes, so steady recording cannot put the write off: it comes one delay after the first change
// and saves the list as it is by then.
void VantorelAppDelegate::scheduleHistoryWrite() {
    if (historyWriteTimer_ == 0)
        historyWriteTimer_ = scheduleTimer(kHistoryWriteDelay, [this] {
            // Cleared before saving, so that the next change starts a timer of its own.
            historyWriteTimer_ = 0;
            saveHistory();
        });
}

void VantorelAppDelegate::applicationWillTerminate() {
    // A change still waiting for its write is handed over now; the file is
    // written before the program ends, after any save still in progress.
    if (historyWriteTimer_ != 0) historyArray_.store();
    // The change has just been handed over, so the timer has nothing left to do.
    cancelTimer(historyWriteTimer_);
    historyWriteTimer_ = 0;
    NSUserDefaults::standardUserDefaults().synchronize();
}

void VantorelAppDelegate::showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop) {
    // An empty history gives a beep, and the menu still opens, without items.
    if (historyArray_.count() == 0) NSBeep();

    // A new menu for each opening. The callbacks compare addresses with historyMenu, so calls for
    // another menu are ignored.
    historyMenu = std::make_unique<NSMenu>("historyMenu");
    historyMenu->setDelegate(this);
    // Only the items the menu shows: the newest, then whatever the filter
    // finds. A history of 100,000 opens as fast as one of 300.
    fillHistoryMenu(nullptr, kHistoryMenuItemsShown);
    // The filter keeps results between calls; a new menu must not start from those of the last
    // one.
    historyFilter_.reset();

    NSApp().activateIgnoringOtherApps(true);
    // The field's width only the watcher that asked knows.
    NSMenu::FieldRequest request{x, y, searchBoxTop, std::nullopt};
    if (menuWatcher_) request.fieldFrame = menuWatcher_->sfFrame;
    NSMenu::popUpMenuForField(*historyMenu, request);
}

// Makes the asking watcher the menu's watcher before the menu opens, so that the field's frame and
// later the write-back come from it. A watcher not found in watchers_ leaves the pointer as it
// was. The former one is erased at its next detach, or taken again if idle.
void VantorelAppDelegate::showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop,
                                               ApplicationWatcher& watcher) {
    // Only a watcher of ours is sure to live as long as the pointer to it.
    const auto ours =
        std::find_if(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.get() == &watcher; });
    if (ours != watchers_.end()) menuWatcher_ = ours->get();
    showHistoryMenuWithX(x, y, searchBoxTop);
}

// Hides this application first, which gives the keyboard back to the one with the field. Then it
// records the entry, sets the field's value directly, and hands the same text and field to a
// CheckedWrite, which can read the field and type through FieldWriteBack.
void VantorelAppDelegate::chooseHistory(const NSMenuItem& sender) {
    NSApp().hide();
    const auto tag = static_cast<int32_t>(sender.tag);
    // The tag is a position in the list and is checked against the list as it is now, not as it
    // was when the item was made.
    if (tag < 0 || static_cast<size_t>(tag) >= historyArray_.count()) {
        NSBeep();
        return;
    }
    // A copy: recording moves the entry, and the list owns the original.
    const std::string entry = historyArray_.at(static_cast<size_t>(tag));
    const AXUIElement& sfElement = menuWatcher_->sfElement;
    // Without a field there is nothing to write into, and the entry is not recorded either.
    if (!sfElement) return;
    addHistory(entry);
    UIElementUtilities::setStringValue(entry, kAXValueAttribute, sfElement);
    // Ends the previous write before the new one is made. The assignment alone would build the new
    // one while the old one still existed.
    writeBack_.reset();
    writeBack_ = std::make_unique<CheckedWrite>(entry, std::make_unique<FieldWriteBack>(sfElement));
}

// True only while the last choice's write is still pending. The field is compared with the menu
// watcher's present one, so the answer turns false once that watcher has moved to another.
bool VantorelAppDelegate::typingChoiceInto(const AXUIElement& field) const {
    return writeBack_ && writeBack_->outcome() == WriteBackOutcome::pending && menuWatcher_ &&
           menuWatcher_->sfElement == field;
}

// With null for entries the list is shown from its start; otherwise entries holds positions in the
// list. For positions 4 and 9 with a limit of 1, the menu gets one item, tagged 4. The tag, not
// the place in the menu, leads back to the entry.
void VantorelAppDelegate::fillHistoryMenu(const std::vector<size_t>* entries, size_t limit) {
    std::vector<NSMenuItem>& items = historyMenu->items();
    items.clear();
    const size_t count = std::min(entries ? entries->size() : historyArray_.count(), limit);
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = entries ? (*entries)[i] : i;
        NSMenuItem item(historyArray_.at(entry), "chooseHistory:", "");
        item.setTarget(this);
        // The tag is the entry's index in the list.
        item.setTag(static_cast<int64_t>(entry));
        items.push_back(std::move(item));
    }
}

// Returns how many entries match, not how many are shown: 500 matches with a limit of 300 fill 300
// items and give 500. An empty filter matches the whole history, and a menu that is not the
// history menu gets nullopt.
std::optional<size_t> VantorelAppDelegate::menuItemsMatchingFilter(NSMenu& menu, const std::string& filter,
                                                                   size_t limit) {
    if (&menu != historyMenu.get()) return std::nullopt;
    if (filter.empty()) {
        fillHistoryMenu(nullptr, limit);
        return historyArray_.count();
    }
    const std::vector<size_t> found = historyFilter_.matches(filter, historyArray_.entries());
    fillHistoryMenu(&found, limit);
    return found.size();
}

// The index is a place in the menu and the tag a place in the list. With entries 4 and 9 shown,
// index 1 removes entry 9.
void VantorelAppDelegate::menuDeleteItem(NSMenu& menu, size_t index) {
    if (&menu != historyMenu.get() || index >= menu.items().size()) return;
    const int64_t tag = menu.items()[index].tag;
    if (tag < 0 || !historyArray_.removeAt(static_cast<size_t>(tag))) return;
    // The filter's kept results are positions in the list, so it has to learn of the removal, or
    // those after the removed entry would be off by one.
    historyFilter_.removeEntry(static_cast<size_t>(tag));
    // The items shown are made anew for the filter, from the list as it is now.
    menu.removeItemAtIndex(index);
    scheduleHistoryWrite();
}

void VantorelAppDelegate::clearHistory() {
    NSAlert alert;
    alert.messageText = "Clear the search history?";
    alert.informativeText = "All " + std::to_string(historyArray_.count()) +
                            " saved searches are deleted, from the disk too. This cannot be undone.";
    alert.addButtonWithTitle("Clear History");
    alert.addButtonWithTitle("Cancel");
    // Any answer but the first button ends here, before anything is touched.
    if (alert.runModal() != NSAlertFirstButtonReturn) return;
    historyArray_.clear();
    // A write still waiting is dropped, because the cleared list is stored and written just below.
    cancelTimer(historyWriteTimer_);
    historyWriteTimer_ = 0;
    // On disk at once, after any save still under way; then no copy of the
    // old file stays beside it.
    historyArray_.store();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.synchronize();
    defaults.removeSetAsideCopies();
}

void VantorelAppDelegate::toggleRecordingPaused() {
    recordingPaused = !recordingPaused;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(recordingPaused, kRecordingPausedKey);
    // Written at once rather than with the next history save, so the choice lasts even if the
    // program ends soon after.
    defaults.synchronize();
    updateDockMenu();
}

// Builds the whole menu again from recordingPaused, so whoever changes that flag has to call this,
// or the tick and the badge show the old state.
void VantorelAppDelegate::updateDockMenu() {
    NSMenu dock("dockMenu");
    NSMenuItem pause("Pause Recording", "toggleRecordingPaused:", "");
    pause.setTarget(this);
    pause.setState(recordingPaused ? NSControlStateValueOn : NSControlStateValueOff);
    dock.addItem(std::move(pause));
    NSMenuItem clear("Clear History…", "clearHistory:", "");
    clear.setTarget(this);
    dock.addItem(std::move(clear));
    NSApp().setDockMenu(dock);
    NSApp().setDockBadgeLabel(recordingPaused ? "recording paused" : "");
}

// Hiding gives the front back to the application the menu was opened over. This runs for closing
// without a choice too, where chooseHistory does not hide it.
void VantorelAppDelegate::menuDidClose(NSMenu& menu) {
    if (&menu != historyMenu.get()) return;
    NSApp().hide();
}

void VantorelAppDelegate::performMenuAction(std::string_view selector, const NSMenuItem& sender) {
    if (selector == "chooseHistory:") chooseHistory(sender);
    else if (selector == "clearHistory:") clearHistory();
    else if (selector == "toggleRecordingPaused:") toggleRecordingPaused();
}

// For the delayed write and for outside edits. Clearing and quitting call synchronize instead,
// because they need the file written before they go on.
void VantorelAppDelegate::saveHistory() {
    // Encoded and written away from the event loop: a long history takes a
    // while, and the list is shared with the store rather than copied.
    historyArray_.store();
    NSUserDefaults::standardUserDefaults().saveInBackground();
}

}  // namespace vantorel
