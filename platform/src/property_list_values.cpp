/*
 * Converts between libplist nodes and PropertyValue, and compares, tidies and digests node trees.
 * toValue makes plain values where it can and wraps a copy of the node otherwise; toNode goes the
 * other way and copies a wrapped node back as it is. Texts and keys pass settingTextProblem before
 * they become nodes, so toNode can fail, while toValue has no failure result. Node arguments are
 * borrowed and left unchanged, and a returned PlistPtr belongs to the caller.
 */
#include "property_list_values.h"

#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vantorel {

// The value gets its own copy, so it outlives the tree the node came from. Copies of the Opaque
// share that one node, and the last of them frees it.
PropertyValue::Opaque makeOpaque(plist_t node) {
    return PropertyValue::Opaque{std::shared_ptr<void>(plist_copy(node), [](void* n) { plist_free(n); })};
}

// Arrays must agree item by item, dictionaries regardless of the order of their keys.
bool nodesEqual(plist_t a, plist_t b) {
    if (a == b) return true;
    if (!a || !b) return false;
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b)) return false;
    if (type == PLIST_ARRAY) {
        const uint32_t count = plist_array_get_size(a);
        if (count != plist_array_get_size(b)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!nodesEqual(plist_array_get_item(a, i), plist_array_get_item(b, i))) return false;
        }
        return true;
    }
    if (type == PLIST_DICT) {
        // With equal sizes and no repeated keys, looking up the keys of a in b is enough. For {x,
        // y} against {x, z}, y is not found in b, and a null node equals no other.
        if (plist_dict_get_size(a) != plist_dict_get_size(b)) return false;
        bool same = true;
        forEachDictItem(a, [&](const std::string& key, plist_t value) {
            same = same && nodesEqual(value, plist_dict_get_item(b, key.c_str()));
        });
        return same;
    }
    return plist_compare_node_value(a, b) != 0;
}

// A binary file can give a dictionary one key twice: libplist keeps both and
// finds the first, its XML reader keeps the last, so a rewrite would change
// what the key reads. Only the copy a lookup finds is kept.
bool repeatsAKey(plist_t node) {
    // Each dictionary gets its own set, so the same key at two levels is no repeat. Once one is
    // found, the short circuit skips the remaining comparisons and recursion.
    bool repeats = false;
    if (plist_get_node_type(node) == PLIST_DICT) {
        std::set<std::string> seen;
        forEachDictItem(node, [&](const std::string& key, plist_t value) {
            repeats = repeats || !seen.insert(key).second || repeatsAKey(value);
        });
    } else if (plist_get_node_type(node) == PLIST_ARRAY) {
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count && !repeats; ++i) repeats = repeatsAKey(plist_array_get_item(node, i));
    }
    return repeats;
}

// Builds a new tree from the bottom up, since a repeat may sit at whatever depth; leaves are plain
// copies.
PlistPtr withoutRepeatedKeys(plist_t node) {
    if (plist_get_node_type(node) == PLIST_DICT) {
        PlistPtr dict(plist_new_dict());
        std::set<std::string> seen;
        forEachDictItem(node, [&](const std::string& key, plist_t value) {
            // Setting a key that is already there would replace its value, so the set lets just
            // the first copy through: a=1 followed by a=2 gives a=1. release hands the child to
            // the dictionary, which frees it from then on.
            if (seen.insert(key).second)
                plist_dict_set_item(dict.get(), key.c_str(), withoutRepeatedKeys(value).release());
        });
        return dict;
    }
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        PlistPtr array(plist_new_array());
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            plist_array_append_item(array.get(), withoutRepeatedKeys(plist_array_get_item(node, i)).release());
        return array;
    }
    return PlistPtr(plist_copy(node));
}

namespace {

// Integers that do not fit int64_t (written as unsigned by another tool) are
// kept opaque so that reading and storing them back changes nothing.
bool isPlainInteger(plist_t node, uint64_t& value) {
    // The 64 bits alone cannot tell -1 from 18446744073709551615. Comparing the node with a fresh
    // one made from the same bits decides whether it is plain; value is filled in either way.
    plist_get_uint_val(node, &value);
    PlistPtr fresh(plist_new_uint(value));
    return plist_compare_node_value(node, fresh.get()) != 0;
}

}  // namespace

PropertyValue toValue(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The length is passed on so that the text is not cut at a NUL, and a null pointer
            // becomes an empty string.
            return PropertyValue(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PropertyValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            if (isPlainInteger(node, u)) return PropertyValue(static_cast<int64_t>(u));
            // Leaves the switch for the opaque copy at the end, where the cast to int64_t would
            // have changed the number.
            break;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PropertyValue(d);
        }
        case PLIST_ARRAY: {
            PropertyArray array;
            const uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (uint32_t i = 0; i < count; ++i) array.push_back(toValue(plist_array_get_item(node, i)));
            return PropertyValue(std::move(array));
        }
        case PLIST_DICT: {
            PropertyDictionary dict;
            // A later copy of a key overwrites an earlier one, the opposite of what a lookup in
            // the node finds. A tree that may repeat keys has to go through withoutRepeatedKeys
            // first.
            forEachDictItem(node, [&](const std::string& key, plist_t value) { dict[key] = toValue(value); });
            return PropertyValue(std::move(dict));
        }
        default:
            break;
    }
    // Data, dates, UIDs and integers too wide for int64_t end here, carried whole so that toNode
    // can give them back.
    PropertyValue opaque;
    opaque.data = makeOpaque(node);
    return opaque;
}

// libplist strings are NUL-terminated and written to a file declared UTF-8, so
// a NUL or an ill-formed sequence could not come back as it was stored.
const char* textProblem(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == 0) return "text contains a NUL character";
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t cp = 0;
        // C0 and C1 are refused because they could only spell characters below 0x80 in two bytes,
        // and bytes from F5 up would lie beyond U+10FFFF. The mask keeps the payload bits of the
        // lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return "text is not valid UTF-8";
        }
        for (size_t k = 1; k <= extra; ++k) {
            // The bound comes first, so a sequence cut off by the end of the text is refused
            // without reading past it.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return "text is not valid UTF-8";
            // Each byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, the euro sign.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Two-byte forms need no check here, as C2 already starts at 0x80. E0 80 80 is caught as
        // overlong, F4 90 80 80 as too large, and ED A0 80 as the surrogate D800.
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "text is not valid UTF-8";
        i += extra + 1;
    }
    return nullptr;
}

// Finds characters that are valid UTF-8 but not allowed in XML 1.0, which takes only tab, line
// feed and carriage return from below 0x20. Going byte by byte works because the bytes of a longer
// sequence are all 0x80 or above, and EF occurs only as a lead byte.
bool xmlCannotCarry(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = s[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (c == 0xEF && i + 2 < text.size() && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) return true;
    }
    return false;
}

const char* settingTextProblem(const std::string& text) {
    // The UTF-8 check goes first, since xmlCannotCarry relies on well-formed text.
    if (const char* why = textProblem(text)) return why;
    if (xmlCannotCarry(text)) return "text holds a control character (or U+FFFE, U+FFFF) that the file cannot carry";
    return nullptr;
}

namespace {

constexpr uint64_t kDigestPrime = 1099511628211ULL;

// Takes the running digest and returns the next one, so calls can be chained. Multiplying after
// each byte makes the order of the bytes count.
uint64_t digestBytes(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * kDigestPrime;
    return h;
}

// Digests the bytes of the object as they lie in memory, so T must be a type without padding, and
// equal values must have equal bytes.
template <typename T>
uint64_t digestValue(uint64_t h, const T& v) {
    return digestBytes(h, &v, sizeof v);
}

// Texts hashed whole: a long history is digested on every save.
uint64_t digestText(uint64_t h, const char* text, uint64_t length) {
    // std::hash promises the same result only within one run of the program, so digests are for
    // comparing in memory, not for storing.
    return digestValue(h, static_cast<uint64_t>(std::hash<std::string_view>{}(std::string_view(text ? text : "", text ? length : 0))));
}

}  // namespace

// Walks the tree recursively and gives a null node the bare starting value. Differing digests show
// a change; equal ones make sameness very likely but do not prove it, which nodesEqual can.
uint64_t nodeDigest(plist_t node) {
    uint64_t h = 14695981039346656037ULL;
    if (!node) return h;
    const plist_type type = plist_get_node_type(node);
    // The type goes in first, so that an empty array and an empty dictionary start from different
    // states.
    h = digestValue(h, static_cast<int>(type));
    switch (type) {
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return digestText(digestValue(h, length), text, length);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            return digestText(digestValue(h, length), data, length);
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return digestValue(h, b);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return digestValue(h, u);
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            // 0.0 and -0.0 compare equal but differ in their bytes, so both are digested as 0.0.
            return digestValue(h, d == 0 ? 0.0 : d);
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return digestValue(h, sec);  // the XML keeps whole seconds
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return digestValue(h, uid);
        }
        case PLIST_ARRAY: {
            const uint32_t count = plist_array_get_size(node);
            h = digestValue(h, count);
            // Chained rather than summed, so [1, 2] and [2, 1] differ.
            for (uint32_t i = 0; i < count; ++i) h = digestValue(h, nodeDigest(plist_array_get_item(node, i)));
            return h;
        }
        case PLIST_DICT: {
            // Summed, so that the order of the keys does not count.
            uint64_t sum = 0;
            forEachDictItem(node, [&](const std::string& key, plist_t value) {
                // Key and value are digested together before the sum, so {a: 1, b: 2} and {a: 2,
                // b: 1} differ. Each pair starts from the same h, and unsigned overflow simply
                // wraps.
                sum += digestValue(digestBytes(h, key.data(), key.size()), nodeDigest(value)) * kDigestPrime;
            });
            return digestValue(h, sum);
        }
        default:
            return h;
    }
}

// The node for `value`, or null with the reason in `problem`.
PlistPtr toNode(const PropertyValue& value, std::string& problem) {
    // Recurses through arrays and dictionaries. On the first failure the null travels up, and the
    // PlistPtrs on the way free what was built so far.
    return std::visit(
        [&](const auto& v) -> PlistPtr {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // Checked before c_str() is used, because plist_new_string would stop at a NUL.
                if (const char* why = settingTextProblem(v)) {
                    problem = why;
                    return nullptr;
                }
                return PlistPtr(plist_new_string(v.c_str()));
            } else if constexpr (std::is_same_v<T, bool>) {
                return PlistPtr(plist_new_bool(v ? 1 : 0));
            } else if constexpr (std::is_same_v<T, int64_t>) {
                // libplist keeps every integer as 64 bits and writes them signed.
                return PlistPtr(plist_new_uint(static_cast<uint64_t>(v)));
            } else if constexpr (std::is_same_v<T, double>) {
                return PlistPtr(plist_new_real(v));
            } else if constexpr (std::is_same_v<T, PropertyArray>) {
                PlistPtr array(plist_new_array());
                for (const auto& item : v) {
                    PlistPtr child = toNode(item, problem);
                    if (!child) return nullptr;
                    // The array owns the child from here; without release both would free it.
                    plist_array_append_item(array.get(), child.release());
                }
                return array;
            } else if constexpr (std::is_same_v<T, PropertyDictionary>) {
                PlistPtr dict(plist_new_dict());
                for (const auto& [key, item] : v) {
                    if (const char* why = settingTextProblem(key)) {
                        // The prefix tells a bad key from a bad value, as in "key: text contains a
                        // NUL character".
                        problem = std::string("key: ") + why;
                        return nullptr;
                    }
                    PlistPtr child = toNode(item, problem);
                    if (!child) return nullptr;
                    plist_dict_set_item(dict.get(), key.c_str(), child.release());
                }
                return dict;
            } else {
                if (!v.node) {
                    problem = "empty value";
                    return nullptr;
                }
                // A copy, because the new tree and the Opaque each free their own node.
                return PlistPtr(plist_copy(v.node.get()));
            }
        },
        value.data);
}

// Reads back the integers that toValue kept opaque: 9223372036854775808 is returned as it is,
// where int64_t would make it negative. An Opaque that is empty or of another type gives nullopt.
std::optional<uint64_t> opaqueUnsigned(const PropertyValue::Opaque& opaque) {
    if (!opaque.node || plist_get_node_type(opaque.node.get()) != PLIST_UINT) return std::nullopt;
    uint64_t u = 0;
    plist_get_uint_val(opaque.node.get(), &u);
    return u;
}

}  // namespace vantorel
