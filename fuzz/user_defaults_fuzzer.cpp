// The settings store over a fuzzed property list, XML or binary: the bytes are
// the store's file. A file the store cannot use must be moved aside whole; a
// file it uses is left as it is, its typed reads never throw and agree with
// the stored value, the history loads from it, and after a rewrite (a search
// recorded, the history saved, one setting changed) every value that was
// readable reads back the same from a fresh store.
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/history_list.h"
#include "fuzz/fuzz_check.h"
#include "platform/memory/memory_desktop.h"
#include "platform/user_defaults.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProbeKey = "vantorelFuzzProbe";
const char* const kKnownKeys[] = {kHistoryTextArrayKey, "maxHistoryNum",        "showMenuText",
                                  "HideDockIcon",       "ShowSettingsOnLaunch", "LaunchAutomaticallyOnLogin"};
// Enough to see every kind of value; a top-level dictionary of thousands of
// keys would only slow the run down.
constexpr size_t kMaxKeys = 48;

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// libplist's XML writer keeps dates to the whole second (a loss the store
// documents), and has no text for a date far outside 32-bit seconds or NaN
// (it comes back as the reference date; libplist reports such a date as
// INT32_MIN seconds). Anything else must come back exactly.
bool sameOpaque(const PropertyValue::Opaque& a, const PropertyValue::Opaque& b) {
    plist_t x = a.node.get();
    plist_t y = b.node.get();
    if (x && y && plist_get_node_type(x) == PLIST_DATE && plist_get_node_type(y) == PLIST_DATE) {
        int32_t xs = 0, xu = 0, ys = 0, yu = 0;
        plist_get_date_val(x, &xs, &xu);
        plist_get_date_val(y, &ys, &yu);
        if (xs == std::numeric_limits<int32_t>::min()) return true;
        const double d = (static_cast<double>(xs) + xu / 1e6) - (static_cast<double>(ys) + yu / 1e6);
        return std::fabs(d) < 1.0;
    }
    PropertyValue first, second;
    first.data = a;
    second.data = b;
    return first == second;
}

// For the report when a value changed.
std::string describe(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                std::string out = "\"";
                for (unsigned char c : v) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
                    out += buffer;
                }
                return out + "\"";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", v);
                return buffer;
            } else if constexpr (std::is_same_v<T, PropertyArray>) {
                std::string out = "[";
                for (const auto& item : v) out += describe(item) + ",";
                return out + "]";
            } else if constexpr (std::is_same_v<T, PropertyDictionary>) {
                std::string out = "{";
                for (const auto& [key, item] : v) out += key + ":" + describe(item) + ",";
                return out + "}";
            } else {
                return v.node ? "<opaque type " + std::to_string(plist_get_node_type(v.node.get())) + ">" : "<none>";
            }
        },
        value.data);
}

std::string describe(const std::optional<PropertyValue>& value) { return value ? describe(*value) : "nothing"; }

bool same(const PropertyValue& a, const PropertyValue& b);

bool same(const std::optional<PropertyValue>& a, const std::optional<PropertyValue>& b) {
    if (!a || !b) return !a && !b;
    return same(*a, *b);
}

// XML has no UIDs: libplist writes one as {CF$UID: n}, which reads back as
// that dictionary, the number intact.
bool uidWrittenAsXml(const PropertyValue& a, const PropertyValue& b) {
    const auto* opaque = std::get_if<PropertyValue::Opaque>(&a.data);
    const auto* dict = std::get_if<PropertyDictionary>(&b.data);
    if (!opaque || !opaque->node || plist_get_node_type(opaque->node.get()) != PLIST_UID || !dict ||
        dict->size() != 1 || dict->begin()->first != "CF$UID")
        return false;
    uint64_t uid = 0;
    plist_get_uid_val(opaque->node.get(), &uid);
    const auto* n = std::get_if<int64_t>(&dict->begin()->second.data);
    return n && static_cast<uint64_t>(*n) == uid;
}

// A binary file's 128-bit integer that fits 64 bits is kept opaque as read,
// then written as the decimal it is and read back as a plain integer.
bool wideIntegerNarrowed(const PropertyValue& a, const PropertyValue& b) {
    const auto* opaque = std::get_if<PropertyValue::Opaque>(&a.data);
    const auto* n = std::get_if<int64_t>(&b.data);
    if (!opaque || !opaque->node || plist_get_node_type(opaque->node.get()) != PLIST_UINT || !n) return false;
    uint64_t u = 0;
    plist_get_uint_val(opaque->node.get(), &u);
    return static_cast<uint64_t>(*n) == u;
}

bool same(const PropertyValue& a, const PropertyValue& b) {
    if (uidWrittenAsXml(a, b) || wideIntegerNarrowed(a, b)) return true;
    if (a.data.index() != b.data.index()) return false;
    if (const auto* x = std::get_if<double>(&a.data)) {
        const double y = std::get<double>(b.data);
        return *x == y || (std::isnan(*x) && std::isnan(y));
    }
    if (const auto* x = std::get_if<PropertyArray>(&a.data)) {
        const auto& y = std::get<PropertyArray>(b.data);
        if (x->size() != y.size()) return false;
        for (size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i], y[i])) return false;
        return true;
    }
    if (const auto* x = std::get_if<PropertyDictionary>(&a.data)) {
        const auto& y = std::get<PropertyDictionary>(b.data);
        if (x->size() != y.size()) return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    if (const auto* x = std::get_if<PropertyValue::Opaque>(&a.data))
        return sameOpaque(*x, std::get<PropertyValue::Opaque>(b.data));
    return a == b;
}

struct Reads {
    std::optional<PropertyValue> object;
    int64_t integer = 0;
    bool boolean = false;
    std::optional<std::string> text;
    std::optional<PropertyArray> array;
};

Reads readKey(const NSUserDefaults& defaults, const std::string& key) {
    Reads r;
    try {
        r.object = defaults.objectForKey(key);
        r.integer = defaults.integerForKey(key);
        r.boolean = defaults.boolForKey(key);
        r.text = defaults.stringForKey(key);
        r.array = defaults.arrayForKey(key);
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, "a read of \"%s\" threw: %s", key.c_str(), e.what());
    } catch (...) {
        FUZZ_CHECK(false, "a read of \"%s\" threw", key.c_str());
    }
    return r;
}

bool sameReads(const Reads& a, const Reads& b) {
    const bool arrays =
        (!a.array && !b.array) || (a.array && b.array && same(PropertyValue(*a.array), PropertyValue(*b.array)));
    // libplist's XML drops the sign of a zero (a loss the store documents) and
    // of a NaN: the same reals, yet "-0" and "0", "-nan" and "nan" as texts.
    const auto* x = a.object ? std::get_if<double>(&a.object->data) : nullptr;
    const auto* y = b.object ? std::get_if<double>(&b.object->data) : nullptr;
    const bool signLost = x && y && ((*x == 0 && *y == 0) || (std::isnan(*x) && std::isnan(*y)));
    return same(a.object, b.object) && a.integer == b.integer && a.boolean == b.boolean &&
           (a.text == b.text || signLost) && arrays;
}

// The typed reads follow the value they convert.
void checkConsistent(const std::string& key, const Reads& r) {
    const char* k = key.c_str();
    if (!r.object) {
        FUZZ_CHECK(r.integer == 0 && !r.boolean && !r.text && !r.array, "\"%s\": no value, yet a typed read gives one",
                   k);
        return;
    }
    const auto& data = r.object->data;
    if (const auto* s = std::get_if<std::string>(&data)) {
        FUZZ_CHECK(r.text == *s, "\"%s\": stringForKey differs from the stored text", k);
    } else if (const auto* i = std::get_if<int64_t>(&data)) {
        FUZZ_CHECK(r.integer == *i && r.boolean == (*i != 0) && r.text == std::to_string(*i),
                   "\"%s\": typed reads disagree with the integer %lld", k, static_cast<long long>(*i));
    } else if (const auto* b = std::get_if<bool>(&data)) {
        FUZZ_CHECK(r.integer == (*b ? 1 : 0) && r.boolean == *b && r.text == std::string(*b ? "1" : "0"),
                   "\"%s\": typed reads disagree with the boolean", k);
    } else if (const auto* d = std::get_if<double>(&data)) {
        FUZZ_CHECK(r.boolean == (*d != 0) && r.text.has_value(), "\"%s\": typed reads disagree with the real %g", k,
                   *d);
    }
    FUZZ_CHECK(r.array.has_value() == std::holds_alternative<PropertyArray>(data),
               "\"%s\": arrayForKey gives an array exactly for an array", k);
    if (r.array) FUZZ_CHECK(same(PropertyValue(*r.array), *r.object), "\"%s\": arrayForKey differs", k);
}

// The keys at the top of a file the store accepted, as libplist reads them.
std::vector<std::string> keysOf(const std::string& bytes) {
    std::vector<std::string> keys(std::begin(kKnownKeys), std::end(kKnownKeys));
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return keys;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(root, &iter);
        while (keys.size() < kMaxKeys) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            if (key) keys.emplace_back(key);
            std::free(key);
        }
        std::free(iter);
    }
    plist_free(root);
    return keys;
}

std::vector<fs::path> setAside(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) found.push_back(entry.path());
    return found;
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantorel;
    const fs::path dir = fuzz::scratchDir() / "store";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "settings.plist";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary) << bytes;

    // Logging needs a platform; the in-memory one keeps the lines per input.
    memory::MemoryDesktop desktop(fuzz::scratchDir() / "unused.plist");

    std::vector<std::string> keys;
    std::vector<Reads> before;
    HistoryList history;
    {
        NSUserDefaults defaults(file);
        if (!fs::exists(file)) {
            const auto aside = setAside(dir);
            FUZZ_CHECK(aside.size() == 1, "an unusable file was not moved aside exactly once");
            FUZZ_CHECK(readBytes(aside.front()) == bytes, "the file moved aside is not the file that was there");
            FUZZ_CHECK(desktop.logLines().size() == 1, "%zu lines logged for one unusable file",
                       desktop.logLines().size());
            return 0;
        }
        FUZZ_CHECK(readBytes(file) == bytes && setAside(dir).empty(), "reading the store changed its file");

        keys = keysOf(bytes);
        for (const auto& key : keys) {
            before.push_back(readKey(defaults, key));
            checkConsistent(key, before.back());
        }

        history.load(defaults.objectForKey(kHistoryTextArrayKey), 30);
        std::vector<std::string> texts;
        if (const auto& stored = before.front().object)
            if (const auto* array = std::get_if<PropertyArray>(&stored->data))
                for (const auto& item : *array)
                    if (const auto* text = std::get_if<std::string>(&item.data)) texts.push_back(*text);
        // Texts the store would refuse to save again are left out.
        std::erase_if(texts, [](const std::string& t) { return !NSUserDefaults::canStore(PropertyValue(t)); });
        FUZZ_CHECK(history.entries() == texts, "the history is not the stored texts in order");

        // What the program does: a search recorded, the history saved, one
        // setting edited.
        history.add("vantorel fuzz search", 30, "");
        defaults.setObject(PropertyValue(history.toPropertyArray()), kHistoryTextArrayKey);
        defaults.setInteger(defaults.integerForKey(kProbeKey) == 1 ? 2 : 1, kProbeKey);
        FUZZ_CHECK(defaults.synchronize(), "saving failed: %s",
                   desktop.logLines().empty() ? "" : desktop.logLines().back().c_str());
        FUZZ_CHECK(desktop.logLines().empty(), "a usable file logged: %s", desktop.logLines().front().c_str());
    }

    NSUserDefaults reread(file);
    FUZZ_CHECK(fs::exists(file) && setAside(dir).empty(), "the file the store wrote is unusable to the store: %s",
               desktop.logLines().empty() ? "" : desktop.logLines().back().c_str());
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        if (key == kProbeKey) continue;
        const Reads after = readKey(reread, key);
        if (key == kHistoryTextArrayKey) {
            HistoryList again;
            again.load(after.object, 30);
            FUZZ_CHECK(again.entries() == history.entries(), "the saved history reads back otherwise");
            continue;
        }
        FUZZ_CHECK(sameReads(before[i], after), "\"%s\" was %s, reads back as %s after a rewrite", key.c_str(),
                   describe(before[i].object).c_str(), describe(after.object).c_str());
    }
    return 0;
}
