#include "property_list_values.h"

#include <cstring>
#include <set>
#include <type_traits>
#include <variant>

namespace vantorel {

PropertyValue::Opaque makeOpaque(plist_t node) {
    return PropertyValue::Opaque{std::shared_ptr<void>(plist_copy(node), [](void* n) { plist_free(n); })};
}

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

PlistPtr withoutRepeatedKeys(plist_t node) {
    if (plist_get_node_type(node) == PLIST_DICT) {
        PlistPtr dict(plist_new_dict());
        std::set<std::string> seen;
        forEachDictItem(node, [&](const std::string& key, plist_t value) {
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
            forEachDictItem(node, [&](const std::string& key, plist_t value) { dict[key] = toValue(value); });
            return PropertyValue(std::move(dict));
        }
        default:
            break;
    }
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
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return "text is not valid UTF-8";
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "text is not valid UTF-8";
        i += extra + 1;
    }
    return nullptr;
}

// The node for `value`, or null with the reason in `problem`.
PlistPtr toNode(const PropertyValue& value, std::string& problem) {
    return std::visit(
        [&](const auto& v) -> PlistPtr {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (const char* why = textProblem(v)) {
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
                    plist_array_append_item(array.get(), child.release());
                }
                return array;
            } else if constexpr (std::is_same_v<T, PropertyDictionary>) {
                PlistPtr dict(plist_new_dict());
                for (const auto& [key, item] : v) {
                    if (const char* why = textProblem(key)) {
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
                return PlistPtr(plist_copy(v.node.get()));
            }
        },
        value.data);
}

std::optional<uint64_t> opaqueUnsigned(const PropertyValue::Opaque& opaque) {
    if (!opaque.node || plist_get_node_type(opaque.node.get()) != PLIST_UINT) return std::nullopt;
    uint64_t u = 0;
    plist_get_uint_val(opaque.node.get(), &u);
    return u;
}

}  // namespace vantorel
