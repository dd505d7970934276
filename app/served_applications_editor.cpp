/*
 * Shows the served applications with their state, offers running ones to serve, and adds or
 * removes entries of the stored setting. The setting is read afresh for each display or edit;
 * between calls the editor keeps what is attached, whether accessibility is on, and the last
 * listing of running applications. takeRunning has to fill that listing before states and offers
 * are worked out from it. Each edit ends in store, which writes the whole list back and redraws
 * from it. Controls that are not there are skipped.
 */
#include "app/served_applications_editor.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "app/served_applications.h"
#include "platform/workspace.h"

namespace vantorel {

namespace {

const std::string* textOf(const PropertyValue& value) { return std::get_if<std::string>(&value.data); }

// Each entry gets a row, even one that serves nothing, so that a row's index is also the entry's
// index in the stored list; removal relies on this.
std::string rowOf(const PropertyValue& entry) {
    if (const std::string* name = textOf(entry)) return name->empty() ? "(an empty name: serves nothing)" : *name;
    const auto* dict = std::get_if<PropertyDictionary>(&entry.data);
    if (!dict) return "(not a name: serves nothing)";
    auto name = dict->find(kServedApplicationNameKey);
    if (name == dict->end() || !textOf(name->second) || textOf(name->second)->empty())
        return "(no name: serves nothing)";
    std::string row = *textOf(name->second);
    auto title = dict->find(kServedApplicationWindowTitleKey);
    if (title == dict->end()) return row;
    if (const std::string* pattern = textOf(title->second)) return row + " (windows titled " + *pattern + ")";
    return row + " (a window title pattern that is not a text: serves nothing)";
}

// Stored as they are; a stored value that is not a list serves nothing and
// is read as an empty one.
PropertyArray storedEntries() {
    return NSUserDefaults::standardUserDefaults().arrayForKey(kServedApplicationsKey).value_or(PropertyArray{});
}

// The name an entry serves; none when it serves nothing.
const std::string* nameOf(const PropertyValue& entry) {
    // The result points into `entry` and is valid no longer than it; callers keep the entry in a
    // named list or loop variable while they use it.
    const std::string* name = textOf(entry);
    if (!name) {
        const auto* dict = std::get_if<PropertyDictionary>(&entry.data);
        if (!dict) return nullptr;
        auto it = dict->find(kServedApplicationNameKey);
        if (it == dict->end()) return nullptr;
        name = textOf(it->second);
        if (name) {
            auto title = dict->find(kServedApplicationWindowTitleKey);
            if (title != dict->end() && !textOf(title->second)) return nullptr;
        }
    }
    return name && !name->empty() ? name : nullptr;
}

// As a shell takes it: quoted when it holds more than letters, digits and . _ -
std::string shellWord(const std::string& text) {
    // The parameter is unsigned char because isalnum is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
    if (plain) return text;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Counts instances, not names: with three running and a field found in two of them, the text is "3
// running: a search field is watched in 2." The count of running instances is raised to that of
// the attached ones, so a listing of 0 with one attached instance still reads as running.
std::string servedApplicationState(const std::string& name, size_t running,
                                   const std::vector<ServedAttachment>& attached, bool accessOn) {
    if (!accessOn) return "Cannot be seen while accessibility is off.";
    size_t watched = 0, withField = 0;
    for (const ServedAttachment& a : attached)
        if (a.name == name) {
            ++watched;
            if (a.fieldFound) ++withField;
        }
    // An instance can be attached a moment before the bus lists it.
    running = std::max(running, watched);
    if (running == 0) return "Not running.";
    if (withField > 0) {
        if (running == 1) return "Running: search field found and watched.";
        return std::to_string(running) + " running: a search field is watched in " + std::to_string(withField) + ".";
    }
    // Reached when instances are listed but none of them is attached.
    if (watched == 0) return "Running, but it cannot be watched: see the log.";
    return std::string(running == 1 ? "Running" : std::to_string(running) + " running") +
           ", but no search field found yet.\nOpen its search or find bar (often Ctrl+F); if this stays,\n"
           "run: vantorel-inspect --fields " +
           shellWord(name);
}

std::string servedStatusLine(const std::vector<ServedAttachment>& attached, size_t served, size_t offered,
                             bool accessOn) {
    if (!accessOn) return "Nothing can be served while accessibility is off.";
    // Sets of names make several instances of an application count once, and a field found in one
    // instance is enough for its name. With A attached twice, one of them with a field, and B once
    // without, watched holds 2 names and withField 1, so the line speaks of "the other".
    std::set<std::string> watched, withField;
    for (const ServedAttachment& a : attached) {
        watched.insert(a.name);
        if (a.fieldFound) withField.insert(a.name);
    }
    // Starts with a space because it is appended to a finished sentence.
    const std::string pick = offered > 0 ? " Click an application running now, below, to serve it."
                                         : " Start the application you want to serve: it is offered here once it runs.";
    if (served == 0) return "No application is served yet." + pick;
    if (watched.empty())
        return "None of the applications you serve is running." +
               (offered > 0 ? pick : std::string(" Start one: it is watched as soon as it runs."));
    const std::string serving = "Serving " + count(watched.size(), "application", "applications") + " now";
    if (withField.size() == watched.size())
        return serving + (watched.size() == 1 ? ": its search field is watched." : ": their search fields are watched.");
    if (withField.empty())
        return serving + ", but no search field was found in " + (watched.size() == 1 ? "it" : "them") +
               " yet (see the list below).";
    // At least 1 here: withField is a subset of watched, and equal sizes have returned above.
    const size_t others = watched.size() - withField.size();
    return serving + ": a search field is watched in " + std::to_string(withField.size()) + "; none was found yet in " +
           (others == 1 ? "the other" : "the other " + std::to_string(others)) + " (see the list below).";
}

std::vector<std::string> servedApplicationRows(const std::optional<PropertyValue>& setting) {
    std::vector<std::string> rows;
    const auto* entries = setting ? std::get_if<PropertyArray>(&setting->data) : nullptr;
    if (!entries) return rows;
    for (const PropertyValue& entry : *entries) rows.push_back(rowOf(entry));
    return rows;
}

// Rows and details are built from the same reading of the setting, one of each per entry in the
// same order, so that each detail belongs to its row.
void ServedApplicationsEditor::showRows(const std::vector<ServedAttachment>& attached, bool accessOn) {
    attached_ = attached;
    accessOn_ = accessOn;
    takeRunning();
    const std::optional<PropertyValue> setting =
        NSUserDefaults::standardUserDefaults().objectForKey(kServedApplicationsKey);
    std::vector<std::string> details;
    const auto* entries = setting ? std::get_if<PropertyArray>(&setting->data) : nullptr;
    // The conditional yields a temporary list that lives as long as the loop, so the name taken
    // from an entry stays valid throughout its pass.
    for (const PropertyValue& entry : entries ? *entries : PropertyArray{}) {
        const std::string* name = nameOf(entry);
        const auto running = name ? runningCounts_.find(*name) : runningCounts_.end();
        // An entry without a usable name gets an empty detail rather than none, or the details
        // after it would move up a row.
        details.push_back(name ? servedApplicationState(*name, running == runningCounts_.end() ? 0 : running->second,
                                                        attached, accessOn)
                               : std::string());
    }
    if (table_) {
        table_->setRows(servedApplicationRows(setting));
        table_->setRowDetails(details);
    }
    showOffer();
}

// Fills the field's list of names as well, which showRows leaves alone.
void ServedApplicationsEditor::showChoices() {
    takeRunning();
    if (field_) field_->setItems(choices_);
    showOffer();
}

void ServedApplicationsEditor::takeRunning() {
    // One listing for everything shown: a hung application makes each cost a wait.
    // A name served with a window title pattern only can still be added for every window.
    std::set<std::string> servedByName;
    // Just the plain text entries are gathered, not those in dictionaries, so a name with a title
    // pattern stays among the choices.
    for (const PropertyValue& entry : storedEntries())
        if (const std::string* name = textOf(entry)) servedByName.insert(*name);
    std::set<std::string> choices;
    runningCounts_.clear();
    for (const NSRunningApplication& app : NSWorkspace::sharedWorkspace().runningApplications()) {
        // This program's own window is no application to serve.
        if (app.bundleIdentifier.empty() || app.processIdentifier == getpid()) continue;
        // Counted before the served names are left out, since the states shown for served
        // applications need these counts. Two instances with one identifier make a count of 2 but
        // a single choice.
        ++runningCounts_[app.bundleIdentifier];
        if (!servedByName.count(app.bundleIdentifier)) choices.insert(app.bundleIdentifier);
    }
    // The set hands the names over sorted and without repeats.
    choices_.assign(choices.begin(), choices.end());
}

// Works from attached_, accessOn_, choices_ and runningCounts_ as they stand, so both callers run
// takeRunning first.
void ServedApplicationsEditor::showOffer() {
    size_t served = 0;
    // An attached application is enough to withdraw the offer, even if the listing does not show
    // it yet.
    bool servedRuns = !attached_.empty();
    for (const PropertyValue& entry : storedEntries())
        if (const std::string* name = nameOf(entry)) {
            ++served;
            if (runningCounts_.count(*name)) servedRuns = true;
        }
    // Offered while nothing served runs: the first run, or the served ones closed.
    const std::vector<std::string> offer = servedRuns || !accessOn_ ? std::vector<std::string>{} : choices_;
    if (running_) {
        running_->setRows(offer);
        // One empty detail for each offered row, replacing those of an earlier offer.
        running_->setRowDetails(std::vector<std::string>(offer.size()));
    }
    if (status_) status_->setStringValue(servedStatusLine(attached_, served, offer.size(), accessOn_));
}

bool ServedApplicationsEditor::addServedApplication() {
    if (!field_) return false;
    const std::string name = trimmed(field_->stringValue());
    if (name.empty()) {
        tell("Type or pick the name of an application first.");
        return false;
    }
    if (!append(name)) return false;
    // Cleared only after a successful add; a refused name stays in the field to be corrected.
    field_->setStringValue({});
    return true;
}

bool ServedApplicationsEditor::serveRunningApplication() {
    const int64_t row = running_ ? running_->selectedRow() : -1;
    // The name is taken from the rows on display rather than from choices_, so the index refers to
    // what the user clicked. No selection, or no table, gives -1 and ends in the message.
    const std::vector<std::string> offered = running_ ? running_->rows() : std::vector<std::string>{};
    if (row < 0 || static_cast<size_t>(row) >= offered.size()) {
        tell("Click the application to serve first.");
        return false;
    }
    return append(offered[static_cast<size_t>(row)]);
}

bool ServedApplicationsEditor::append(const std::string& name) {
    // Checked before the list is read or changed, so a refused name leaves the setting as it was.
    if (!NSUserDefaults::canStore(PropertyValue(name))) {
        tell("That name cannot be stored: it is not valid text.");
        return false;
    }
    PropertyArray entries = storedEntries();
    // Compares with plain text entries only. A name present just in a dictionary with a window
    // title pattern can therefore be added again, which then serves all its windows.
    const bool served = std::any_of(entries.begin(), entries.end(), [&](const PropertyValue& entry) {
        const std::string* served = textOf(entry);
        return served && *served == name;
    });
    if (served) {
        tell(name + " is served already.");
        return false;
    }
    entries.emplace_back(name);
    store(std::move(entries));
    return true;
}

bool ServedApplicationsEditor::removeServedApplication() {
    const int64_t row = table_ ? table_->selectedRow() : -1;
    PropertyArray entries = storedEntries();
    // The index is checked against the list just read, which may be shorter than the one the table
    // was filled from. The sign is tested before the cast to an unsigned type.
    if (row < 0 || static_cast<size_t>(row) >= entries.size()) {
        tell("Select the application to remove first.");
        return false;
    }
    entries.erase(entries.begin() + row);
    store(std::move(entries));
    return true;
}

void ServedApplicationsEditor::tell(const std::string& text) {
    if (message_) message_->setStringValue(text);
}

// The setting has to be written before showRows, which reads it back to rebuild rows, states and
// offer. The empty text clears the message of an earlier refusal.
void ServedApplicationsEditor::store(PropertyArray entries) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(PropertyValue(std::move(entries)), kServedApplicationsKey);
    defaults.synchronize();
    tell({});
    // showRows assigns attached_ from this very reference; a vector assigned to itself keeps its
    // contents.
    showRows(attached_, accessOn_);
    // Comes after showRows, whose call of takeRunning has renewed choices_: a name just added is
    // gone from the list, and one just removed is back if it is running.
    if (field_) field_->setItems(choices_);
}

}  // namespace vantorel
