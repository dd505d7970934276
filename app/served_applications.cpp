/*
 * Turns the stored setting into a list of checked entries and answers from it which applications
 * and windows are served. fromSetting does all the checking and logging, so the queries can take
 * each entry as having a name and, if it has a title pattern, one that compiles. Entries keep
 * every name and pattern pair, while a second list holds each name once. A window is served as
 * soon as one entry of its application accepts it.
 */
#include "app/served_applications.h"

#include <algorithm>

#include "app/regex_match.h"
#include "platform/system_log.h"

namespace vantorel {

namespace {

constexpr const char* kDefaultServedApplication = "com.evernote.Evernote";

const std::string* textOf(const PropertyValue& value) { return std::get_if<std::string>(&value.data); }

}  // namespace

PropertyValue defaultServedApplications() { return PropertyValue(PropertyArray{PropertyValue(kDefaultServedApplication)}); }

ServedApplications ServedApplications::fromSetting(const std::optional<PropertyValue>& setting) {
    ServedApplications served;
    // A missing setting serves nothing here and is not logged; the default does not come in at
    // this point.
    if (!setting) return served;
    const auto* entries = std::get_if<PropertyArray>(&setting->data);
    if (!entries) {
        NSLog("%s is not a list; no application is served", kServedApplicationsKey);
        return served;
    }
    for (size_t i = 0; i < entries->size(); ++i) {
        const PropertyValue& item = (*entries)[i];
        Entry entry;
        const char* problem = nullptr;
        if (const std::string* name = textOf(item)) {
            entry.name = *name;
        } else if (const auto* dict = std::get_if<PropertyDictionary>(&item.data)) {
            // The first problem found is the one reported, so the title is looked at only once the
            // name has proved to be a text. An empty title pattern is refused too, since
            // regexCompiles rejects it.
            auto name = dict->find(kServedApplicationNameKey);
            auto title = dict->find(kServedApplicationWindowTitleKey);
            if (name == dict->end() || !textOf(name->second)) problem = "it has no name";
            else entry.name = *textOf(name->second);
            if (!problem && title != dict->end()) {
                if (!textOf(title->second)) problem = "its window title pattern is not a text";
                else if (!regexCompiles(*textOf(title->second))) problem = "its window title pattern does not compile";
                else entry.windowTitle = *textOf(title->second);
            }
        } else {
            problem = "it is neither a name nor a dictionary";
        }
        if (!problem && entry.name.empty()) problem = "its name is empty";
        if (problem) {
            // Entries are numbered from 1 in the log: the first one, i = 0, is "entry 1".
            NSLog("%s: entry %zu ignored: %s", kServedApplicationsKey, i + 1, problem);
            continue;
        }
        // Only the names are kept distinct. Two entries of one name with different title patterns
        // must both stay in entries_, as either may accept a window.
        if (std::find(served.names_.begin(), served.names_.end(), entry.name) == served.names_.end())
            served.names_.push_back(entry.name);
        served.entries_.push_back(std::move(entry));
    }
    return served;
}

bool ServedApplications::serves(const std::string& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool ServedApplications::servesWindow(const std::string& name, const std::string& title) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.name == name && (!e.windowTitle || regexMatches(*e.windowTitle, title));
    });
}

// One entry without a pattern already serves every window, so a name listed both plain and with a
// pattern gives false. The serves check is needed because none_of is also true for a name that has
// no entry.
bool ServedApplications::filtersWindows(const std::string& name) const {
    return serves(name) && std::none_of(entries_.begin(), entries_.end(),
                                        [&](const Entry& e) { return e.name == name && !e.windowTitle; });
}

}  // namespace vantorel
