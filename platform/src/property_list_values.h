// The settings store's values as libplist nodes: each way between a
// PropertyValue and a node, what a node can hold that a value cannot, and
// the checks that keep a stored file readable as it was written.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/user_defaults.h"
#include "plist_file.h"

namespace vantorel {

// A node a value cannot express (a date, data, a large unsigned integer),
// kept as a copy so that storing it back writes it unchanged.
PropertyValue::Opaque makeOpaque(plist_t node);

// Equal type and value, containers compared member by member.
bool nodesEqual(plist_t a, plist_t b);

// Whether a dictionary anywhere below `node` holds one key twice, and a
// copy of `node` with only the copy of each key that a lookup finds.
bool repeatsAKey(plist_t node);
PlistPtr withoutRepeatedKeys(plist_t node);

PropertyValue toValue(plist_t node);
// The node for `value`, or null with the reason in `problem`.
PlistPtr toNode(const PropertyValue& value, std::string& problem);

// Why `text` could not be stored as it is, or null when it can.
const char* textProblem(const std::string& text);
// Whether valid UTF-8 `text` holds a character an XML document cannot carry:
// a control character other than tab, line feed and carriage return, or
// U+FFFE or U+FFFF. libplist would write it raw, and other readers would
// refuse the whole file.
bool xmlCannotCarry(const std::string& text);
// textProblem, or the reason when xmlCannotCarry: what a text setting (or
// any key) must pass.
const char* settingTextProblem(const std::string& text);

// A digest of a value: equal values give equal digests (a dictionary's
// order does not count). What the file held is told from what it holds now
// by these, not by copies.
uint64_t nodeDigest(plist_t node);

// The unsigned integer an opaque value holds, if that is what it is.
std::optional<uint64_t> opaqueUnsigned(const PropertyValue::Opaque& opaque);

template <typename Visit>
void forEachDictItem(plist_t dict, Visit visit) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        if (key) visit(std::string(key), value);
        std::free(key);
    }
    std::free(iter);
}

}  // namespace vantorel
