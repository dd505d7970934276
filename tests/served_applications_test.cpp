/*
 * Checks how the setting that lists the served applications is parsed and how the result answers
 * questions about names and window titles. An entry is a plain name or a dictionary with a name
 * and an optional title pattern. Parsing keeps the good entries and logs a line for each bad one,
 * so a single mistake doesn't disable the rest. The parsed object then tells whether a name is
 * served, whether its windows are filtered by title, and whether a given window is served.
 */
#include "app/served_applications.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace vantorel {
namespace {

using Names = std::vector<std::string>;

// Takes the pattern as a property value, not as a string, so that a case can put a number where a
// text belongs.
PropertyValue titled(const std::string& name, PropertyValue pattern) {
    return PropertyValue(PropertyDictionary{{kServedApplicationNameKey, PropertyValue(name)},
                                            {kServedApplicationWindowTitleKey, std::move(pattern)}});
}

struct SettingCase {
    const char* name;
    PropertyArray setting;
    Names served;
    // How many lines parsing should log: one for each entry that is dropped, none for duplicates.
    size_t logLines;
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class ServedSettingTest : public testing::DesktopTest, public ::testing::WithParamInterface<SettingCase> {};

// Compares both the surviving names and the number of log lines, so an entry that vanishes without
// a word fails as well.
TEST_P(ServedSettingTest, KeepsTheGoodEntriesAndLogsEachBadOne) {
    const SettingCase& c = GetParam();
    const ServedApplications served = ServedApplications::fromSetting(PropertyValue(c.setting));
    EXPECT_EQ(served.names(), c.served);
    EXPECT_EQ(desktop.logLines().size(), c.logLines);
    // Each line has to name the setting, so that a reader of the log knows where to look.
    for (const auto& line : desktop.logLines()) EXPECT_NE(line.find("servedApplications"), std::string::npos) << line;
}

// An entry whose pattern is empty, not a text or doesn't compile, such as "Notes (" with its open
// group, is dropped whole. Keeping its name without the pattern would serve every window. A
// dictionary with no pattern at all is valid and does serve them all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServedSettingTest,
    ::testing::Values(
        SettingCase{"Names", {"gedit", "org.kde.kate"}, {"gedit", "org.kde.kate"}, 0},
        SettingCase{"Empty", {}, {}, 0},
        SettingCase{"DuplicateNamedOnce", {"gedit", titled("gedit", "Notes"), "gedit"}, {"gedit"}, 0},
        SettingCase{"EmptyName", {"", "gedit"}, {"gedit"}, 1},
        SettingCase{"WrongType", {PropertyValue(int64_t{3}), PropertyValue(true), "gedit"}, {"gedit"}, 2},
        SettingCase{"NestedArray", {PropertyValue(PropertyArray{"gedit"})}, {}, 1},
        SettingCase{"DictionaryWithoutName", {PropertyValue(PropertyDictionary{{"windowTitle", "x"}})}, {}, 1},
        SettingCase{"DictionaryNameNotText", {PropertyValue(PropertyDictionary{{"name", int64_t{1}}})}, {}, 1},
        SettingCase{"DictionaryEmptyName", {titled("", "x")}, {}, 1},
        SettingCase{"PatternDoesNotCompile", {titled("Chromium", "Notes ("), "gedit"}, {"gedit"}, 1},
        SettingCase{"EmptyPattern", {titled("Chromium", "")}, {}, 1},
        SettingCase{"PatternNotText", {titled("Chromium", int64_t{5})}, {}, 1},
        SettingCase{"DictionaryWithoutPattern", {PropertyValue(PropertyDictionary{{"name", "Chromium"}})},
                    {"Chromium"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class ServedApplicationsTest : public testing::DesktopTest {};

// The default goes through the same parser as a stored setting and must come out with one name and
// no title filter.
TEST_F(ServedApplicationsTest, DefaultServesTheNotesApplication) {
    const auto served = ServedApplications::fromSetting(defaultServedApplications());
    EXPECT_EQ(served.names(), Names{"com.evernote.Evernote"});
    EXPECT_TRUE(served.servesWindow("com.evernote.Evernote", "anything"));
    EXPECT_FALSE(served.filtersWindows("com.evernote.Evernote"));
}

TEST_F(ServedApplicationsTest, NotAListServesNothingWithOneLogLine) {
    for (const PropertyValue& value : {PropertyValue("gedit"), PropertyValue(int64_t{1}), PropertyValue(PropertyDictionary{})}) {
        // The log grows over the loop's three values, so each pass measures from its own starting
        // size.
        const size_t before = desktop.logLines().size();
        EXPECT_TRUE(ServedApplications::fromSetting(value).names().empty());
        EXPECT_EQ(desktop.logLines().size(), before + 1);
    }
    EXPECT_TRUE(ServedApplications::fromSetting(std::nullopt).names().empty());
}

TEST_F(ServedApplicationsTest, WindowTitlePatternChoosesTheWindows) {
    // The \b asks for a word boundary after Notes, which the space in "Notes - Chromium" provides.
    const auto served = ServedApplications::fromSetting(PropertyValue(PropertyArray{titled("Chromium", "^Notes\\b"), "gedit"}));
    EXPECT_TRUE(served.serves("Chromium"));
    EXPECT_TRUE(served.filtersWindows("Chromium"));
    EXPECT_TRUE(served.servesWindow("Chromium", "Notes - Chromium"));
    // The pattern is searched for anywhere in the title, so it is the ^ that excludes this one.
    EXPECT_FALSE(served.servesWindow("Chromium", "My Notes - Chromium")) << "anchored by the pattern itself";
    EXPECT_FALSE(served.servesWindow("Chromium", "notes - Chromium")) << "case-sensitive, as every pattern";
    EXPECT_FALSE(served.servesWindow("Chromium", ""));
    EXPECT_TRUE(served.servesWindow("gedit", ""));
    EXPECT_FALSE(served.filtersWindows("gedit"));
    EXPECT_FALSE(served.serves("chromium")) << "names are exact";
    EXPECT_FALSE(served.servesWindow("Firefox", "Notes"));
}

// Entries of one name add up: the plain entry admits what the pattern would exclude, so "Mail" is
// served.
TEST_F(ServedApplicationsTest, AnEntryWithoutPatternServesEveryWindowOfItsName) {
    const auto served = ServedApplications::fromSetting(PropertyValue(PropertyArray{titled("Chromium", "^Notes"), "Chromium"}));
    EXPECT_FALSE(served.filtersWindows("Chromium"));
    EXPECT_TRUE(served.servesWindow("Chromium", "Mail"));
}

TEST_F(ServedApplicationsTest, SeveralPatternsOfOneNameAnyMatches) {
    // "Notes" fits the first pattern, "My Mail" the second, and "News" neither.
    const auto served =
        ServedApplications::fromSetting(PropertyValue(PropertyArray{titled("Chromium", "^Notes"), titled("Chromium", "Mail$")}));
    EXPECT_TRUE(served.servesWindow("Chromium", "Notes"));
    EXPECT_TRUE(served.servesWindow("Chromium", "My Mail"));
    EXPECT_FALSE(served.servesWindow("Chromium", "News"));
}

}  // namespace
}  // namespace vantorel
