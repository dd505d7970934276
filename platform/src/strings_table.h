// Localized texts, key -> text, read from an XML (or binary) property-list
// dictionary, one file per language: <dir>/<language>.plist.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class StringsTable {
public:
    // Nothing (with the reason in *error when given) when the file is missing,
    // unreadable or not a dictionary; entries whose value is not a string are
    // skipped.
    static std::optional<StringsTable> load(const std::filesystem::path& file, std::string* error = nullptr);

    // The table for the user's language: LC_ALL, LC_MESSAGES, then LANG, the
    // first one set decides; "de_DE.UTF-8" tries de_DE.plist, then de.plist,
    // then en.plist. Nothing (with the reasons in *error) when none loads.
    static std::optional<StringsTable> loadForLocale(const std::filesystem::path& dir, std::string* error = nullptr);

    // The file names tried for a locale value such as "de_DE.UTF-8@euro", the
    // narrowest first, always ending with the English table.
    static std::vector<std::string> candidateFiles(const std::string& locale);

    std::optional<std::string> find(const std::string& key) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, std::string> entries_;
};

}  // namespace vantorel
