// Localized strings tables: the shipped English table reads back exactly, and
// a missing or broken table never stands in for a working one.
#include "platform/src/strings_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "test_support.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Truncating lets a test overwrite a table written earlier, and the stream closes on return, so a
// load that follows sees the whole text.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The body brings its own root element, which lets a test build a list whose root is an array
// instead of a dict.
std::string plistOf(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::string greetingTable(const std::string& greeting) {
    return plistOf("<dict><key>Greeting</key><string>" + greeting + "</string></dict>");
}

TEST(StringsTable, ShippedEnglishTableHoldsThePatterns) {
    std::string error;
    // Reads the table from the source tree, so editing that file can fail this test.
    const auto table = StringsTable::load(fs::path(VANTOREL_SOURCE_DIR) / "resources/strings/en.plist", &error);
    ASSERT_TRUE(table.has_value()) << error;
    // The exact count means that an entry added to or removed from the shipped table must be
    // matched here.
    EXPECT_EQ(table->size(), 4u);
    // Without the C++ escaping the value is ^\?$, which matches a lone question mark.
    EXPECT_EQ(table->find("ShowMenuText"), "^\\?$");
    // The desktop's own words for the access switch.
    EXPECT_EQ(table->find("\"Enable access for assistive devices\" is ON."),
              "Assistive technologies are ON in the desktop's accessibility settings: Vantorel can read other "
              "applications.");
    EXPECT_EQ(table->find("NG Pattern"), "^\\s+$");
    EXPECT_EQ(table->find("SearchFieldWords"), "search, find, filter");
    // Keys are case-sensitive: "NG Pattern" exists, its lower-case spelling doesn't.
    EXPECT_FALSE(table->find("ng pattern").has_value());
}

TEST(StringsTable, KeepsOnlyStringEntries) {
    TempDir dir;
    // Two string entries among other kinds of value. The first also checks that named entities and
    // a numeric character reference are decoded.
    writeText(dir / "t.plist", plistOf(R"(<dict>
	<key>text</key><string>a &lt;b&gt; &amp; &#x1F600;</string>
	<key>empty</key><string></string>
	<key>number</key><integer>3</integer>
	<key>flag</key><true/>
	<key>list</key><array><string>x</string></array>
	<key>nested</key><dict><key>inner</key><string>y</string></dict>
</dict>)"));
    const auto table = StringsTable::load(dir / "t.plist");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(table->find("text"), "a <b> & \U0001F600");
    // An empty string is a value of its own, distinct from a missing key, for which find returns
    // nothing.
    EXPECT_EQ(table->find("empty"), "");
    // "inner" is a string, but it sits in a nested dict; entries below the top level aren't lifted
    // into the table.
    for (const char* skipped : {"number", "flag", "list", "nested", "inner"}) {
        EXPECT_FALSE(table->find(skipped).has_value()) << skipped;
    }
}

TEST(StringsTable, UnusableFilesGiveAReason) {
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nothing: no file at all
    };
    // The truncated case keeps 60 characters: 38 for the XML declaration, 1 for the line break and
    // 21 for the opening plist tag. The text thus stops before the dict begins.
    const Case cases[] = {
        {"missing.plist", std::nullopt},
        {"garbage.plist", "not a plist"},
        {"empty.plist", ""},
        {"array.plist", plistOf("<array><string>x</string></array>")},
        {"truncated.plist", plistOf("<dict><key>a</key><string>b</string>").substr(0, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tests whether contents were given, not whether they are empty, so empty.plist is created
        // with no bytes and missing.plist isn't created at all.
        if (c.contents) writeText(dir / c.name, *c.contents);
        std::string error;
        EXPECT_FALSE(StringsTable::load(dir / c.name, &error).has_value());
        // The reason must name the full path, so that a log reader can tell which table failed.
        EXPECT_NE(error.find((dir / c.name).string()), std::string::npos) << error;
        // The error argument is optional, and leaving it out must not change the outcome.
        EXPECT_FALSE(StringsTable::load(dir / c.name).has_value());
    }
    // Neither a folder nor a FIFO is read; the FIFO would block forever.
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    for (const fs::path& notAFile : {dir.path(), dir / "fifo.plist"}) {
        std::string error;
        EXPECT_FALSE(StringsTable::load(notAFile, &error).has_value()) << notAFile;
        EXPECT_NE(error.find(notAFile.string()), std::string::npos) << error;
    }
}

TEST(StringsTable, LocaleNamesTheFilesToTry) {
    using Names = std::vector<std::string>;
    // The encoding and modifier are cut off first, then one part at a time from the right:
    // zh_Hant_TW, zh_Hant, zh. English closes the list and appears once, even for en_GB. Names
    // containing path separators yield English alone, so a locale can't lead out of the strings
    // folder.
    const std::pair<const char*, Names> cases[] = {
        {"de_DE.UTF-8", {"de_DE.plist", "de.plist", "en.plist"}},
        {"de_DE.UTF-8@euro", {"de_DE.plist", "de.plist", "en.plist"}},
        {"sr_RS@latin", {"sr_RS.plist", "sr.plist", "en.plist"}},
        {"zh_Hant_TW", {"zh_Hant_TW.plist", "zh_Hant.plist", "zh.plist", "en.plist"}},
        {"fr", {"fr.plist", "en.plist"}},
        {"en_GB.UTF-8", {"en_GB.plist", "en.plist"}},
        {"en", {"en.plist"}},
        {"C", {"en.plist"}},
        {"C.UTF-8", {"en.plist"}},
        {"POSIX", {"en.plist"}},
        {"", {"en.plist"}},
        {"../../etc/passwd", {"en.plist"}},
        {"de/../../x", {"en.plist"}},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(StringsTable::candidateFiles(locale), expected) << locale;
    }
}

// Runs loadForLocale against three small tables with the locale variables under the test's
// control. Each greeting differs, so the text returned tells which table was loaded.
class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the variables so that the locale of the machine running the tests can't choose
        // the table. Each value is copied before unsetenv, since the pointer from getenv may not
        // survive it.
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // An unset variable is recorded too, as an empty optional, which keeps the positions
            // in step with kVariables.
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        writeText(dir / "en.plist", greetingTable("Hello"));
        writeText(dir / "de.plist", greetingTable("Hallo"));
        writeText(dir / "de_AT.plist", greetingTable("Servus"));
    }
    void TearDown() override {
        // A variable that was unset is unset again and not left as an empty string, so later tests
        // in this process see the environment as it was.
        for (size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i]) {
                ::setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kVariables[i]);
            }
        }
    }
    // Null removes the variable while "" sets it to empty; the cases below need both.
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> greeting() const {
        std::string error;
        const auto table = StringsTable::loadForLocale(dir.path(), &error);
        // A failed load comes back as text, so a failing comparison prints the reason.
        if (!table) return "no table: " + error;
        return table->find("Greeting");
    }

    // SetUp and TearDown both walk this array, and saved_ is matched to it by index.
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    TempDir dir;

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleTest, FirstSetVariableChoosesTheTable) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    // An empty LC_ALL counts as not set, so de_CH decides in the third row; it has no table of its
    // own and falls back to de, giving "Hallo". There is no French table either, so fr_FR ends at
    // English.
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR", "en_US", "Hallo"},
        {"de_AT.UTF-8", nullptr, nullptr, "Servus"},
        {"", "de_CH", "en_US", "Hallo"},
        {nullptr, "fr_FR.UTF-8", "de_DE", "Hello"},  // LC_MESSAGES decides even without its table
        {nullptr, nullptr, "de_AT", "Servus"},
        {nullptr, nullptr, "ja_JP.UTF-8", "Hello"},
        {nullptr, nullptr, "C", "Hello"},
        {nullptr, nullptr, nullptr, "Hello"},
    };
    for (const auto& c : cases) {
        // Unset variables are shown as "-", because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(greeting(), c.expected);
    }
}

TEST_F(LocaleTest, BrokenTableFallsBackAndNoTableIsAnError) {
    set("LANG", "de_AT.UTF-8");
    // Overwrites the Austrian table with text that can't be parsed. Loading moves on to de.plist,
    // just as it would if the file were missing.
    writeText(dir / "de_AT.plist", "broken");
    EXPECT_EQ(greeting(), "Hallo");

    fs::remove(dir / "de.plist");
    EXPECT_EQ(greeting(), "Hello");

    fs::remove(dir / "en.plist");
    std::string error;
    EXPECT_FALSE(StringsTable::loadForLocale(dir.path(), &error).has_value());
    // The message must name every file tried, the broken one as well as the two removed, not just
    // the last.
    for (const char* name : {"de_AT.plist", "de.plist", "en.plist"}) {
        EXPECT_NE(error.find((dir / name).string()), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vantorel
