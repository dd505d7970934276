// The history shared between its list and the settings store: held once,
// saved away from the caller's thread from what it was when the save was
// asked for, in order, and written out whole before the store goes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/history_list.h"
#include "platform/memory/memory_desktop.h"
#include "platform/user_defaults.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Texts = std::vector<std::string>;

// Wraps the body in a complete property list whose root is a dict. The body goes in as raw XML, so
// callers pass matching key and value elements and escape any markup themselves.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

// The temporary stream closes at the end of the statement, so the text is on disk before a test
// opens the file. A file already there is replaced.
void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

// Reads through a fresh store opened on the file, so the result is what was saved and not what the
// store under test holds in memory. A missing key gives an empty list, and entries that aren't
// texts are skipped.
Texts storedHistory(const std::filesystem::path& file) {
    Texts out;
    // value_or returns the array by value, so the loop's copy outlives the temporary store that is
    // gone once this expression ends.
    for (const auto& v : NSUserDefaults(file).arrayForKey(kHistoryTextArrayKey).value_or(PropertyArray{}))
        if (const auto* text = std::get_if<std::string>(&v.data)) out.push_back(*text);
    return out;
}

// The parameter goes to setSavesInBackground, so each test body runs against both ways of saving
// and must hold for both.
class SharedHistoryTest : public ::testing::TestWithParam<bool> {
protected:
    // Declared before desktop, whose initializer already uses the path; members are built in this
    // order.
    testing::TempDir dir;
    memory::MemoryDesktop desktop{dir / "unused.plist"};  // where the store's lines go
    std::filesystem::path file() const { return dir.path() / "settings.plist"; }
};

TEST_P(SharedHistoryTest, LoadedListIsTheStoresOwn) {
    // The second key has nothing to do with the history. It is there to show that a save keeps the
    // values the list doesn't own.
    write(file(), plist("<key>historyTextArray</key><array><string>b</string><string>a</string></array>"
                        "<key>other</key><integer>7</integer>"));
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    EXPECT_EQ(list.entries(), (Texts{"b", "a"}));
    // One list: the store hands out the very one the history holds.
    EXPECT_EQ(defaults.textListForKey(kHistoryTextArrayKey).get(), &list.entries());
    // Asking for the same key as a plain property still works and gives an array of the same
    // texts.
    EXPECT_EQ(defaults.objectForKey(kHistoryTextArrayKey), PropertyValue(PropertyArray{"b", "a"}));

    ASSERT_TRUE(list.add("c", 30, ""));
    // Adding changes the list alone; store() passes the new state to the defaults, and the save
    // below writes that.
    list.store();
    defaults.saveInBackground();
    // Has to come before the file is read: a background save may still be running until
    // synchronize returns.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(storedHistory(file()), (Texts{"c", "b", "a"}));
    EXPECT_EQ(NSUserDefaults(file()).integerForKey("other"), 7);
}

TEST_P(SharedHistoryTest, ArrayHoldingMoreThanTextsStaysAsItWas) {
    write(file(), plist("<key>historyTextArray</key><array><string>a</string><integer>3</integer></array>"));
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    // The history takes just the texts, so [a, 3] loads as one entry.
    EXPECT_EQ(list.entries(), (Texts{"a"}));
    // Not taken out of the store: the integer is still there to be written back.
    EXPECT_EQ(defaults.objectForKey(kHistoryTextArrayKey), PropertyValue(PropertyArray{"a", int64_t{3}}));
}

TEST_P(SharedHistoryTest, NothingStoredGivesTheRegisteredTexts) {
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    // A mixed array again, this time as a registered fallback: the text is loaded and the integer
    // is passed over.
    defaults.registerDefaults({{kHistoryTextArrayKey, PropertyArray{"x", int64_t{1}}}});
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    EXPECT_EQ(list.entries(), (Texts{"x"}));
    // Succeeds with nothing to write, and the check below proves that no file was created.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(std::filesystem::exists(file()));  // fallbacks never reach the disk
}

TEST_P(SharedHistoryTest, SaveWritesTheListAsItWasWhenAskedFor) {
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    Texts many;
    // Counts down so the newest entry comes first: i = 0 gives "search 19999" and the last round
    // gives "search 0". The large number gives a background save time to overlap with the add
    // below.
    for (int i = 0; i < 20000; ++i) many.push_back("search " + std::to_string(19999 - i));
    defaults.setTextList(std::make_shared<const Texts>(std::move(many)), kHistoryTextArrayKey);
    // The first load found nothing, so the list is loaded again to pick up the texts just set.
    list.load(defaults, kHistoryTextArrayKey);
    list.store();
    defaults.saveInBackground();
    // Recorded while the save may still be writing: not in this file.
    list.add("later", -1, "");
    // "later" was added without another store(), so this must still write the 20000 earlier texts,
    // even though the list itself already counts 20001.
    ASSERT_TRUE(defaults.synchronize());
    const Texts written = storedHistory(file());
    ASSERT_EQ(written.size(), 20000u);
    EXPECT_EQ(written.front(), "search 19999");
    EXPECT_EQ(list.at(0), "later");
    EXPECT_EQ(list.count(), 20001u);

    // Once the list is stored again, the added entry belongs to the next save and reaches the
    // file.
    list.store();
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(storedHistory(file()).front(), "later");
}

TEST_P(SharedHistoryTest, SavesReachTheFileInOrder) {
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    HistoryList list;
    list.load(defaults, kHistoryTextArrayKey);
    // Each round asks for a save of a longer list. If an older one landed last, say that of i =
    // 48, the file would hold 49 texts with "s48" in front.
    for (int i = 0; i < 50; ++i) {
        list.add("s" + std::to_string(i), -1, "");
        list.store();
        defaults.saveInBackground();
    }
    ASSERT_TRUE(defaults.synchronize());
    const Texts written = storedHistory(file());
    ASSERT_EQ(written.size(), 50u);
    EXPECT_EQ(written.front(), "s49");
}

// No synchronize here: leaving the inner scope destroys the store, and that alone must finish the
// pending save before the file is read.
TEST_P(SharedHistoryTest, StoreGoingAwayFinishesTheSave) {
    {
        NSUserDefaults defaults(file());
        defaults.setSavesInBackground(GetParam());
        defaults.setTextList(std::make_shared<const Texts>(Texts{"kept"}), kHistoryTextArrayKey);
        defaults.saveInBackground();
    }
    EXPECT_EQ(storedHistory(file()), (Texts{"kept"}));
}

TEST_P(SharedHistoryTest, TextsTheFileCannotHoldAreLeftOutNotTheRest) {
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    // The explicit length of 6 keeps the NUL and the "in" after it; without it the text would end
    // at "nul" and be storable. The byte 0xff is never valid UTF-8. So two of the four texts must
    // be dropped, and the log line counts them.
    defaults.setTextList(std::make_shared<const Texts>(Texts{"good", std::string("nul\0in", 6), "\xff", "also"}),
                         kHistoryTextArrayKey);
    defaults.saveInBackground();
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(storedHistory(file()), (Texts{"good", "also"}));
    // One line in total, although both saveInBackground and synchronize ran.
    ASSERT_EQ(desktop.logLines().size(), 1u);
    EXPECT_NE(desktop.logLines().front().find("without 2 text(s)"), std::string::npos);
}

TEST_P(SharedHistoryTest, FailedSaveIsToldAndTriedAgain) {
    // An ordinary file stands where the settings folder would have to be, so nothing can be
    // created beneath it and each save fails.
    const auto blocked = dir.path() / "not-a-folder";
    write(blocked, "x");
    NSUserDefaults defaults(blocked / "settings.plist");
    defaults.setSavesInBackground(GetParam());
    defaults.setTextList(std::make_shared<const Texts>(Texts{"a"}), kHistoryTextArrayKey);
    defaults.saveInBackground();
    // The failure is known by the next call, and the values are still unsaved.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(desktop.logLines().size(), 1u);  // once, however many saves fail
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(desktop.logLines().size(), 1u);
    // With the obstacle gone the next save has to succeed. The test makes no folder, so saving
    // must create it, and the value set before the failures must still be there to write.
    std::filesystem::remove(blocked);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(storedHistory(blocked / "settings.plist"), (Texts{"a"}));
}

TEST_P(SharedHistoryTest, SettingAnArrayReplacesTheList) {
    NSUserDefaults defaults(file());
    defaults.setSavesInBackground(GetParam());
    defaults.setTextList(std::make_shared<const Texts>(Texts{"a"}), kHistoryTextArrayKey);
    // A key holds either a shared list or a plain value, and the last one set wins, both in memory
    // and on disk.
    defaults.setObject(PropertyArray{"b"}, kHistoryTextArrayKey);
    EXPECT_EQ(defaults.objectForKey(kHistoryTextArrayKey), PropertyValue(PropertyArray{"b"}));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(storedHistory(file()), (Texts{"b"}));
    defaults.setTextList(std::make_shared<const Texts>(Texts{"c"}), kHistoryTextArrayKey);
    // Removal must also drop a shared list. The file held "b" from the save above, so the key has
    // to disappear from disk too.
    defaults.removeObjectForKey(kHistoryTextArrayKey);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(NSUserDefaults(file()).objectForKey(kHistoryTextArrayKey).has_value());
}

// Names the two runs by parameter: false ends in InPlace, true in InTheBackground.
INSTANTIATE_TEST_SUITE_P(Saves, SharedHistoryTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InTheBackground" : "InPlace"; });

}  // namespace
}  // namespace vantorel
