/*
 * Runs the settings window's list of added fields and the timed wait in which the user points out
 * a new one. startAdding puts a focus observer on each other application it can and starts a
 * one-second countdown; focusChanged then judges what got the keyboard, and either leaves the wait
 * running or ends it and stores an entry. A nonzero countdown_ is what counts as waiting, so the
 * methods that end the wait go through stopWaiting. The list is read from the user defaults each
 * time and never cached, and table rows correspond to stored entries by index.
 */
#include "app/added_search_fields_editor.h"

#include <unistd.h>

#include <optional>

#include "app/added_search_fields.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "ui_element/element_lookup.h"
#include "ui_element/search_field_rule.h"

namespace vantorel {

namespace {

// Unusable entries are returned as they are, so writing the list back after an addition or removal
// does not lose them.
PropertyArray storedEntries() {
    return NSUserDefaults::standardUserDefaults().arrayForKey(kAddedSearchFieldsKey).value_or(PropertyArray{});
}

// Replaces the whole list, so callers start from storedEntries and pass the changed copy.
void store(PropertyArray entries) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(PropertyValue(std::move(entries)), kAddedSearchFieldsKey);
    defaults.synchronize();
}

// Nothing both when the attribute cannot be read and when its value is not text.
std::optional<std::string> textOf(const AXUIElement& element, std::string_view attribute) {
    Value value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    if (const std::string* text = value.get<std::string>()) return *text;
    return std::nullopt;
}

// What got the keyboard, in the desktop's words where it has them.
std::string kindOf(const AXUIElement& element) {
    // Falls back from the role description to the raw role, and to "an element" when that cannot
    // be read either.
    std::string kind = textOf(element, kAXRoleDescriptionAttribute).value_or("");
    if (kind.empty()) kind = textOf(element, kAXRoleAttribute).value_or("an element");
    return kind;
}

}  // namespace

AddedSearchFieldsEditor::AddedSearchFieldsEditor(std::function<std::vector<std::string>()> words,
                                                 std::function<void(const std::string&)> serve)
    : words_(std::move(words)), serve_(std::move(serve)) {}

AddedSearchFieldsEditor::~AddedSearchFieldsEditor() {
    // The outlets may be gone already: only what calls back is let go.
    cancelTimer(countdown_);
    cancelTimer(release_);
    // Each registration carries this object as its context, so it has to be withdrawn before the
    // object goes.
    for (const Listening& l : listening_)
        AXObserverRemoveNotification(l.observer, l.application, kAXFocusedUIElementChangedNotification);
}

// Keeps one row for each stored entry, in stored order, because removeAddedField uses the selected
// row as an index into the list.
void AddedSearchFieldsEditor::showRows() {
    std::vector<std::string> rows, details;
    for (const PropertyValue& entry : storedEntries()) {
        std::string problem;
        if (const std::optional<AddedSearchField> field = addedSearchFieldFrom(entry, &problem)) {
            rows.push_back(describeAddedSearchField(*field));
        } else {
            // Leaving a row out here would shift the ones after it, and a removal would then hit
            // the wrong entry.
            rows.push_back("(an entry that cannot be used: " + problem + ")");
        }
        // Empty, but added for each row so that both lists have the same length.
        details.emplace_back();
    }
    if (table_) {
        table_->setRows(rows);
        table_->setRowDetails(details);
    }
}

void AddedSearchFieldsEditor::startAdding() {
    // Ends an earlier wait first, so that no application is listened to twice and only one
    // countdown runs.
    stopWaiting();
    tell({});
    for (const NSRunningApplication& app : NSWorkspace::sharedWorkspace().runningApplications()) {
        // The field is in another application: never one of ours.
        if (app.processIdentifier == getpid() || app.bundleIdentifier.empty()) continue;
        // The bundle identifier becomes the application name of the stored entry. Ones without it
        // were skipped above, since an entry with an empty application is refused when read back.
        Listening l{app.processIdentifier, app.bundleIdentifier, {}, AXUIElementCreateApplication(app.processIdentifier)};
        // An application that cannot be observed is passed over; the wait goes on with the others.
        if (AXObserverCreate(l.pid, focusCallback, l.observer) != AXError::success) continue;
        AXObserverAddNotification(l.observer, l.application, kAXFocusedUIElementChangedNotification, this);
        // The observer reports through this run loop, so without its source here the callback
        // would not be called.
        CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(l.observer), kCFRunLoopDefaultMode);
        listening_.push_back(std::move(l));
    }
    // No timer has been started at this point, so waiting() is false and there is nothing to
    // cancel.
    if (listening_.empty()) {
        tell("No other application is running: start the one with the field first, then click Add a field\u2026 again.");
        return;
    }
    secondsLeft_ = kWaitSeconds;
    countdown_ = scheduleTimer(std::chrono::seconds(1), [this] { tick(); });
    showWait();
}

void AddedSearchFieldsEditor::cancelAdding() {
    // Outside a wait this leaves the last message standing.
    if (!waiting()) return;
    stopWaiting();
    tell("Stopped: nothing was added.");
}

void AddedSearchFieldsEditor::tick() {
    // This timer has fired and its id is spent. It is set anew below while time remains.
    countdown_ = 0;
    // The count starts at 15: the first tick makes it 14 and shows that, and the fifteenth makes
    // it 0 and ends the wait.
    if (--secondsLeft_ <= 0) {
        stopWaiting();
        tell("No text field got the keyboard in another application within " + std::to_string(kWaitSeconds) +
             " seconds: nothing was added.");
        return;
    }
    countdown_ = scheduleTimer(std::chrono::seconds(1), [this] { tick(); });
    showWait();
}

void AddedSearchFieldsEditor::showWait() {
    if (wait_)
        wait_->setStringValue("Click into the field to add, in its own application: waiting " +
                              std::to_string(secondsLeft_) +
                              " s more for a text field there to get the keyboard. Escape or Cancel stops.");
}

// Ends the wait from any state, with no message of its own: callers call tell afterwards. It can
// run inside an observer's callback, through focusChanged, which is why the observers are set
// aside here and not destroyed.
void AddedSearchFieldsEditor::stopWaiting() {
    cancelTimer(countdown_);
    countdown_ = 0;
    for (const Listening& l : listening_)
        AXObserverRemoveNotification(l.observer, l.application, kAXFocusedUIElementChangedNotification);
    // Let go once the callback that may be running has returned.
    for (Listening& l : listening_) retired_.push_back(std::move(l));
    listening_.clear();
    // The timer runs only after control is back in the run loop. If a second wait ends before
    // then, its observers join retired_ and the one pending timer releases both lots.
    if (!retired_.empty() && release_ == 0)
        release_ = scheduleTimer(std::chrono::milliseconds(0), [this] {
            release_ = 0;
            retired_.clear();
        });
    if (wait_) wait_->setStringValue({});
}

// Brings the plain callback back to the object, which startAdding handed over as the context.
void AddedSearchFieldsEditor::focusCallback(const AXObserver& /*observer*/, const AXUIElement& element,
                                            const std::string& /*notification*/, void* context) {
    static_cast<AddedSearchFieldsEditor*>(context)->focusChanged(element);
}

// The returns before stopWaiting leave the countdown running, so a wrong click costs a message and
// the user can try again. Those after it end the wait, whether or not something was stored.
void AddedSearchFieldsEditor::focusChanged(const AXUIElement& element) {
    if (!waiting()) return;
    pid_t pid = -1;
    if (AXUIElementGetPid(element, pid) != AXError::success) return;
    std::string application;
    // The name is copied out, since stopWaiting empties listening_ while the messages below still
    // need it. A process that is not in the list is ignored.
    for (const Listening& l : listening_)
        if (l.pid == pid) application = l.name;
    if (application.empty()) return;

    AXUIElement field = element;
    std::string role = textOf(element, kAXRoleAttribute).value_or("");
    // An editable combo box holds the keyboard for the text field inside it.
    if (role == kAXComboBoxRole)
        if (auto inside = copyElementInChildren(element, kAXRoleAttribute, Value(kAXTextFieldRole))) {
            // From here the inner field stands for the combo box, so the stored path ends in
            // AXTextField, the role that takes() insists on.
            field = *inside;
            role = kAXTextFieldRole;
        }
    if (role == kAXTextAreaRole) {
        tell("That is a text of several lines in " + application +
             ": only single-line fields are served. Click into the search field.");
        return;
    }
    if (role != kAXTextFieldRole) {
        tell("That was " + kindOf(element) + " in " + application + ", not a text field: click into the field itself.");
        return;
    }
    const std::optional<FieldShape> shape = shapeOfField(field);
    if (!shape) {
        tell("The field in " + application + " cannot be told from the others (its place in its window cannot be "
             "read): try again, or try it once its window is fully shown.");
        return;
    }
    if (shape->subrole == kAXSecureTextFieldSubrole) {
        tell("That is a password field in " + application + ": it is never served. Click into the search field.");
        return;
    }
    stopWaiting();
    if (!shape->hasText) {
        tell("The field in " + application +
             " offers no text to the desktop's accessibility: Vantorel can neither read nor write it, so it "
             "cannot be served. Nothing was added.");
        return;
    }
    // The words are fetched at this moment, so the check goes by the ones now in force. A field
    // they find gets no entry, yet its application is still handed to serve_.
    if (isSearchFieldByRule(field, words_())) {
        tell("That field of " + application + " is found by its names already: nothing to add. " + application +
             " is served.");
        serve_(application);
        return;
    }
    // The application must be filled in before the comparison below, as shapeOfField leaves it
    // empty.
    AddedSearchField added = shape->identity;
    added.application = application;
    PropertyArray entries = storedEntries();
    // An unusable entry reads back as nothing, which equals no field, so it neither blocks the
    // addition nor counts as a duplicate.
    for (const PropertyValue& entry : entries)
        if (addedSearchFieldFrom(entry, nullptr) == added) {
            tell("That field of " + application + " is added already.");
            serve_(application);
            return;
        }
    entries.push_back(toSetting(added));
    // Stored before the other steps: showRows reads the list from the defaults, and serve_ is told
    // of an entry that is already there.
    store(std::move(entries));
    showRows();
    tell("Added " + describeAddedSearchField(added) + ". It is served from now on, in every " + application +
         " that runs.");
    serve_(application);
}

bool AddedSearchFieldsEditor::removeAddedField() {
    const int64_t row = table_ ? table_->selectedRow() : -1;
    PropertyArray entries = storedEntries();
    // The sign is tested before the cast, which would turn -1 into a huge index. The upper bound
    // is the list as stored now, not as last shown.
    if (row < 0 || static_cast<size_t>(row) >= entries.size()) {
        tell("Select the field to remove first.");
        return false;
    }
    // Goes by position without reading the entry, so one that cannot be used is removed the same
    // way.
    entries.erase(entries.begin() + row);
    store(std::move(entries));
    tell({});
    showRows();
    return true;
}

void AddedSearchFieldsEditor::tell(const std::string& text) {
    if (message_) message_->setStringValue(text);
}

}  // namespace vantorel
