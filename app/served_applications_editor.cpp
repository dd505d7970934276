#include "app/served_applications_editor.h"

#include <algorithm>
#include <set>

#include "app/served_applications.h"
#include "platform/workspace.h"

namespace vantorel {

namespace {

const std::string* textOf(const PropertyValue& value) { return std::get_if<std::string>(&value.data); }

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

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> servedApplicationRows(const std::optional<PropertyValue>& setting) {
    std::vector<std::string> rows;
    const auto* entries = setting ? std::get_if<PropertyArray>(&setting->data) : nullptr;
    if (!entries) return rows;
    for (const PropertyValue& entry : *entries) rows.push_back(rowOf(entry));
    return rows;
}

void ServedApplicationsEditor::showRows() {
    if (table_)
        table_->setRows(servedApplicationRows(NSUserDefaults::standardUserDefaults().objectForKey(kServedApplicationsKey)));
}

void ServedApplicationsEditor::showChoices() {
    if (!field_) return;
    // A name served with a window title pattern only can still be added for every window.
    std::set<std::string> servedByName;
    for (const PropertyValue& entry : storedEntries())
        if (const std::string* name = textOf(entry)) servedByName.insert(*name);
    std::set<std::string> running;
    for (const NSRunningApplication& app : NSWorkspace::sharedWorkspace().runningApplications())
        if (!app.bundleIdentifier.empty() && !servedByName.count(app.bundleIdentifier))
            running.insert(app.bundleIdentifier);
    field_->setItems(std::vector<std::string>(running.begin(), running.end()));
}

bool ServedApplicationsEditor::addServedApplication() {
    if (!field_) return false;
    const std::string name = trimmed(field_->stringValue());
    if (name.empty()) {
        tell("Type or pick the name of an application first.");
        return false;
    }
    if (!NSUserDefaults::canStore(PropertyValue(name))) {
        tell("That name cannot be stored: it is not valid text.");
        return false;
    }
    PropertyArray entries = storedEntries();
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
    field_->setStringValue({});
    return true;
}

bool ServedApplicationsEditor::removeServedApplication() {
    const int64_t row = table_ ? table_->selectedRow() : -1;
    PropertyArray entries = storedEntries();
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

void ServedApplicationsEditor::store(PropertyArray entries) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(PropertyValue(std::move(entries)), kServedApplicationsKey);
    defaults.synchronize();
    tell({});
    showRows();
    showChoices();
}

}  // namespace vantorel
