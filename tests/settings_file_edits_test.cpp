// The settings file edited by hand while the program runs, and values in it
// that the program cannot use: an edit made outside is read, applied and
// never written over; an unusable value is never destroyed; the file stays
// one that other XML readers parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/history_list.h"
#include "app/served_applications.h"
#include "app/vantorel_app_delegate.h"
#include "platform/user_defaults.h"
#include "test_support.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The body is inserted as it stands, without escaping, so a test can also pass XML that is broken
// or holds bytes that are not UTF-8.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// Binary mode keeps the comparison exact to the byte. A file that cannot be opened gives an empty
// text.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// As an editor saves: written beside the file, then renamed over it.
void editOutside(const fs::path& file, const std::string& text) {
    // In the same directory, so the rename stays within one file system. The suffix does not
    // contain the marker the tests search for, so a leftover would not be counted as a kept copy.
    const fs::path beside = file.string() + ".editor";
    // The stream is a temporary that is closed at the end of this statement, so the whole text is
    // written out before the rename.
    std::ofstream(beside, std::ios::binary) << text;
    fs::rename(beside, file);
}

// Looks at the directory itself and not below it, so a test with a linked file has to pass the
// directory of the link's target.
std::vector<fs::path> copiesIn(const fs::path& dir, const std::string& marker) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(marker) != std::string::npos) found.push_back(entry.path());
    return found;
}

// Whether another reader of property lists takes the file.
bool pythonReads(const fs::path& file) {
    const std::string command = "python3 -c 'import plistlib, sys; plistlib.load(open(sys.argv[1], \"rb\"))' '" +
                                file.string() + "' 2>/dev/null";
    // plistlib raises an exception for a file it cannot parse, which makes the interpreter exit
    // with a status other than zero. A machine without python3 gives false as well.
    return std::system(command.c_str()) == 0;
}

// Tests here build their own store on file, while the desktop is there to collect log lines. The
// order of the members matters: dir is made first and removed last, because the other two take
// their paths from it.
class SettingsFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path file = dir / "settings.plist";
    // Has a path of its own, so that the desktop's settings do not mix with the file under test.
    memory::MemoryDesktop desktop{dir / "unused.plist"};  // where the store's lines go
    size_t lines() const { return desktop.logLines().size(); }
};

// ---------------------------------------------------------------- edits made outside

TEST_F(SettingsFileTest, AnEditMadeOutsideIsTakenKeyByKeyAndOurOwnSavesAreNot) {
    NSUserDefaults store(file);
    store.setObject("mine", "a");
    store.setObject(1, "b");
    ASSERT_TRUE(store.synchronize());
    // Set after the save, so at the time of the edit this value exists in memory and not in the
    // file.
    store.setObject("not saved yet", "c");
    std::vector<std::string> changed;
    std::vector<std::vector<std::string>> outside;
    // Both observers are added after the store's first values were set, so the two lists start
    // with what the reload reports.
    const auto observer = store.addChangeObserver([&](const std::string& key) { changed.push_back(key); });
    const auto outsideObserver =
        store.addOutsideChangeObserver([&](const std::vector<std::string>& keys) { outside.push_back(keys); });

    editOutside(file, plist("<key>a</key><string>theirs</string><key>b</key><integer>1</integer>"
                            "<key>d</key><true/>"));
    EXPECT_TRUE(store.reloadIfChangedOutside());
    // Against the last save, "a" has a new value and "d" is new, while "b" is still 1. "c" is
    // missing from the edit but was never in the file, so it does not count as removed. The keys
    // arrive in one call here and one by one in the other observer.
    EXPECT_EQ(outside, (std::vector<std::vector<std::string>>{{"a", "d"}}));
    EXPECT_EQ(changed, (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(store.stringForKey("a"), "theirs");
    EXPECT_TRUE(store.boolForKey("d"));
    EXPECT_EQ(store.stringForKey("c"), "not saved yet");
    // Our change the file did not have joins it at once.
    NSUserDefaults reread(file);
    // A second store on the same path sees what is on disk, which shows that the merged result was
    // written without another call to synchronize.
    EXPECT_EQ(reread.stringForKey("a"), "theirs");
    EXPECT_EQ(reread.integerForKey("b"), 1);
    EXPECT_EQ(reread.stringForKey("c"), "not saved yet");
    EXPECT_TRUE(reread.boolForKey("d"));
    ASSERT_EQ(lines(), 1u);
    EXPECT_NE(desktop.logLines().front().find("changed by another program"), std::string::npos);

    // Our own save, and the same bytes under a new name, are no edits.
    store.setObject(2, "e");
    ASSERT_TRUE(store.synchronize());
    EXPECT_FALSE(store.reloadIfChangedOutside());
    const std::string same = readBytes(file);
    // The rename puts a different file with a new time stamp at the path, so the store has to
    // compare contents to see that nothing was edited.
    editOutside(file, same);
    EXPECT_FALSE(store.reloadIfChangedOutside());
    // Still the one report from the first edit.
    EXPECT_EQ(outside.size(), 1u);
    EXPECT_EQ(lines(), 1u);
}

// A save made before the store heard of the edit reads it first: the edit
// wins for every key it changed, ours stay for the others.
struct UnheardEdit {
    // Each case pairs a way of saving with a key that is either untouched by the edit or changed
    // by it.
    const char* name;
    bool inBackground;
    // Set after the edit. With "a" both sides changed the same key, with "c" the two changes can
    // stand side by side.
    const char* ourKey;
    const char* a;  // what "a" holds after the save
};

class UnheardEditTest : public SettingsFileTest, public ::testing::WithParamInterface<UnheardEdit> {};

TEST_P(UnheardEditTest, IsNeverWrittenOver) {
    const UnheardEdit& c = GetParam();
    {
        // The inner block destroys the store before the file is read again, so work it still had
        // pending cannot be missed by the checks below.
        NSUserDefaults store(file);
        store.setSavesInBackground(c.inBackground);
        store.setObject("mine", "a");
        ASSERT_TRUE(store.synchronize());
        editOutside(file, plist("<key>a</key><string>theirs</string><key>b</key><integer>2</integer>"));
        // No reload is asked for between the edit and this change, so it is the save that has to
        // notice the edit.
        store.setObject("later here", c.ourKey);
        store.saveInBackground();
        ASSERT_TRUE(store.synchronize());
        // The store itself gives way as well: in the cases with the key "a" its value goes from
        // "later here" back to "theirs" during the save.
        EXPECT_EQ(store.stringForKey("a"), c.a);
    }
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("a"), c.a);
    EXPECT_EQ(reread.integerForKey("b"), 2);
    // With the key "a" our text lost to the edit, which was checked above.
    if (std::string(c.ourKey) != "a") {
        EXPECT_EQ(reread.stringForKey(c.ourKey), "later here");
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, UnheardEditTest,
                         ::testing::Values(UnheardEdit{"OtherKey", false, "c", "theirs"},
                                           UnheardEdit{"SameKey", false, "a", "theirs"},
                                           UnheardEdit{"OtherKeyInBackground", true, "c", "theirs"},
                                           UnheardEdit{"SameKeyInBackground", true, "a", "theirs"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, AnEditThatCannotBeReadIsKeptBeforeTheNextSave) {
    NSUserDefaults store(file);
    store.setObject("mine", "a");
    ASSERT_TRUE(store.synchronize());
    // The string element is never closed, so the end tags added by plist make the XML badly
    // formed.
    const std::string broken = plist("<key>a</key><string>half an edit");
    editOutside(file, broken);
    // Reported as no change, since there is nothing that could be applied. The second call meets
    // the same bytes and must not log them again.
    EXPECT_FALSE(store.reloadIfChangedOutside());
    EXPECT_FALSE(store.reloadIfChangedOutside());
    EXPECT_EQ(lines(), 1u) << "told once";
    EXPECT_EQ(store.stringForKey("a"), "mine");
    EXPECT_EQ(readBytes(file), broken) << "left as it is until a save";

    store.setObject("newer", "a");
    ASSERT_TRUE(store.synchronize());
    // The save needs the path for its own file, so the unreadable one is put aside first, byte for
    // byte.
    const auto kept = copiesIn(dir.path(), ".unusable-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readBytes(kept.front()), broken);
    EXPECT_EQ(NSUserDefaults(file).stringForKey("a"), "newer");
    store.setObject("newest", "a");
    ASSERT_TRUE(store.synchronize());
    // After the first save the file is the store's own again, so the second one has nothing to
    // preserve.
    EXPECT_EQ(copiesIn(dir.path(), ".unusable-").size(), 1u);
}

// A copy kept of a linked file lies beside what the link leads to; clearing
// the history takes it too, as it holds the history.
TEST_F(SettingsFileTest, ACopyKeptBesideALinksTargetGoesWithTheHistory) {
    const fs::path dotfiles = dir / "dotfiles";
    fs::create_directory(dotfiles);
    const fs::path target = dotfiles / "settings.plist";
    // The history is a text where a list is expected, which makes it unusable and forces a copy
    // once it is replaced.
    std::ofstream(target, std::ios::binary)
        << plist("<key>historyTextArray</key><string>secret</string>");
    fs::create_symlink(target, file);
    NSUserDefaults store(file);
    HistoryList history;
    history.load(store, kHistoryTextArrayKey);
    // The number is the limit for the list, here well above the single entry.
    history.add("new", 30, "");
    history.store();
    ASSERT_TRUE(store.synchronize());
    // The copy follows the link: it is looked for in the directory of the target, not in the one
    // where the link lies.
    ASSERT_EQ(copiesIn(dotfiles, ".unusable-").size(), 1u) << "kept beside the target";
    EXPECT_EQ(store.removeSetAsideCopies(), 1u);
    EXPECT_TRUE(copiesIn(dotfiles, ".unusable-").empty());
    // A save that renamed a new file over the path itself would have turned the link into a plain
    // file.
    EXPECT_TRUE(fs::is_symlink(file)) << "the link itself stays";
    EXPECT_TRUE(fs::exists(target));
}

// ---------------------------------------------------------------- values that cannot be used

struct UnusableHistory {
    const char* name;
    std::string history;  // the XML under historyTextArray
    // The texts that can still be used, in their order; empty when the value is no list.
    Texts loaded;
    bool kept;  // a copy is kept before the history is replaced
};

class UnusableHistoryTest : public SettingsFileTest, public ::testing::WithParamInterface<UnusableHistory> {};

TEST_P(UnusableHistoryTest, IsKeptInACopyBeforeItIsReplacedAndTheRestApplies) {
    const UnusableHistory& c = GetParam();
    const std::string original =
        plist("<key>historyTextArray</key>" + c.history + "<key>maxHistoryNum</key><integer>7</integer>");
    std::ofstream(file, std::ios::binary) << original;
    NSUserDefaults store(file);
    HistoryList history;
    history.load(store, kHistoryTextArrayKey);
    // Entries that are not texts are dropped one by one, so a list of 3, "kept" and 1.5 loads as
    // "kept".
    EXPECT_EQ(history.entries(), c.loaded);
    EXPECT_EQ(store.integerForKey("maxHistoryNum"), 7);
    if (c.kept) {
        ASSERT_EQ(lines(), 1u);
        const std::string& line = desktop.logLines().front();
        EXPECT_NE(line.find("\"historyTextArray\""), std::string::npos) << line;
        // The line may name the key but must not quote the value; the word "secret" is planted in
        // the table for this check.
        EXPECT_EQ(line.find("secret"), std::string::npos) << "the history is private: " << line;
    } else {
        EXPECT_EQ(lines(), 0u);
    }
    // Nothing is copied before the value is replaced: it is written back as it was.
    const std::optional<PropertyValue> stored = store.objectForKey(kHistoryTextArrayKey);
    store.setObject(1, "other");
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(copiesIn(dir.path(), ".unusable-").empty());
    // Read after the save of "other", because the copy is made of the file as it is just before
    // the history is replaced, not of the text the test first wrote.
    const std::string beforeReplacing = readBytes(file);

    history.add("new", 7, "");
    history.store();
    ASSERT_TRUE(store.synchronize());
    const auto kept = copiesIn(dir.path(), ".unusable-");
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (c.kept) {
        EXPECT_EQ(readBytes(kept.front()), beforeReplacing);
        // The copy can be opened as a settings file of its own and gives the old history back as
        // the same value, numbers and undecodable parts included.
        EXPECT_EQ(NSUserDefaults(kept.front()).objectForKey(kHistoryTextArrayKey), stored);
    }
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.integerForKey("maxHistoryNum"), 7);
    Texts expected{"new"};
    // New entries go in front, so the list that loaded as "kept" is stored as "new", "kept".
    expected.insert(expected.end(), c.loaded.begin(), c.loaded.end());
    EXPECT_EQ(*reread.textListForKey(kHistoryTextArrayKey), expected);
    // Once kept, later saves add no copies.
    history.add("newer", 7, "");
    history.store();
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(copiesIn(dir.path(), ".unusable-").size(), c.kept ? 1u : 0u);
}

// The bytes ff and fe do not occur in UTF-8, which makes that one entry unusable while its
// neighbour still loads. The last row is the counterpart: a sound list is replaced without a copy
// or a log line.
INSTANTIATE_TEST_SUITE_P(
    Histories, UnusableHistoryTest,
    ::testing::Values(
        UnusableHistory{"Dictionary", "<dict><key>a</key><string>secret</string></dict>", {}, true},
        UnusableHistory{"Text", "<string>secret</string>", {}, true},
        UnusableHistory{"NumbersInIt", "<array><integer>3</integer><string>kept</string><real>1.5</real></array>",
                        {"kept"}, true},
        UnusableHistory{"NotUtf8InIt", "<array><string>secret \xff\xfe</string><string>kept</string></array>",
                        {"kept"}, true},
        UnusableHistory{"TextsOnly", "<array><string>kept</string></array>", {"kept"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- texts XML cannot carry

TEST_F(SettingsFileTest, SearchesXmlCannotCarryKeepTheFileReadableAndComeBackExactly) {
    // XML 1.0 allows no control characters below U+0020 except tab, line feed and carriage return,
    // and neither U+FFFE nor U+FFFF, not even as character references. The carriage return is
    // legal, but a parser turns a bare one into a line feed, so it comes back only if it was
    // written in escaped form.
    const Texts searches{"escape \x1b[1m", "bell \x07", "U+FFFE \xef\xbf\xbe", "U+FFFF \xef\xbf\xbf",
                         "\x01", "tab\tnew line\nreturn\r", "plain"};
    {
        NSUserDefaults store(file);
        // Goes straight to the store, without a HistoryList that could change or drop entries on
        // the way.
        store.setTextList(std::make_shared<const Texts>(searches), kHistoryTextArrayKey);
        store.setObject("^\\?$", "showMenuText");
        ASSERT_TRUE(store.synchronize());
    }
    EXPECT_TRUE(pythonReads(file)) << readBytes(file);
    // A second, independent parser; it checks that the XML is well formed, not that the property
    // list makes sense.
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()), 0);
    NSUserDefaults reread(file);
    EXPECT_EQ(*reread.textListForKey(kHistoryTextArrayKey), searches);
    EXPECT_EQ(reread.stringForKey("showMenuText"), "^\\?$");
    // Texts stored in another form because of XML are still usable values, so nothing is reported
    // about them.
    EXPECT_EQ(lines(), 0u);
}

// Data in the history that the store did not write for a text is not taken for one.
TEST_F(SettingsFileTest, DataThatXmlCouldCarryIsNoText) {
    // "plain" in base64: a text XML carries would have been written as one.
    std::ofstream(file) << plist("<key>historyTextArray</key><array><data>cGxhaW4=</data><string>kept</string></array>");
    NSUserDefaults store(file);
    // The data entry is skipped on its own and the text after it still counts.
    EXPECT_EQ(*store.textListForKey(kHistoryTextArrayKey), Texts{"kept"});
}

// ---------------------------------------------------------------- the program

class SettingsFileAppTest : public testing::DesktopTest {
protected:
    fs::path file = dir / "defaults.plist";
    // The program takes its default patterns from these localized strings; the tests for values of
    // the wrong kind expect to see the first one.
    void SetUp() override {
        desktop.setLocalizedString("ShowMenuText", "^\\?$");
        desktop.setLocalizedString("NG Pattern", "^\\s+$");
    }
    // The tests write the settings file before they call this, since the launch reads it. The cast
    // holds because the object is made from the delegate's own class.
    VantorelAppDelegate& launch() {
        return static_cast<VantorelAppDelegate&>(desktop.launch(VantorelAppDelegate::delegateClass()));
    }
};

TEST_F(SettingsFileAppTest, AnEditMadeOutsideAppliesAtOnceAndOurUnsavedSearchesJoinIt) {
    std::ofstream(file) << plist("<key>historyTextArray</key><array><string>old</string><string>gone</string></array>");
    VantorelAppDelegate& delegate = launch();
    delegate.addHistory("saved");
    // Recording does not save at once; once the delay has passed on the desktop's own clock, the
    // file holds "saved", "old", "gone".
    desktop.advanceTime(VantorelAppDelegate::kHistoryWriteDelay);
    ASSERT_EQ(NSUserDefaults(file).textListForKey(kHistoryTextArrayKey)->front(), "saved");
    delegate.addHistory("mine");  // not on disk yet

    // The user edits the file by hand: a limit, a pattern, an application,
    // an entry taken out of the history and one put in.
    editOutside(file, plist("<key>historyTextArray</key><array><string>theirs</string><string>saved</string>"
                            "<string>old</string></array>"
                            "<key>maxHistoryNum</key><integer>3</integer>"
                            "<key>showMenuText</key><string>^!$</string>"
                            "<key>servedApplications</key><array><string>Other</string></array>"));
    // Stands for the notice that the file has changed, so that the test does not depend on a real
    // watch.
    ASSERT_TRUE(desktop.settingsFileChanged());
    EXPECT_EQ(delegate.maxHistoryNum, 3);
    EXPECT_EQ(delegate.triggerPattern(), std::optional<std::string>("^!$"));
    EXPECT_TRUE(delegate.servedApplications()->serves("Other"));
    // The edited list takes the place of the built-in one and is not added to it.
    EXPECT_FALSE(delegate.servedApplications()->serves(kServedApplicationBundleIdentifier));
    // The edit is the base: "theirs", "saved", "old". Our one unsaved change, "mine", is made
    // again in front of it. "gone" was in the last saved list and is missing from the edit, so it
    // was taken out on purpose and stays out.
    const Texts merged{"mine", "theirs", "saved", "old"};
    EXPECT_EQ(delegate.historyArray().entries(), merged);
    // Written at once, the edit kept whole.
    NSUserDefaults reread(file);
    EXPECT_EQ(*reread.textListForKey(kHistoryTextArrayKey), merged);
    EXPECT_EQ(reread.integerForKey("maxHistoryNum"), 3);
    EXPECT_EQ(reread.stringForKey("showMenuText"), "^!$");
    // The edited limit applies from the next recording.
    delegate.addHistory("next");
    // The merge itself left four entries in spite of the new limit of 3. Recording makes five, and
    // then the list is cut to the newest three.
    EXPECT_EQ(delegate.historyArray().entries(), (Texts{"next", "mine", "theirs"}));
}

TEST_F(SettingsFileAppTest, AnEntryTakenOutHereStaysOutOfAnEditedHistory) {
    std::ofstream(file) << plist("<key>historyTextArray</key><array><string>a</string><string>b</string></array>");
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    HistoryList history;
    history.load(defaults, kHistoryTextArrayKey);
    // Positions count from zero, so this takes out the second entry.
    ASSERT_TRUE(history.removeAt(1));  // "b", not saved yet
    editOutside(file, plist("<key>historyTextArray</key><array><string>c</string><string>b</string>"
                            "<string>a</string></array>"));
    // The store has to read the file first; the history then works from the list the store holds.
    ASSERT_TRUE(defaults.reloadIfChangedOutside());
    // True because a change of ours, the removal of "b", had to be made again on the edited list.
    EXPECT_TRUE(history.takeOutsideEdit());
    EXPECT_EQ(history.entries(), (Texts{"c", "a"}));
    // Saved changes are not made again.
    history.store();
    ASSERT_TRUE(defaults.synchronize());
    editOutside(file, plist("<key>historyTextArray</key><array><string>b</string></array>"));
    ASSERT_TRUE(defaults.reloadIfChangedOutside());
    // Nothing unsaved is left to add, so the edit is taken as it is and "b" may come back although
    // it was once removed here.
    EXPECT_FALSE(history.takeOutsideEdit());
    EXPECT_EQ(history.entries(), Texts{"b"});
}

// A stored limit is the 64-bit integer it is: 2^32 read as 32 bits is 0,
// and the next recording would empty the history.
struct StoredLimit {
    const char* name;
    std::string xml;
    // What the program must report as its limit, before anything is recorded.
    int64_t limit;
    size_t kept;  // entries after recording one more into three
};

class StoredLimitTest : public SettingsFileAppTest, public ::testing::WithParamInterface<StoredLimit> {};

TEST_P(StoredLimitTest, IsUsedWhole) {
    const StoredLimit& c = GetParam();
    std::ofstream(file) << plist("<key>maxHistoryNum</key>" + c.xml +
                                 "<key>historyTextArray</key><array><string>c</string><string>b</string>"
                                 "<string>a</string></array>");
    VantorelAppDelegate& delegate = launch();
    EXPECT_EQ(delegate.maxHistoryNum, c.limit);
    delegate.addHistory("new");
    // Three entries are loaded and one is added, so a limit of 4 or more keeps four and a limit of
    // 2 keeps two.
    EXPECT_EQ(delegate.historyArray().count(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StoredLimitTest,
    ::testing::Values(StoredLimit{"TwoToThe32", "<integer>4294967296</integer>", int64_t{1} << 32, 4},
                      StoredLimit{"TwoToThe32AndTwo", "<integer>4294967298</integer>", (int64_t{1} << 32) + 2, 4},
                      StoredLimit{"Largest", "<integer>9223372036854775807</integer>",
                                  std::numeric_limits<int64_t>::max(), 4},
                      StoredLimit{"TwoToThe31", "<integer>2147483648</integer>", int64_t{1} << 31, 4},
                      StoredLimit{"Negative", "<integer>-1</integer>", -1, 4},
                      StoredLimit{"Two", "<integer>2</integer>", 2, 2},
                      StoredLimit{"WholeNumberText", "<string> 2 </string>", 2, 2},
                      StoredLimit{"Real", "<real>2.9</real>", 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A trigger pattern or limit of the wrong kind: the default is used, one
// line names the key, and the value goes from the file only with a copy.
struct WrongKind {
    const char* name;
    // Either showMenuText or maxHistoryNum; the test chooses a fitting replacement by it.
    const char* key;
    std::string xml;
};

class WrongKindTest : public SettingsFileAppTest, public ::testing::WithParamInterface<WrongKind> {};

TEST_P(WrongKindTest, UsesTheDefaultAndIsKeptBeforeItIsReplaced) {
    const WrongKind& c = GetParam();
    const std::string original = plist(std::string("<key>") + c.key + "</key>" + c.xml +
                                       "<key>recordingPaused</key><true/>");
    std::ofstream(file) << original;
    VantorelAppDelegate& delegate = launch();
    // The default comes from the localized string set in SetUp.
    EXPECT_EQ(delegate.triggerPattern(), std::optional<std::string>("^\\?$"));
    EXPECT_EQ(delegate.maxHistoryNum, 30);
    EXPECT_TRUE(delegate.recordingPaused) << "the rest applies";
    // Counts the log lines that name the key in quotes; each comparison adds 0 or 1.
    size_t naming = 0;
    for (const auto& line : desktop.logLines()) naming += line.find(std::string("\"") + c.key + "\"") != std::string::npos;
    EXPECT_EQ(naming, 1u);
    // Makes the program go through its settings again while the wrong value is still there. The
    // count below starts afresh over the whole log, so a repeated complaint would make it 2.
    delegate.changeSetting();
    naming = 0;
    for (const auto& line : desktop.logLines()) naming += line.find(std::string("\"") + c.key + "\"") != std::string::npos;
    EXPECT_EQ(naming, 1u) << "told once";

    // The settings window stores a value in its place.
    desktop.editSetting(c.key, std::string(c.key) == "showMenuText" ? PropertyValue("^!$") : PropertyValue(5), "changeSetting:");
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults().synchronize());
    const auto kept = copiesIn(dir.path(), ".unusable-");
    ASSERT_EQ(kept.size(), 1u);
    // Nothing was saved between the launch and the replacement, so the copy equals the very text
    // the test wrote.
    EXPECT_EQ(readBytes(kept.front()), original);
}

// A boolean is not read as a limit of 1, and "many" is refused where a text such as " 2 " is
// accepted.
INSTANTIATE_TEST_SUITE_P(Kinds, WrongKindTest,
                         ::testing::Values(WrongKind{"PatternAsNumber", "showMenuText", "<integer>5</integer>"},
                                           WrongKind{"PatternAsList", "showMenuText", "<array/>"},
                                           WrongKind{"LimitAsText", "maxHistoryNum", "<string>many</string>"},
                                           WrongKind{"LimitAsBoolean", "maxHistoryNum", "<true/>"},
                                           WrongKind{"LimitAsDate", "maxHistoryNum", "<date>2020-01-01T00:00:00Z</date>"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A desktop that watches the settings file as the real one does; the test
// says when the file changed.
class WatchingDesktop : public memory::MemoryDesktop {
public:
    using MemoryDesktop::MemoryDesktop;
    // Keeps the callback for the test to call and hands out a handle whose lifetime stands for the
    // watch: the watch is over when the last owner lets the handle go.
    std::shared_ptr<void> watchFile(const fs::path& file, std::function<void()> changed) override {
        watched = file;
        fileChanged = std::move(changed);
        auto handle = std::make_shared<int>(0);
        watch = handle;
        return handle;
    }
    fs::path watched;
    std::function<void()> fileChanged;
    // Weak, so that looking at the watch from here does not keep it alive.
    std::weak_ptr<int> watch;
};

TEST(WatchedSettingsFile, AnEditIsReadAtOnceUnlessTheMenuIsUpThenOnceItCloses) {
    for (const bool menuUp : {false, true}) {
        SCOPED_TRACE(menuUp ? "menu up" : "no menu");
        testing::TempDir dir;
        const fs::path file = dir / "settings.plist";
        // Made anew in each round, since the standard store belongs to the desktop and must not
        // carry over values from the round before.
        WatchingDesktop desktop(file);
        NSUserDefaults& store = NSUserDefaults::standardUserDefaults();
        // The watch is on the path the store really uses.
        ASSERT_EQ(desktop.watched, store.path());
        ASSERT_TRUE(desktop.fileChanged);
        store.setObject("ours", "k");
        ASSERT_TRUE(store.synchronize());
        // The event tracking mode is the one the run loop is in while a menu is up.
        if (menuUp) desktop.setRunLoopMode(NSEventTrackingRunLoopMode);
        editOutside(file, plist("<key>k</key><string>theirs</string>\n"));
        // The callback runs while the mode is still set, so with a menu up the reading has to be
        // put off and not dropped.
        desktop.fileChanged();
        if (menuUp) {
            EXPECT_EQ(store.stringForKey("k"), "ours") << "the open menu shows the list as it was";
            // However long the wait, time alone must not let the edit in; only the change of mode
            // below does.
            desktop.advanceTime(std::chrono::milliseconds(1000));
            EXPECT_EQ(store.stringForKey("k"), "ours") << "the menu is still up";
            desktop.setRunLoopMode(kCFRunLoopDefaultMode);
            // The postponed reading needs a little time on the desktop's clock after the menu has
            // closed.
            desktop.advanceTime(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(store.stringForKey("k"), "theirs");
    }
}

TEST(WatchedSettingsFile, TheStoreAndItsWatchGoWithTheDesktop) {
    testing::TempDir dir;
    std::weak_ptr<int> watch;
    {
        WatchingDesktop desktop(dir / "first.plist");
        NSUserDefaults& store = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(&store, &NSUserDefaults::standardUserDefaults()) << "one store per desktop";
        // Copied out of the desktop, which is gone by the time the watch is checked again.
        watch = desktop.watch;
        EXPECT_FALSE(watch.expired());
        store.setObject("first", "k");
        ASSERT_TRUE(store.synchronize());
    }
    // The store held the handle, so its expiry shows that the store went together with its
    // desktop.
    EXPECT_TRUE(watch.expired());
    // A desktop made where the last one was gets a store of its own file.
    WatchingDesktop next(dir / "second.plist");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().path(), dir / "second.plist");
    // "k" was saved in first.plist; finding it here would mean that the old store had outlived its
    // desktop.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("k"), std::nullopt);
}

}  // namespace
}  // namespace vantorel
