// Which applications the program serves: the setting `servedApplications`,
// read into plain data. An entry is an application's accessibility name, or a
// dictionary {"name": …, "windowTitle": ICU pattern} that serves only the
// windows whose title the pattern matches (a browser showing one web
// application among many tabs).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"

namespace vantorel {

inline constexpr const char* kServedApplicationsKey = "servedApplications";
inline constexpr const char* kServedApplicationNameKey = "name";
inline constexpr const char* kServedApplicationWindowTitleKey = "windowTitle";

// The registered default: the one served application the program was made for.
PropertyValue defaultServedApplications();

class ServedApplications {
public:
    ServedApplications() = default;

    // Reads the stored setting. Entries that cannot serve anything (not a
    // text or dictionary, an empty name, a title pattern that is not a text or
    // does not compile) are skipped with one log line each; a value that is
    // not an array serves nothing and is logged once.
    static ServedApplications fromSetting(const std::optional<PropertyValue>& setting);

    // The distinct names, in the setting's order.
    const std::vector<std::string>& names() const { return names_; }
    bool serves(const std::string& name) const;
    // Whether a window of `name` titled `title` is served: some entry of that
    // name has no title pattern, or its pattern matches anywhere in `title`.
    bool servesWindow(const std::string& name, const std::string& title) const;
    // Whether some window of `name` may be left unserved, so that its title
    // has to be followed.
    bool filtersWindows(const std::string& name) const;

    bool operator==(const ServedApplications&) const = default;

private:
    struct Entry {
        std::string name;
        std::optional<std::string> windowTitle;  // none: every window
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> names_;
};

}  // namespace vantorel
