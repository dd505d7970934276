// The settings store: what is stored comes back exactly, fallbacks never reach
// the disk, and no failure loses the file that is already there.
#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

#include "test_support.h"

namespace vantorel {

// Readable failure messages; the default printer would dump raw bytes.
static void PrintTo(const PropertyValue& value, std::ostream* os) {
    // The visitor is called with the alternative the value holds, and arrays and dictionaries call
    // PrintTo again for their items, so nesting of any depth prints. It has to stay in the
    // namespace of PropertyValue, since googletest finds it by argument-dependent lookup when an
    // expectation fails.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The exact type is compared, so a bool prints as true or false and not as a number.
            // Branches that do not match are discarded for that type, which is why the last one
            // may use v.node although strings and numbers have no such member.
            if constexpr (std::is_same_v<T, std::string>) {
                *os << ::testing::PrintToString(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                *os << (v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
                *os << v;
            } else if constexpr (std::is_same_v<T, PropertyArray>) {
                *os << "[";
                // Each item is followed by a comma, the last one too: an array of "a" and 1 prints
                // as ["a",1,].
                for (const auto& item : v) {
                    PrintTo(item, os);
                    *os << ",";
                }
                *os << "]";
            } else if constexpr (std::is_same_v<T, PropertyDictionary>) {
                *os << "{";
                // Keys print without quotes and strings with them, so {"x": "1"} shows as {x:"1",}
                // and can be told from the number 1.
                for (const auto& [key, item] : v) {
                    *os << key << ":";
                    PrintTo(item, os);
                    *os << ",";
                }
                *os << "}";
            } else {
                *os << (v.node ? "<opaque>" : "<nothing>");
            }
        },
        value.data);
}

namespace {

namespace fs = std::filesystem;
using testing::DesktopTest;

// Reads in binary, so line ends and NULs count in comparisons. A file that cannot be opened gives
// an empty string, the same as an empty file; a test that cares about the difference has to check
// that the file exists.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates and fills the file in place, so an existing file keeps its inode and mode. The stream
// is closed on return, and a store built on the next line sees the full text. Errors are not
// reported here.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Directory order is unspecified, so the names are sorted to be comparable with a literal list.
// Folders and links are listed by name like files, and nothing is entered.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a symbolic link is described itself and not what it leads to. If the path is
// missing the expectation fails, but the test goes on with a zeroed result.
struct stat statOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st;
}

// The body is the top-level element, normally a <dict>; the damaged-file cases pass other elements
// to get a well-formed list of the wrong shape.
std::string xmlDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// The control characters an XML document can carry as they are.
std::string xmlControlCharacters() { return "\t\n\r\x7f\xc2\x80\xc2\x9f"; }

// Base members are built first, so `dir` and the in-memory desktop exist before the paths below
// are formed. The stores a test makes report into that desktop's log, which is how tests count
// messages.
class UserDefaultsTest : public DesktopTest {
protected:
    // A folder of its own, apart from the desktop's defaults.plist one level up, so that a listing
    // of it shows just what the store under test has left there.
    fs::path folder = dir / "config";
    // The path alone: no file is made here, and each test decides what is at this path before it
    // builds a store.
    fs::path file = folder / "settings.plist";

    void SetUp() override { fs::create_directories(folder); }

    size_t logCount() const { return desktop.logLines().size(); }
    // back() on an empty log would be undefined, so an empty log gives an empty string. That lets
    // failure messages stream it without a check.
    std::string lastLog() const { return desktop.logLines().empty() ? std::string() : desktop.logLines().back(); }
};

// ---------------------------------------------------------------- round trip

struct Entry {
    // A C string ends at its first NUL, so a key with a NUL inside cannot be put in this table;
    // tests pass such keys as a std::string with an explicit length.
    const char* key;
    PropertyValue value;
};

// Each entry is a value that a text format could easily change: carriage returns that XML readers
// turn into newlines, white space at the ends, characters outside the basic plane, both ends of
// int64_t, 5e-324 as the smallest positive double, and 2.0, which has to stay a real number.
std::vector<Entry> roundTripEntries() {
    return {
        {"plain", "hello"},
        {"duplicate1", "same text"},
        {"duplicate2", "same text"},
        {"nonAscii", "Grüße, 東京, مرحبا"},
        {"outsideBmp", "a\U0001F600b"},
        {"controls", xmlControlCharacters()},
        {"newlines", "one\ntwo\r\nthree\rfour\n"},
        {"markup", "<key>&amp;</key> ]]> \"quoted\" 'single'"},
        {"padded", "  both ends  "},
        {"onlySpace", " \n\t "},
        {"empty", ""},
        {"yes", true},
        {"no", false},
        {"zero", 0},
        {"negative", -3},
        {"largest", std::numeric_limits<int64_t>::max()},
        {"smallest", std::numeric_limits<int64_t>::min()},
        {"tenth", 0.1},
        {"negativeReal", -2.5},
        {"huge", 1e300},
        {"denormal", 5e-324},
        {"wholeReal", 2.0},
        {"array", PropertyArray{"a", 1, true, 2.5, PropertyArray{}, PropertyArray{"nested", "nested"}}},
        {"emptyArray", PropertyArray{}},
        {"dictionary", PropertyDictionary{{"x", 1}, {"y", PropertyDictionary{{"z", "deep"}}}, {"", "empty key"}}},
        {"Key with <&> and \u00fc", "odd key"},
    };
}

TEST_F(UserDefaultsTest, EveryKindOfValueRoundTripsThroughAFreshStore) {
    const auto entries = roundTripEntries();
    {
        // The inner scope ends this store before the next one is built, so what is read back below
        // can have come only from the file.
        NSUserDefaults store(file);
        for (const auto& e : entries) store.setObject(e.value, e.key);
        // Read back before saving as well, so a failure shows whether setting or writing changed
        // the value.
        for (const auto& e : entries) EXPECT_EQ(store.objectForKey(e.key), e.value) << e.key;
        ASSERT_TRUE(store.synchronize());
    }
    NSUserDefaults reread(file);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.key);
        const auto value = reread.objectForKey(e.key);
        ASSERT_TRUE(value.has_value());
        // The index tells which kind of value is held. Checking it apart from equality makes a
        // change of type, such as 2.0 coming back as the integer 2, visible as just that.
        EXPECT_EQ(value->data.index(), e.value.data.index());
        EXPECT_EQ(*value, e.value);
    }
    EXPECT_TRUE(desktop.logLines().empty());
}

TEST_F(UserDefaultsTest, ReplacedAndRemovedValuesAreGoneFromTheFile) {
    {
        NSUserDefaults store(file);
        store.setObject("first", "replaced");
        store.setObject("doomed", "removed");
        // There is a save after each step, so the replacement and the removal are each applied to
        // a file that already holds the old value, instead of cancelling out in memory.
        ASSERT_TRUE(store.synchronize());
        store.setObject(PropertyArray{"second"}, "replaced");
        ASSERT_TRUE(store.synchronize());
        store.removeObjectForKey("removed");
        ASSERT_TRUE(store.synchronize());
    }
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.objectForKey("replaced"), PropertyValue(PropertyArray{"second"}));
    EXPECT_FALSE(reread.objectForKey("removed").has_value());
    // Looks at the raw bytes: a fresh store would not show an old value left behind somewhere in
    // the file.
    EXPECT_EQ(readText(file).find("doomed"), std::string::npos);
}

// A window bound to the settings hears every change of a stored value, and
// only those, for as long as it holds on.
TEST_F(UserDefaultsTest, ChangeObserversHearEachChangedKeyUntilLetGo) {
    // Declared before the store and captured by reference in the callback, so it outlives both the
    // store and the observer.
    std::vector<std::string> heard;
    auto store = std::make_unique<NSUserDefaults>(file);
    // Set before anyone listens, so it is not in the list of heard keys. It also gives the next
    // call a stored value to differ from.
    store->setBool(false, "recordingPaused");
    // The returned pointer is the subscription itself: the callback is called while it is held,
    // and resetting it ends that.
    std::shared_ptr<void> observer = store->addChangeObserver([&](const std::string& key) { heard.push_back(key); });
    store->setBool(true, "recordingPaused");
    store->setBool(true, "recordingPaused");  // the same value: no change
    store->setInteger(12, "maxHistoryNum");
    store->setTextList(std::make_shared<const NSUserDefaults::TextList>(NSUserDefaults::TextList{"a"}), "history");
    store->removeObjectForKey("maxHistoryNum");
    store->removeObjectForKey("maxHistoryNum");  // nothing left to remove
    // The length 3 is given because a plain literal would end at the NUL and store under the key
    // "a" instead.
    store->setObject(PropertyValue(true), std::string("a\0b", 3));  // refused: not stored, not heard
    // Four entries in order of the calls: pausing, the limit set to 12, the history, and the limit
    // again for its removal. The repeated value, the second removal and the refused key add none.
    EXPECT_EQ(heard, (std::vector<std::string>{"recordingPaused", "maxHistoryNum", "history", "maxHistoryNum"}));

    observer.reset();
    store->setBool(false, "recordingPaused");
    EXPECT_EQ(heard.size(), 4u) << "let go: heard no more";

    // The store may end before its observers do.
    observer = store->addChangeObserver([&](const std::string& key) { heard.push_back(key); });
    // The reverse order of the usual one. The observer now outlives its store, so letting it go
    // must not reach into the store any more.
    store.reset();
    observer.reset();
}

// Values libplist could not give back as they were are refused, not mangled.
TEST_F(UserDefaultsTest, UnstorableValuesAreRefusedAndLoseNothing) {
    using namespace std::string_literals;
    // Entries all use the key that already holds a good value, so a refusal can be seen to leave
    // that value in place. Bad text counts wherever it sits: in a string, in an array item or in a
    // dictionary key.
    const Entry refused[] = {
        {"kept", "before\0after"s},
        {"kept", "\xff\xfe"},
        {"kept", "\xed\xa0\x80"},  // a lone surrogate
        {"kept", "\xc0\xaf"},      // an overlong '/'
        {"kept", "truncated \xe2\x82"},
        {"kept", PropertyArray{"fine", "bad\0"s}},
        {"kept", PropertyDictionary{{"bad\0key"s, 1}}},
        // Raw in the file, these would make it one that XML readers refuse.
        {"kept", "escape \x1b[0m"},
        {"kept", "bell \x07"},
        {"kept", "\x01"},
        {"kept", "not a character \xef\xbf\xbe"},
        {"kept", "not a character \xef\xbf\xbf"},
        {"kept", PropertyArray{"fine", "form feed \x0c"}},
        {"kept", PropertyDictionary{{"key \x1f", 1}}},
        {"kept", PropertyValue()},
    };
    NSUserDefaults store(file);
    store.setObject("original", "kept");
    ASSERT_TRUE(store.synchronize());
    const auto before = readText(file);
    // A save puts a new file in place, so an unchanged inode at the end shows that none was made,
    // which equal bytes alone would not.
    const auto inode = statOf(file).st_ino;

    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        PropertyValue value = refused[i].value;
        // The last table entry is only a placeholder; here its content is replaced by a
        // default-made Opaque, a value that came from no file.
        if (i + 1 == std::size(refused)) value.data = PropertyValue::Opaque{};
        const auto lines = logCount();
        store.setObject(value, refused[i].key);
        // Exactly one line per refusal, and the next check wants the key in it, so the user can
        // tell which setting was not stored.
        EXPECT_EQ(logCount(), lines + 1);
        EXPECT_NE(lastLog().find("kept"), std::string::npos) << lastLog();
        EXPECT_EQ(store.objectForKey("kept"), PropertyValue("original"));
    }
    // A key with a NUL would otherwise land on the shorter key.
    store.setObject("intruder", std::string("kept\0x", 6));
    // The six bytes are "kept", a NUL and "x". If the key were cut at the NUL, it would become
    // "kept" and the value here would be "intruder".
    EXPECT_EQ(store.objectForKey("kept"), PropertyValue("original"));
    EXPECT_FALSE(store.objectForKey(std::string("kept\0x", 6)).has_value());
    // Removing has the same risk as setting: cut at the NUL, this would delete the good value.
    store.removeObjectForKey(std::string("kept\0x", 6));
    EXPECT_EQ(store.objectForKey("kept"), PropertyValue("original"));

    // True although every change was refused: there is nothing to save, and that counts as
    // success.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(statOf(file).st_ino, inode);
    EXPECT_EQ(readText(file), before);
}

// ---------------------------------------------------------------- registered defaults

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksAndNeverStored) {
    {
        NSUserDefaults store(file);
        store.registerDefaults({{"limit", 10}, {"title", "registered-title"}, {"shadowed", "registered-shadow"}});
        // Registering again merges: "title" takes the new text, while "limit" from the first call
        // stays at 10.
        store.registerDefaults({{"title", "merged-title"}});
        EXPECT_EQ(store.objectForKey("limit"), PropertyValue(10));
        EXPECT_EQ(store.objectForKey("title"), PropertyValue("merged-title"));
        EXPECT_FALSE(store.objectForKey("unknown").has_value());

        EXPECT_TRUE(store.synchronize());
        EXPECT_FALSE(fs::exists(file)) << "registering alone must not write";

        // From here on stored values stand before registered ones: "limit" reads 3 while it is
        // stored, and 10 again once the stored value is removed.
        store.setObject("stored-shadow", "shadowed");
        store.setObject(3, "limit");
        EXPECT_EQ(store.objectForKey("shadowed"), PropertyValue("stored-shadow"));
        EXPECT_EQ(store.integerForKey("limit"), 3);
        store.removeObjectForKey("limit");
        EXPECT_EQ(store.integerForKey("limit"), 10);
        ASSERT_TRUE(store.synchronize());
    }
    const auto text = readText(file);
    EXPECT_NE(text.find("stored-shadow"), std::string::npos);
    // The texts are searched in the raw file. The key of "limit" is in the list because it was
    // stored and then removed, and its fallback must not have been written in its place.
    for (const char* absent : {"registered-title", "merged-title", "registered-shadow", "<key>limit</key>"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    NSUserDefaults reread(file);
    // Fallbacks belong to the store they were registered with, so a second store on the same file
    // knows none of them.
    EXPECT_FALSE(reread.objectForKey("title").has_value());
    EXPECT_FALSE(reread.objectForKey("limit").has_value());
    EXPECT_EQ(reread.objectForKey("shadowed"), PropertyValue("stored-shadow"));
}

// ---------------------------------------------------------------- typed reads

struct Conversion {
    PropertyValue value;
    int64_t integer;
    bool boolean;
    // Empty for arrays and dictionaries, which have no text form, as opposed to an empty string,
    // which reads back as "".
    std::optional<std::string> text;
    bool isArray = false;
};

// Text is read as a number from its start, after white space and a sign, up to the first character
// that does not fit: " -3x" gives -3 and "0x1" gives 0. What is too large stops at the end of the
// range, and reals lose their fraction towards zero. The truth of a value is not taken from the
// integer: 0.1 is 0 as an integer yet true, and "yes" likewise.
std::vector<Conversion> conversions() {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    return {
        {"12", 12, true, "12"},
        {"abc", 0, false, "abc"},
        {" -3x", -3, true, " -3x"},
        {"  +007", 7, true, "  +007"},
        {"-0", 0, false, "-0"},
        {"00", 0, false, "00"},
        {"0x1", 0, false, "0x1"},
        {"99999999999999999999", kMax, true, "99999999999999999999"},
        {"-9223372036854775808", kMin, true, "-9223372036854775808"},
        {"-99999999999999999999", kMin, true, "-99999999999999999999"},
        {"YES", 0, true, "YES"},
        {"yes", 0, true, "yes"},
        {"true", 0, true, "true"},
        {"T", 0, true, "T"},
        {"\t y", 0, true, "\t y"},
        {"1", 1, true, "1"},
        {"0", 0, false, "0"},
        {"no", 0, false, "no"},
        {"false", 0, false, "false"},
        {"", 0, false, ""},
        {2.9, 2, true, "2.9"},
        {-2.9, -2, true, "-2.9"},
        {0.1, 0, true, "0.1"},
        {0.1 + 0.2, 0, true, "0.30000000000000004"},
        {1234567.0, 1234567, true, "1234567"},
        {0.0, 0, false, "0"},
        {1e300, kMax, true, "1e+300"},
        {-1e300, kMin, true, "-1e+300"},
        {true, 1, true, "1"},
        {false, 0, false, "0"},
        {0, 0, false, "0"},
        {2, 2, true, "2"},
        {-7, -7, true, "-7"},
        {kMin, kMin, true, "-9223372036854775808"},
        {PropertyArray{"12"}, 0, false, std::nullopt, true},
        {PropertyArray{}, 0, false, std::nullopt, true},
        {PropertyDictionary{{"a", "1"}}, 0, false, std::nullopt},
    };
}

// Conversions apply wherever the value comes from: set now, read back from
// the file, or registered.
TEST_F(UserDefaultsTest, TypedReadsConvertAsDocumented) {
    const auto table = conversions();
    {
        // Values go through the file once here; the index in the table forms the key, "k0" for the
        // first row, so the three stores below can be checked with one loop.
        NSUserDefaults writer(file);
        for (size_t i = 0; i < table.size(); ++i) writer.setObject(table[i].value, "k" + std::to_string(i));
        ASSERT_TRUE(writer.synchronize());
    }
    NSUserDefaults stored(file);
    // This store and the next are never saved. The first holds the values as just set, the second
    // as fallbacks, so conversion is checked apart from storing.
    NSUserDefaults fresh(dir / "unused.plist");
    NSUserDefaults registered(dir / "also-unused.plist");
    for (size_t i = 0; i < table.size(); ++i) {
        fresh.setObject(table[i].value, "k" + std::to_string(i));
        // One call per row works because registering adds to what is already registered.
        registered.registerDefaults({{"k" + std::to_string(i), table[i].value}});
    }
    // The pointers are to const stores, so the typed reads must stay const members for this loop
    // to compile.
    for (const auto* store : {&fresh, &stored, &registered}) {
        for (size_t i = 0; i < table.size(); ++i) {
            const auto& c = table[i];
            const std::string key = "k" + std::to_string(i);
            SCOPED_TRACE(key + " = " + ::testing::PrintToString(c.value) + " from " + store->path().string());
            EXPECT_EQ(store->integerForKey(key), c.integer);
            EXPECT_EQ(store->boolForKey(key), c.boolean);
            EXPECT_EQ(store->stringForKey(key), c.text);
            const auto array = store->arrayForKey(key);
            EXPECT_EQ(array.has_value(), c.isArray);
            if (array) {
                // The array comes back unconverted: the item "12" stays a string in it.
                EXPECT_EQ(PropertyValue(*array), c.value);
            }
        }
        EXPECT_EQ(store->integerForKey("missing"), 0);
        EXPECT_FALSE(store->boolForKey("missing"));
        EXPECT_FALSE(store->stringForKey("missing").has_value());
        EXPECT_FALSE(store->arrayForKey("missing").has_value());
    }
}

// ---------------------------------------------------------------- what we do not know

TEST_F(UserDefaultsTest, UnknownKeysAndKindsSurviveARewrite) {
    // Holds kinds the typed reads have no use for, a date and binary data, also deep inside a
    // dictionary, and an integer of 2^64 - 1, which does not fit in int64_t.
    writeText(file, xmlDocument(R"(<dict>
	<key>when</key>
	<date>2020-05-01T10:20:30Z</date>
	<key>blob</key>
	<data>SGVsbG8sIHdvcmxkIQ==</data>
	<key>unsignedHuge</key>
	<integer>18446744073709551615</integer>
	<key>nested</key>
	<dict>
		<key>inner</key>
		<array>
			<date>1999-12-31T23:59:59Z</date>
			<string>text</string>
		</array>
	</dict>
	<key>otherToolSetting</key>
	<string>keep me</string>
</dict>)"));
    const char* keys[] = {"when", "blob", "unsignedHuge", "nested", "otherToolSetting"};

    // These values are used after the store they were read from is gone, so an opaque value must
    // not depend on its store staying alive.
    std::map<std::string, PropertyValue> original;
    {
        NSUserDefaults store(file);
        for (const char* key : keys) {
            auto value = store.objectForKey(key);
            ASSERT_TRUE(value.has_value()) << key;
            original[key] = *value;
        }
        // Opaque values read out can be stored again unchanged.
        store.setObject(*store.objectForKey("when"), "whenCopy");
        // Here the date sits inside an array in a dictionary, so copying has to carry opaque
        // values at any depth.
        store.setObject(*store.objectForKey("nested"), "nestedCopy");
        store.setObject("ours", "added");
        ASSERT_TRUE(store.synchronize());
    }
    const auto text = readText(file);
    // The exact XML is looked for as well, because reading back with the same code could hide a
    // change made alike in writing and in reading.
    for (const char* expected : {"<date>2020-05-01T10:20:30Z</date>", "SGVsbG8sIHdvcmxkIQ==",
                                 "<integer>18446744073709551615</integer>", "<date>1999-12-31T23:59:59Z</date>"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    NSUserDefaults reread(file);
    for (const char* key : keys) EXPECT_EQ(reread.objectForKey(key), original[key]) << key;
    EXPECT_EQ(reread.objectForKey("whenCopy"), original["when"]);
    EXPECT_EQ(reread.objectForKey("nestedCopy"), original["nested"]);
    // A check on the comparison itself: if two opaque values were equal merely for being opaque,
    // the comparisons above would prove nothing.
    EXPECT_NE(reread.objectForKey("when"), reread.objectForKey("blob"));
    EXPECT_EQ(reread.stringForKey("added"), "ours");
    // As text the number is exact; as an int64_t it stops at the largest value,
    // 9223372036854775807.
    EXPECT_EQ(reread.stringForKey("unsignedHuge"), "18446744073709551615");
    EXPECT_EQ(reread.integerForKey("unsignedHuge"), std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(desktop.logLines().empty());
}

TEST_F(UserDefaultsTest, BinaryFilesAreReadAndRewrittenAsXml) {
    // {"name": "bé", "count": 42, "when": 2020-05-01T10:20:30Z}
    static const char kBinary[] =
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x03\x05\x02\x04\x06\x54"
        "\x6e\x61\x6d\x65\x62\x00\x62\x00\xe9\x55\x63\x6f\x75\x6e\x74\x10"
        "\x2a\x54\x77\x68\x65\x6e\x33\x41\xc2\x2e\x17\xb7\x00\x00\x00\x08"
        "\x0f\x14\x19\x1f\x21\x26\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00"
        "\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x2f";
    // The bytes contain NULs, so the length is given; one is taken off for the terminator the
    // compiler adds to the literal.
    writeText(file, std::string(kBinary, sizeof kBinary - 1));
    {
        NSUserDefaults store(file);
        EXPECT_EQ(store.stringForKey("name"), "b\u00e9");
        EXPECT_EQ(store.integerForKey("count"), 42);
        // A change is needed to make the store write at all. It touches one key, and the other two
        // must come through the change of format.
        store.setInteger(43, "count");
        ASSERT_TRUE(store.synchronize());
    }
    const auto text = readText(file);
    // rfind from position 0 can match at the very start and nowhere else, so this asks whether the
    // text begins with the XML header.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_NE(text.find("<date>2020-05-01T10:20:30Z</date>"), std::string::npos) << text;
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("name"), "b\u00e9");
    EXPECT_EQ(reread.integerForKey("count"), 43);
    EXPECT_TRUE(desktop.logLines().empty());
}

// ---------------------------------------------------------------- writing

TEST_F(UserDefaultsTest, WritesPrivateFileThroughTemporaryAndCreatesFolders) {
    // Neither folder exists yet: the save has to make both, and each must be private, not just the
    // innermost.
    const fs::path deep = dir / "new" / "deeper";
    const fs::path target = deep / "settings.plist";
    NSUserDefaults store(target);
    store.setObject("v", "k");
    ASSERT_TRUE(store.synchronize());
    // The mask 07777 takes off the file type and keeps the permission and special bits.
    EXPECT_EQ(statOf(target).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(dir / "new").st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(deep).st_mode & 07777, 0700u);
    // The exact list shows that the temporary file used for writing is gone afterwards.
    EXPECT_EQ(namesIn(deep), std::vector<std::string>{"settings.plist"});

    // An existing file is replaced, not written into: another hard link to it
    // keeps the old bytes, and a too-open mode is tightened.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const auto before = readText(target);
    // A second name for the same inode. Writing into the file would change what is read through
    // this name; putting a new file in place leaves it with the old bytes.
    fs::create_hard_link(target, dir / "old-link");
    store.setObject("w", "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(readText(dir / "old-link"), before);
    EXPECT_NE(statOf(target).st_ino, statOf(dir / "old-link").st_ino);
    EXPECT_EQ(statOf(target).st_mode & 07777, 0600u);
    EXPECT_EQ(namesIn(deep), std::vector<std::string>{"settings.plist"});
    EXPECT_EQ(NSUserDefaults(target).stringForKey("k"), "w");
}

TEST_F(UserDefaultsTest, ASymbolicLinkKeepsPointingAtTheSettings) {
    const fs::path real = dir / "dotfiles" / "real.plist";
    fs::create_directories(real.parent_path());
    writeText(real, xmlDocument("<dict><key>k</key><string>old</string></dict>"));
    // The settings path is now a link into another folder, as it is when someone keeps their
    // settings elsewhere.
    fs::create_symlink(real, file);
    NSUserDefaults store(file);
    EXPECT_EQ(store.stringForKey("k"), "old");
    store.setObject("new", "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(fs::is_symlink(file));
    // Read through the real path, which shows that the save went through the link to its target
    // and did not just succeed beside it.
    EXPECT_EQ(NSUserDefaults(real).stringForKey("k"), "new");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"settings.plist"});
}

TEST_F(UserDefaultsTest, ALinkIntoDotfilesKeepsWorkingAcrossSaves) {
    const fs::path real = dir / "dotfiles" / "real.plist";
    fs::create_directories(real.parent_path());
    writeText(real, xmlDocument("<dict><key>k</key><string>old</string></dict>"));
    writeText(real.string() + ".tmp-Kil1ed", "left by a kill");
    // Made an hour old because the store spares temporaries made a moment ago, which may belong to
    // a write in progress.
    fs::last_write_time(real.string() + ".tmp-Kil1ed", fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::create_symlink(real, file);
    NSUserDefaults store(file);
    // The leftover lies beside the real file and not beside the link, so the clearing at
    // construction has to look in the folder the link leads to.
    EXPECT_EQ(namesIn(real.parent_path()), std::vector<std::string>{"real.plist"}) << "the leftover is removed";

    // Two saves, because the first puts a new file at the link's target; the second must recognise
    // that file as the store's own and still write through the link.
    const char* steps[] = {"first", "second"};
    for (const char* value : steps) {
        store.setObject(value, "k");
        ASSERT_TRUE(store.synchronize());
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(NSUserDefaults(real).stringForKey("k"), value);
    }
    // Another tool puts a new copy in place (a checkout): read as an edit
    // made outside, and still ours to write.
    writeText(dir / "checkout.plist", xmlDocument("<dict><key>k</key><string>checked out</string></dict>"));
    // The rename gives the path a different file with a new inode, the way version control
    // replaces files.
    fs::rename(dir / "checkout.plist", real);
    EXPECT_TRUE(store.reloadIfChangedOutside());
    EXPECT_EQ(store.stringForKey("k"), "checked out");
    ASSERT_EQ(desktop.logLines().size(), 1u);
    EXPECT_NE(desktop.logLines().front().find("changed by another program"), std::string::npos);
    store.setObject("after the checkout", "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(NSUserDefaults(real).stringForKey("k"), "after the checkout");
    // Still the one line from the reload: once the outside edit is read in, saving over it is
    // nothing to report.
    EXPECT_EQ(desktop.logLines().size(), 1u);
}

// A link that appears at the settings path while the program runs, or comes
// to lead elsewhere, is replaced itself; what it leads to is never written.
struct LinkSwap {
    const char* name;
    // True when the store first reads its settings through a link to the real file, false when it
    // starts from a plain copy.
    bool loadThroughLink;
    // Puts the link in place after the load; the file it must not write.
    fs::path (*swap)(const fs::path& file, const fs::path& dir);
};

class LinkSwapTest : public UserDefaultsTest, public ::testing::WithParamInterface<LinkSwap> {};

TEST_P(LinkSwapTest, IsReplacedAndItsTargetNeverWritten) {
    const fs::path real = dir / "dotfiles" / "real.plist";
    fs::create_directories(real.parent_path());
    writeText(real, xmlDocument("<dict><key>k</key><string>old</string></dict>"));
    if (GetParam().loadThroughLink) {
        fs::create_symlink(real, file);
    } else {
        fs::copy_file(real, file);
    }
    NSUserDefaults store(file);
    ASSERT_EQ(store.stringForKey("k"), "old");

    // The swap comes between loading and saving, so what the store learned about the path at the
    // start no longer holds when it writes.
    const fs::path victim = GetParam().swap(file, dir.path());
    // The store's own files are 0600, so a mode of 0644 would give away a save that landed here.
    // It has to be set before the state is recorded below.
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    const std::string victimBytes = readText(victim);
    const auto before = statOf(victim);

    store.setObject("new", "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(readText(victim), victimBytes);
    EXPECT_EQ(statOf(victim).st_ino, before.st_ino);
    EXPECT_EQ(statOf(victim).st_mode & 07777, 0644u);
    // The name now belongs to a plain private file with the new value, and the link is gone; a
    // single line in the log tells of it.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
    EXPECT_EQ(NSUserDefaults(file).stringForKey("k"), "new");
    ASSERT_EQ(logCount(), 1u);
    EXPECT_NE(lastLog().find(file.string()), std::string::npos) << lastLog();

    // Once replaced, the settings file is a plain one again: nothing more to say.
    store.setObject("newer", "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(logCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, LinkSwapTest,
    ::testing::Values(LinkSwap{"FileReplacedByALinkToText", false,
                               [](const fs::path& file, const fs::path& dir) {
                                   const fs::path notes = dir / "notes.txt";
                                   writeText(notes, "my own notes\n");
                                   // Creating a link fails where something already exists, so the
                                   // old file is removed first.
                                   fs::remove(file);
                                   fs::create_symlink(notes, file);
                                   return notes;
                               }},
                      LinkSwap{"LinkTurnedToAnotherPropertyList", true,
                               [](const fs::path& file, const fs::path& dir) {
                                   // Here the new target is a valid property list, so a look at
                                   // its format would not tell it from the settings. The store has
                                   // to notice that the link leads elsewhere than at the load.
                                   const fs::path other = dir / "other.plist";
                                   writeText(other, xmlDocument("<dict><key>k</key><string>other</string></dict>"));
                                   fs::remove(file);
                                   fs::create_symlink(other, file);
                                   return other;
                               }},
                      LinkSwap{"LinkTargetReplacedByText", true,
                               [](const fs::path&, const fs::path& dir) {
                                   // The link itself is untouched in this case; the file behind it
                                   // is replaced. Unlike the checkout earlier, the newcomer is no
                                   // property list, and the store did not read it in before
                                   // saving.
                                   const fs::path real = dir / "dotfiles" / "real.plist";
                                   writeText(dir / "dotfiles" / "text", "not settings\n");
                                   fs::rename(dir / "dotfiles" / "text", real);
                                   return real;
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the folder

TEST_F(UserDefaultsTest, AFolderOpenToOthersIsMadePrivateAtStart) {
    writeText(file, xmlDocument("<dict><key>k</key><string>kept</string></dict>"));
    // The modes are not all too open: 0500 lacks the owner's write permission, and it too becomes
    // 0700. Each pass builds a new store, because the folder is put right at construction.
    for (mode_t mode : {0777, 0755, 0750, 0711, 0500}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        NSUserDefaults store(file);
        EXPECT_EQ(statOf(folder).st_mode & 07777, 0700u);
        EXPECT_EQ(store.stringForKey("k"), "kept");
    }
    // A folder of one's own is corrected silently; a log line is kept for folders that are
    // refused.
    EXPECT_TRUE(desktop.logLines().empty());
}

// Folders that are not ours: neither read nor written, said once.
struct ForeignFolder {
    const char* name;
    bool needsRoot;
    // Returns nothing because ASSERT can be used only in functions returning void; a failure in it
    // leaves this function, not the test.
    void (*make)(const fs::path& folder);
};

class ForeignFolderTest : public UserDefaultsTest, public ::testing::WithParamInterface<ForeignFolder> {};

TEST_P(ForeignFolderTest, IsRefusedWithOneLineAndTheStoreRunsOnDefaults) {
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    writeText(file, xmlDocument("<dict><key>k</key><string>planted</string></dict>"));
    writeText(file.string() + ".tmp-Kil1ed", "a temporary");
    // Called after the files are in place, and the states are recorded after it, so that what it
    // does to the folder is not taken for the store's work.
    GetParam().make(folder);
    const auto folderBefore = statOf(folder);
    const auto fileBefore = statOf(file);
    const auto namesBefore = namesIn(folder);
    {
        NSUserDefaults store(file);
        store.registerDefaults({{"k", "fallback"}});
        // The file says "planted"; getting the fallback shows that it was not read, even where
        // permissions would have allowed it.
        EXPECT_EQ(store.stringForKey("k"), "fallback");
        ASSERT_EQ(logCount(), 1u);
        EXPECT_NE(lastLog().find(folder.string()), std::string::npos) << lastLog();
        store.setObject("mine", "k");
        EXPECT_EQ(store.stringForKey("k"), "mine");
        // The value set above lives in memory alone. Both saves fail, and neither adds to the line
        // already logged at construction.
        EXPECT_FALSE(store.synchronize());
        EXPECT_FALSE(store.synchronize());
        EXPECT_EQ(logCount(), 1u);
    }
    EXPECT_EQ(namesIn(folder), namesBefore);
    EXPECT_EQ(statOf(folder).st_mode, folderBefore.st_mode);
    EXPECT_EQ(statOf(file).st_ino, fileBefore.st_ino);
    EXPECT_EQ(statOf(file).st_mtim.tv_nsec, fileBefore.st_mtim.tv_nsec);
}

// The sticky case belongs to the user running the test, yet it is refused, while a plain 0777
// folder of the same owner is simply made private. The other two show that a strict mode does not
// make up for a different owner.
INSTANTIATE_TEST_SUITE_P(
    Folders, ForeignFolderTest,
    ::testing::Values(ForeignFolder{"AnotherUsers", true,
                                    [](const fs::path& folder) {
                                        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                                        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
                                    }},
                      ForeignFolder{"AnotherUsersPrivateOne", true,
                                    [](const fs::path& folder) {
                                        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                                        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
                                    }},
                      ForeignFolder{"SharedWithTheStickyBit", false,
                                    [](const fs::path& folder) { ASSERT_EQ(::chmod(folder.c_str(), 01777), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaultsTest, OnlyOurOwnLeftoverTemporariesAreRemovedAtStart) {
    writeText(file, xmlDocument("<dict><key>k</key><string>kept</string></dict>"));
    // Left by kills a while ago.
    const std::vector<std::string> leftovers{"settings.plist.tmp-Ab12Cd", "settings.plist.tmp-000000"};
    for (const auto& name : leftovers) {
        writeText(folder / name, std::string(4096, 'x'));
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // Near misses of the name: five, seven and no characters after "tmp-", a dash among the six,
    // another file's name, and a set-aside copy. A leftover is recognised by exactly six letters
    // or digits after the full settings name.
    std::vector<std::string> others{"settings.plist.tmp-Ab12C",  "settings.plist.tmp-Ab12Cde", "settings.plist.tmp-Ab1-Cd",
                                    "other.plist.tmp-Ab12Cd",    "settings.plist.corrupt-1",   "settings.plist.tmp-"};
    for (const auto& name : others) writeText(folder / name, "not ours to remove");
    // This link and the folder below have names that fit, so here the kind of file has to save
    // them.
    fs::create_symlink(dir / "elsewhere", folder / "settings.plist.tmp-Link12");
    writeText(dir / "elsewhere", "a link's target");
    fs::create_directory(folder / "settings.plist.tmp-Dir123");
    others.insert(others.end(), {"settings.plist.tmp-Link12", "settings.plist.tmp-Dir123"});
    // Writes in progress: one locked by its writer, one just made.
    writeText(folder / "settings.plist.tmp-Live12", "being written");
    // Aged like a real leftover, so that its lock is the one thing that protects it.
    fs::last_write_time(folder / "settings.plist.tmp-Live12", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const int writer = ::open((folder / "settings.plist.tmp-Live12").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The lock belongs to this open file, so the store meets it as another's even though both are
    // in one process. It has to be held until the store is built, since the clearing happens then.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // Not aged and not locked: being new is what protects this one.
    writeText(folder / "settings.plist.tmp-New123", "just made");
    others.insert(others.end(), {"settings.plist.tmp-Live12", "settings.plist.tmp-New123"});
    if (::geteuid() == 0) {
        writeText(folder / "settings.plist.tmp-Nob0dy", "another user's");
        // Old and unlocked, so ownership is the one thing left to protect it. Only root can set
        // this up.
        fs::last_write_time(folder / "settings.plist.tmp-Nob0dy", fs::file_time_type::clock::now() - std::chrono::hours(1));
        ASSERT_EQ(::chown((folder / "settings.plist.tmp-Nob0dy").c_str(), 65534, 65534), 0);
        others.push_back("settings.plist.tmp-Nob0dy");
    }

    NSUserDefaults store(file);
    ::close(writer);
    EXPECT_EQ(store.stringForKey("k"), "kept");
    others.push_back("settings.plist");
    std::sort(others.begin(), others.end());
    // The whole listing is compared, so it shows both that the two leftovers are gone and that
    // everything else has stayed.
    EXPECT_EQ(namesIn(folder), others);
    EXPECT_EQ(readText(dir / "elsewhere"), "a link's target");
}

TEST_F(UserDefaultsTest, SynchronizeWithoutChangesDoesNotWrite) {
    {
        NSUserDefaults none(file);
        EXPECT_TRUE(none.synchronize());
        EXPECT_FALSE(fs::exists(file));
        none.removeObjectForKey("absent");
        none.registerDefaults({{"fallback", 1}});
        EXPECT_TRUE(none.synchronize());
        EXPECT_FALSE(fs::exists(file));
    }
    NSUserDefaults store(file);
    store.setObject(PropertyArray{"a", PropertyDictionary{{"b", 2.5}}}, "list");
    store.setObject("text", "name");
    ASSERT_TRUE(store.synchronize());
    // Later checks compare inode and modification time with these. Either would show a save, even
    // one that wrote the same bytes.
    const auto first = statOf(file);

    struct Step {
        const char* what;
        void (*apply)(NSUserDefaults&);
    };
    // Each step calls the store in a way that leaves the stored values as they were. Registering
    // "other" for "name" counts among them, because a stored value already stands before it.
    const Step noChange[] = {
        {"nothing", [](NSUserDefaults&) {}},
        {"same string", [](NSUserDefaults& s) { s.setObject("text", "name"); }},
        {"same nested array",
         [](NSUserDefaults& s) {
             s.setObject(PropertyArray{"a", PropertyDictionary{{"b", 2.5}}}, "list");
         }},
        {"removing an absent key", [](NSUserDefaults& s) { s.removeObjectForKey("absent"); }},
        {"registering",
         [](NSUserDefaults& s) {
             s.registerDefaults({{"name", "other"}});
         }},
    };
    for (const auto& step : noChange) {
        SCOPED_TRACE(step.what);
        step.apply(store);
        EXPECT_TRUE(store.synchronize());
        const auto now = statOf(file);
        EXPECT_EQ(now.st_ino, first.st_ino);
        EXPECT_EQ(now.st_mtim.tv_sec, first.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    }
    {
        // Loading must not mark the store as changed, or each start of the program would write the
        // file.
        NSUserDefaults loaded(file);
        EXPECT_TRUE(loaded.synchronize());
        EXPECT_EQ(statOf(file).st_ino, first.st_ino);
    }
    // The check above can see a write.
    store.setObject("changed", "name");
    ASSERT_TRUE(store.synchronize());
    EXPECT_NE(statOf(file).st_ino, first.st_ino);
}

// ---------------------------------------------------------------- damaged files

struct Damage {
    const char* name;
    // A std::string and not a C string, because the binary cases contain NULs.
    std::string contents;
};

class CorruptFileTest : public UserDefaultsTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CorruptFileTest, IsMovedAsideLoggedOnceAndStoreStartsEmpty) {
    const std::string damaged = GetParam().contents;
    writeText(file, damaged);
    {
        NSUserDefaults store(file);
        store.registerDefaults({{"k", "fallback"}});
        ASSERT_EQ(logCount(), 1u);
        EXPECT_NE(lastLog().find(file.string()), std::string::npos) << lastLog();
        EXPECT_EQ(store.objectForKey("k"), PropertyValue("fallback"));
        // The key "x" occurs in some of the damaged texts; nothing is salvaged from them.
        EXPECT_FALSE(store.objectForKey("x").has_value());

        const auto names = namesIn(folder);
        // One name is left, so the damaged file was moved and not copied. It keeps its bytes, and
        // the settings path is free for the next save.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("settings.plist.corrupt-", 0), 0u) << names[0];
        EXPECT_EQ(readText(folder / names[0]), damaged);

        store.setObject("fresh", "k");
        ASSERT_TRUE(store.synchronize());
    }
    // The set-aside copy and the new settings file: saving does not clear the copy away.
    EXPECT_EQ(namesIn(folder).size(), 2u);
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("k"), "fresh");
    EXPECT_EQ(logCount(), 1u);
}

// In the truncated case the XML header takes 164 characters, so cutting at 200 keeps the 36 of the
// key and its string and loses the closing tags. The lists with an array or a string on top are
// well-formed and count as damaged all the same, since settings must be a dictionary.
INSTANTIATE_TEST_SUITE_P(
    Damages, CorruptFileTest,
    ::testing::Values(Damage{"NotAPlist", "this is not a property list\n"}, Damage{"Empty", ""},
                      Damage{"TopLevelArray", xmlDocument("<array><string>x</string></array>")},
                      Damage{"TopLevelString", xmlDocument("<string>x</string>")},
                      Damage{"Truncated", xmlDocument("<dict><key>x</key><string>y</string>").substr(0, 200)},
                      Damage{"BrokenBinary", std::string("bplist00\xd1\x01\x02garbage", 17)},
                      // {"k": {"\0": "v"}}: libplist aborts when asked for the inner key
                      Damage{"BinaryKeyWithNul",
                             std::string("bplist00\xd1\x01\x02\x51\x6b\xd1\x03\x04\x61\x00\x00\x51\x76\x08\x0b\x0d\x10"
                                         "\x13\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00"
                                         "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x15",
                                         58)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaultsTest, CorruptFileNeverReplacesAnEarlierCopy) {
    // Earlier copies named for the next few seconds, so the name is taken
    // whenever the store runs.
    const auto now = static_cast<long long>(std::time(nullptr));
    // The copy's name ends in the time in seconds, so the six names from now to now + 5 are taken.
    // The store has to find another name instead of renaming over one of them.
    std::vector<fs::path> earlier;
    for (long long t = now; t <= now + 5; ++t) {
        earlier.push_back(folder / ("settings.plist.corrupt-" + std::to_string(t)));
        writeText(earlier.back(), "earlier " + std::to_string(t));
    }
    writeText(file, "damaged now");
    NSUserDefaults store(file);
    EXPECT_EQ(logCount(), 1u);
    EXPECT_FALSE(fs::exists(file));
    for (size_t i = 0; i < earlier.size(); ++i) EXPECT_EQ(readText(earlier[i]), "earlier " + std::to_string(now + i));
    const auto names = namesIn(folder);
    ASSERT_EQ(names.size(), earlier.size() + 1);
    int holding = 0;
    // Counts the files that hold the damaged text, without assuming how the store named its copy.
    // Exactly one may.
    for (const auto& name : names) holding += readText(folder / name) == "damaged now";
    EXPECT_EQ(holding, 1);
}

// Sparse, so it costs no space; far beyond any settings file.
constexpr uintmax_t kHugeFile = uintmax_t{1} << 30;

struct Unreadable {
    const char* name;
    bool needsNonRoot;
    void (*make)(const fs::path& file);
    // Also the last check of the case: it looks at what is at the path after the store is done,
    // and it restores access where `make` took it away.
    void (*undo)(const fs::path& file);
};

class UnreadableFileTest : public UserDefaultsTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableFileTest, IsLeftAloneAndNeverOverwritten) {
    if (GetParam().needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    GetParam().make(file);
    const auto before = statOf(file);
    {
        // Building the store must return for each kind. A plain open of a FIFO for reading, for
        // example, would wait for a writer that does not come here.
        NSUserDefaults store(file);
        ASSERT_EQ(logCount(), 1u);
        EXPECT_NE(lastLog().find(file.string()), std::string::npos) << lastLog();
        store.registerDefaults({{"k", "fallback"}});
        EXPECT_EQ(store.stringForKey("k"), "fallback");

        store.setObject("new", "k");
        EXPECT_EQ(store.stringForKey("k"), "new");
        EXPECT_FALSE(store.synchronize());
        EXPECT_FALSE(store.synchronize());
        // Two lines in all: one for the failed read at construction and one for the first refused
        // save. The second save adds none.
        EXPECT_EQ(logCount(), 2u);
        EXPECT_NE(lastLog().find(file.string()), std::string::npos) << lastLog();
    }
    const auto after = statOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The file is not set aside as a damaged one would be, and no temporary is left.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"settings.plist"});
    GetParam().undo(file);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableFileTest,
    ::testing::Values(Unreadable{"PathIsAFolder", false,
                                 [](const fs::path& f) {
                                     fs::create_directory(f);
                                     writeText(f / "inside", "x");
                                 },
                                 [](const fs::path& f) { EXPECT_EQ(readText(f / "inside"), "x"); }},
                      // Replaceable by a rename, so only the refusal keeps these.
                      Unreadable{"PathIsAFifo", false,
                                 [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                                 [](const fs::path& f) { EXPECT_TRUE(fs::is_fifo(f)); }},
                      Unreadable{"TooLargeToBeSettings", false,
                                 [](const fs::path& f) {
                                     writeText(f, "");
                                     // Extends the empty file without writing data, so it has the
                                     // size but hardly any blocks.
                                     fs::resize_file(f, kHugeFile);
                                 },
                                 [](const fs::path& f) { EXPECT_EQ(fs::file_size(f), kHugeFile); }},
                      Unreadable{"NoReadPermission", true,
                                 [](const fs::path& f) {
                                     writeText(f, xmlDocument("<dict><key>k</key><string>secret</string></dict>"));
                                     // The permissions of the folder still allow a rename over
                                     // this file, so the system would not stop a save; the store
                                     // has to hold back by itself.
                                     fs::permissions(f, fs::perms::none);
                                 },
                                 [](const fs::path& f) {
                                     fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
                                     EXPECT_EQ(NSUserDefaults(f).stringForKey("k"), "secret");
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- long histories

// A long history is read apart from the rest of the file, on a thread; what
// the store gives back must be what a reading of the whole file gives.
struct LongFile {
    const char* name;
    std::string before, history, after;  // the dictionary's XML around the history's array
    // What the array must read as. It is built from the same texts as the XML, but not by parsing
    // it.
    PropertyValue expectedHistory;
};

// Each of the 3000 texts takes at least 64 bytes as an XML line, so the history exceeds 192000
// bytes, well above the 64 KiB the test asks for. The empty and the padded text at the end are
// easy to lose when text is cut out by hand.
std::vector<std::string> manySearches() {
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back("search " + std::to_string(i) + " for <b> & \"c\" 東京 \U0001F600");
    texts.push_back("");
    texts.push_back("  spaced  ");
    return texts;
}

std::string stringsXml(const std::vector<std::string>& texts) {
    std::string xml;
    for (const auto& t : texts) {
        std::string escaped;
        // Works byte by byte, which suits UTF-8, as no byte of a longer sequence equals one of the
        // three characters. Escaping each byte once also keeps the "&" of a new entity from being
        // escaped again.
        for (char c : t) {
            if (c == '&') escaped += "&amp;";
            else if (c == '<') escaped += "&lt;";
            else if (c == '>') escaped += "&gt;";
            else escaped += c;
        }
        // An empty text is written as <string/>, a second form of the element that the reader has
        // to know.
        xml += t.empty() ? "\t\t<string/>\n" : "\t\t<string>" + escaped + "</string>\n";
    }
    return xml;
}

PropertyValue arrayOf(const std::vector<std::string>& texts) {
    PropertyArray a;
    for (const auto& t : texts) a.emplace_back(t);
    return PropertyValue(a);
}

// The values here are checked one by one in the test below, so both have to change together. The
// small arrays inside "nested" must not be taken for the history.
const std::string kOtherKeys =
    "\t<key>ShowMenuText</key>\n\t<string>^\\?$ &amp; more</string>\n"
    "\t<key>maxHistoryNum</key>\n\t<integer>-1</integer>\n"
    "\t<key>nested</key>\n\t<dict><key>inner</key><array><string>inner</string></array>"
    "<key>empty</key><array/></dict>\n";

// The shapes vary where the history stands, the white space around it and what it holds besides
// strings. A reader that searches for the key and the end of its array could stop too early at an
// inner </array>, or start at the same key inside another dictionary.
std::vector<LongFile> longFiles() {
    const auto texts = manySearches();
    const std::string strings = stringsXml(texts);
    auto withNumber = arrayOf(texts);
    std::get<PropertyArray>(withNumber.data).emplace_back(int64_t{5});
    auto withArray = arrayOf(texts);
    // At the front, so that the first </array> in the text closes the inner array and not the
    // history.
    std::get<PropertyArray>(withArray.data).insert(std::get<PropertyArray>(withArray.data).begin(),
                                                   PropertyArray{"a", PropertyArray{}});
    auto withDictionary = arrayOf(texts);
    std::get<PropertyArray>(withDictionary.data).emplace_back(PropertyDictionary{{"d", "x"}});
    return {
        {"BetweenOtherKeys", kOtherKeys, "\t<array>\n" + strings + "\t</array>\n", "\t<key>after</key><true/>\n",
         arrayOf(texts)},
        {"FirstKey", "", "<array>" + strings + "</array>", kOtherKeys, arrayOf(texts)},
        {"LastKeyNoSpaces", kOtherKeys, "<array>" + strings + "</array>", "", arrayOf(texts)},
        {"HoldingANumber", kOtherKeys, "<array>" + strings + "<integer>5</integer></array>", "", withNumber},
        {"HoldingAnArray", kOtherKeys,
         "<array><array><string>a</string><array/></array>" + strings + "</array>", "", withArray},
        {"HoldingADictionary", kOtherKeys, "<array>" + strings + "<dict><key>d</key><string>x</string></dict></array>",
         "", withDictionary},
        {"AfterAComment", "<!-- kept by hand -->\n" + kOtherKeys, "<array>" + strings + "</array>", "",
         arrayOf(texts)},
        {"TheKeyAlsoInADictionary",
         kOtherKeys + "\t<key>more</key><dict><key>historyTextArray</key><array/></dict>\n",
         "<array>" + strings + "</array>", "", arrayOf(texts)},
    };
}

class LongHistoryTest : public UserDefaultsTest, public ::testing::WithParamInterface<LongFile> {};

TEST_P(LongHistoryTest, ReadsAsTheWholeFileWouldAndSavesTheSame) {
    const LongFile& f = GetParam();
    writeText(file, xmlDocument("<dict>\n" + f.before + "\t<key>historyTextArray</key>\n" + f.history + f.after +
                                "</dict>"));
    // Guards the test itself: a short file would be read the ordinary way and prove nothing about
    // this one.
    ASSERT_GE(fs::file_size(file), 64u * 1024);
    const bool hasOthers = !f.before.empty() || !f.after.empty();
    // Used before and after a save, so the rewritten file has to satisfy the same expectations as
    // the original text.
    auto check = [&](NSUserDefaults& store) {
        if (hasOthers) {
            EXPECT_EQ(store.stringForKey("ShowMenuText"), "^\\?$ & more");
            EXPECT_EQ(store.integerForKey("maxHistoryNum"), -1);
            EXPECT_EQ(store.objectForKey("nested"),
                      PropertyValue(PropertyDictionary{{"inner", PropertyArray{"inner"}}, {"empty", PropertyArray{}}}));
        }
        EXPECT_EQ(store.objectForKey("historyTextArray"), f.expectedHistory);
    };
    {
        NSUserDefaults store(file);
        check(store);
        // Changes a key apart from the history, yet the save writes the whole file, so the history
        // has to be carried over complete.
        store.setObject("changed", "other");
        ASSERT_TRUE(store.synchronize());
    }
    NSUserDefaults reread(file);
    check(reread);
    EXPECT_EQ(reread.stringForKey("other"), "changed");
    EXPECT_EQ(logCount(), 0u) << lastLog();
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongHistoryTest, ::testing::ValuesIn(longFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaultsTest, ALongHistoryThatDoesNotParseSetsTheFileAsideAndKeepsTheRest) {
    // The stray "<" in the last string breaks the XML deep inside the history, while the keys
    // before it are still readable.
    const std::string damaged =
        xmlDocument("<dict>\n" + kOtherKeys + "\t<key>historyTextArray</key>\n\t<array>\n" +
                    stringsXml(manySearches()) + "\t\t<string>cut <short</string>\n\t</array>\n</dict>");
    writeText(file, damaged);
    {
        NSUserDefaults store(file);
        // The other settings were read before the history was.
        EXPECT_EQ(store.stringForKey("ShowMenuText"), "^\\?$ & more");
        // Nothing is logged yet: the damage comes to light when the history is asked for, two
        // lines below.
        EXPECT_EQ(logCount(), 0u);
        const auto history = store.textListForKey("historyTextArray");
        EXPECT_TRUE(!history || history->empty());
        ASSERT_EQ(logCount(), 1u);
        EXPECT_NE(lastLog().find("an empty history"), std::string::npos) << lastLog();
        const auto names = namesIn(folder);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("settings.plist.corrupt-", 0), 0u) << names[0];
        EXPECT_EQ(readText(folder / names[0]), damaged);
        // The first save after the damage. It writes the settings that were read before, which is
        // why ShowMenuText is found again below, and leaves the history out.
        store.setObject("fresh", "k");
        ASSERT_TRUE(store.synchronize());
    }
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("ShowMenuText"), "^\\?$ & more");
    EXPECT_EQ(reread.stringForKey("k"), "fresh");
    EXPECT_FALSE(reread.objectForKey("historyTextArray").has_value());
}

// ---------------------------------------------------------------- failed writes

// Makes writes in the store's folder fail, and undoes it; each works as root.
struct WriteFailure {
    const char* name;
    // False where breaking removes the folder, and with it any file saved earlier.
    bool hasOldFile;
    bool needsNonRoot;
    void (*breakIt)(const fs::path& folder);
    void (*repair)(const fs::path& folder);
};

// Kept at namespace scope because the functions in the table are plain pointers and cannot capture
// anything.
rlimit savedFileSizeLimit{};
void (*savedFileSizeSignal)(int) = SIG_DFL;

const WriteFailure kWriteFailures[] = {
    {"FolderIsAFile", false, false,
     [](const fs::path& folder) {
         // A file in the folder's place makes every path below it fail, for root as well.
         fs::remove_all(folder);
         writeText(folder, "not a folder");
     },
     [](const fs::path& folder) {
         // The store must not have removed the obstacle to make room for its folder.
         EXPECT_EQ(readText(folder), "not a folder");
         fs::remove(folder);
         fs::create_directory(folder);
     }},
    {"FileSizeLimit", true, false,
     [](const fs::path&) {
         // Over the limit a write fails with EFBIG instead of killing the test.
         savedFileSizeSignal = ::signal(SIGXFSZ, SIG_IGN);
         ::getrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
         rlimit small = savedFileSizeLimit;
         // Lowers the soft limit alone, since an unprivileged process could not raise a lowered
         // hard limit again. 16 KiB lies between the small old file and the 64 KiB value, so the
         // write fails partway through.
         small.rlim_cur = 16 * 1024;
         ::setrlimit(RLIMIT_FSIZE, &small);
     },
     [](const fs::path&) {
         ::setrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
         ::signal(SIGXFSZ, savedFileSizeSignal);
     }},
    {"ReadOnlyFolder", true, true, [](const fs::path& folder) { ::chmod(folder.c_str(), 0500); },
     [](const fs::path& folder) { ::chmod(folder.c_str(), 0700); }},
};

class WriteFailureTest : public UserDefaultsTest, public ::testing::WithParamInterface<WriteFailure> {
protected:
    // Runs after a failed ASSERT too, so a lowered limit or a closed folder does not reach the
    // tests that follow. It comes before the temporary folder is deleted.
    void TearDown() override {
        if (broken_) GetParam().repair(folder);
    }
    void breakWrites() {
        GetParam().breakIt(folder);
        // Records that a repair is due; repairWrites clears it so that TearDown does not repair a
        // second time.
        broken_ = true;
    }
    void repairWrites() {
        GetParam().repair(folder);
        broken_ = false;
    }

private:
    bool broken_ = false;
};

TEST_P(WriteFailureTest, KeepsOldFileLogsOnceAndRetriesLater) {
    const WriteFailure& failure = GetParam();
    if (failure.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const std::string big(64 * 1024, 'x');

    NSUserDefaults store(file);
    store.setObject("old", "k");
    std::string oldBytes;
    if (failure.hasOldFile) {
        ASSERT_TRUE(store.synchronize());
        oldBytes = readText(file);
    }

    breakWrites();
    store.setObject(big, "k");
    const auto lines = logCount();
    // Three attempts in a row with one line expected for all of them, so a program that saves
    // often does not fill its log.
    EXPECT_FALSE(store.synchronize());
    EXPECT_FALSE(store.synchronize());
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.stringForKey("k"), big);
    // Before any check, because the size limit applies to everything this process writes, and a
    // failed ASSERT would otherwise leave writes broken until TearDown.
    repairWrites();

    ASSERT_EQ(logCount(), lines + 1);
    EXPECT_NE(lastLog().find(file.string()), std::string::npos) << lastLog();
    if (failure.hasOldFile) {
        // Byte for byte the old file, with no partly written temporary beside it.
        EXPECT_EQ(readText(file), oldBytes);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"settings.plist"});
    } else {
        EXPECT_TRUE(namesIn(folder).empty());
    }

    // No value is set again before this save: the change that failed must still be waiting in the
    // store.
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(NSUserDefaults(file).stringForKey("k"), big);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"settings.plist"});

    // After a success the next failure is worth a line again.
    if (!failure.hasOldFile) fs::remove(file);
    breakWrites();
    // A different value from the one saved, or there would be nothing to write; with one more
    // character it is still far over the size limit.
    store.setObject(big + "y", "k");
    EXPECT_FALSE(store.synchronize());
    repairWrites();
    EXPECT_EQ(logCount(), lines + 2);
}

INSTANTIATE_TEST_SUITE_P(Failures, WriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- where it lives

class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::vector<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The text is copied, because the pointer from getenv may become invalid once the
            // variable is set again. An unset variable is kept apart from an empty one, so each
            // comes back as it was.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void setOrUnset(const char* name, const char* value) {
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

TEST(UserDefaultsPath, FollowsXdgConfigHomeElseHome) {
    // Must come before the first change below; its destructor restores both variables on every way
    // out.
    EnvironmentGuard guard({"XDG_CONFIG_HOME", "HOME"});
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset and the home folder is used. The last
    // case has another home, so a path remembered from an earlier case would not pass.
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/vantorel/com.vantorel.Vantorel.plist"},
        {"/x/cfg/", "/home/u", "/x/cfg/vantorel/com.vantorel.Vantorel.plist"},
        {"", "/home/u", "/home/u/.config/vantorel/com.vantorel.Vantorel.plist"},
        {nullptr, "/home/u", "/home/u/.config/vantorel/com.vantorel.Vantorel.plist"},
        {"relative/cfg", "/home/v", "/home/v/.config/vantorel/com.vantorel.Vantorel.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        setOrUnset("XDG_CONFIG_HOME", c.xdg);
        setOrUnset("HOME", c.home);
        // Normalised, so the trailing slash in "/x/cfg/" may not change the result.
        EXPECT_EQ(NSUserDefaults::standardPath().lexically_normal(), fs::path(c.expected));
    }
}

TEST_F(UserDefaultsTest, StandardStoreIsThePlatformOne) {
    NSUserDefaults& standard = NSUserDefaults::standardUserDefaults();
    // The same object, not just one with the same path, so changes made through either name are
    // seen through the other.
    EXPECT_EQ(&standard, &desktop.standardUserDefaults());
    EXPECT_EQ(standard.path(), dir / "defaults.plist");
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// A binary file may name one key twice; the value read first must stay the
// value read after a save (libplist's XML reader would keep the other one).
TEST(UserDefaultsRepeatedKeyTest, TheValueReadFirstSurvivesASave) {
    testing::TempDir dir;
    memory::MemoryDesktop desktop(dir / "unused.plist");
    const auto file = dir / "defaults.plist";
    // Built with an explicit length of 64, because the text contains NULs and would otherwise end
    // at the first.
    const std::string bytes(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x01\x02\x03\x51\x6b\x55\x66\x69\x72\x73\x74\x56\x73\x65"
        "\x63\x6f\x6e\x64\x08\x0d\x0f\x15\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x04"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1c",
        64);
    { std::ofstream(file, std::ios::binary) << bytes; }
    {
        NSUserDefaults store(file);
        // Fixes which of the two values counts before anything is saved; the check after the save
        // is measured against it.
        ASSERT_EQ(store.stringForKey("k"), "first");
        // Setting another key forces a rewrite of the file as XML while the repeated key itself is
        // left alone.
        store.setBool(true, "other");
        ASSERT_TRUE(store.synchronize());
    }
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("k"), "first");
}

}  // namespace
}  // namespace vantorel
