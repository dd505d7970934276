/*
 * Finds and reads the text table for the user's language. The locale from the environment becomes
 * a list of file names, narrowest first, and the first file that loads as a dictionary is used
 * whole; tables are not merged, so a key it lacks is not looked up in a broader one. Reasons for
 * failure are gathered along the way and reported only if no file loads.
 */
#include "strings_table.h"
#include "plist_file.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vantorel {

namespace {

// Far above any real table; keeps a stray huge file from being slurped whole.
constexpr size_t kMaxTableBytes = 16 * 1024 * 1024;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}


// A locale value reaches a file name; anything but a plain tag is ignored so
// that LANG=../../x cannot point outside the folder.
bool isPlainTag(const std::string& tag) {
    if (tag.empty()) return false;
    for (const char c : tag) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<StringsTable> StringsTable::load(const std::filesystem::path& file, std::string* error) {
    std::string contents;
    std::string failure;
    if (readSmallFile(file, kMaxTableBytes, contents, failure) != FileRead::ok) {
        // When the read gives no reason, the message falls back to the system's text for a file
        // that does not exist.
        if (failure.empty()) failure = std::strerror(ENOENT);
        setError(error, "cannot read " + file.string() + ": " + failure);
        return std::nullopt;
    }
    PlistPtr root = parsePlist(contents);
    if (!root) {
        setError(error, file.string() + " is not a property list");
        return std::nullopt;
    }
    if (plist_get_node_type(root.get()) != PLIST_DICT) {
        setError(error, file.string() + " does not hold a dictionary");
        return std::nullopt;
    }

    StringsTable table;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &value);
        // A null value marks the end of the dictionary. The key is allocated for each step, so it
        // is freed on this path too.
        if (!value) {
            std::free(key);
            break;
        }
        if (key && plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            // The pointer belongs to the node, so the text is copied while root is still alive.
            const char* text = plist_get_string_ptr(value, &length);
            table.entries_[key] = std::string(text ? text : "", text ? length : 0);
        }
        std::free(key);
    }
    std::free(iter);
    return table;
}

std::vector<std::string> StringsTable::candidateFiles(const std::string& locale) {
    std::vector<std::string> names;
    // language[_territory][.codeset][@modifier]; only the language part names a file.
    std::string tag = locale.substr(0, locale.find_first_of(".@"));
    // An empty, "C" or "POSIX" locale, or one with other characters, adds no name and leaves just
    // the English table.
    if (tag != "C" && tag != "POSIX" && isPlainTag(tag)) {
        for (;;) {
            names.push_back(tag + ".plist");
            const size_t cut = tag.rfind('_');
            // A leading underscore ends the loop, as cutting there would leave an empty tag and
            // the name ".plist".
            if (cut == std::string::npos || cut == 0) break;
            tag.resize(cut);
        }
    }
    const std::string fallback = "en.plist";
    // "en_GB" has already given en.plist by shortening, so it is not tried twice.
    bool hasFallback = false;
    for (const auto& name : names) hasFallback = hasFallback || name == fallback;
    if (!hasFallback) names.push_back(fallback);
    return names;
}

std::optional<StringsTable> StringsTable::loadForLocale(const std::filesystem::path& dir, std::string* error) {
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as unset, and the next one is asked.
        if (value && *value) {
            locale = value;
            break;
        }
    }
    std::string reasons;
    for (const auto& name : candidateFiles(locale)) {
        std::string reason;
        if (auto table = load(dir / name, &reason)) return table;
        if (!reasons.empty()) reasons += "; ";
        reasons += reason;
    }
    setError(error, reasons);
    return std::nullopt;
}

std::optional<std::string> StringsTable::find(const std::string& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vantorel
