// Search fields added by hand in the settings window ("Add a field…"): the
// field that gets the keyboard in another application within the wait is
// stored, listed, served in every instance of its application, and removed
// again; what is no field to add is told and not stored; bad stored entries
// are logged and kept. And the search-field words as a setting.
#include <gtest/gtest.h>

#include "app/added_search_fields.h"
#include "app/added_search_fields_editor.h"
#include "app/vantorel_app_delegate.h"
#include "test_support.h"

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;
using memory::MemoryApplication;
using memory::MemoryNode;

// Runs the application delegate on a simulated desktop and checks how search fields are added,
// stored, matched and removed. A test builds an editor's element tree, launches the delegate,
// clicks in the settings window and moves the focus; it then reads the result from the watched
// fields, the message, the table, the log and the settings file. The matching tests skip the
// launch and ask AddedSearchFields directly. The last fixture swaps in an editor with two named
// fields to test the list of search words. Stored settings have to be in place before launch(),
// which writes them out first.
constexpr const char* kEditor = "mousepad";

// An editor shaped as one seen for real: a find bar's entry with no name,
// description, placeholder or label, inside a combo box; a multi-line text
// for the document; and a dialog whose own unnamed entry sits at another path.
struct EditorWindow {
    // These point into the application's tree and own nothing, so they are good only while that
    // application's nodes exist.
    MemoryNode* window;
    MemoryNode* find;
    MemoryNode* document;
    MemoryNode* dialogEntry;
};

// Builds a field that passes as an editable single-line text: a value, a selection and a settable
// value. Tests take one of these away or add a name to it, so that a single property decides the
// outcome. `y` just sets fields apart on the screen.
MemoryNode& textField(MemoryNode& parent, double y) {
    MemoryNode& field = parent.addChild(kAXTextFieldRole);
    field.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    field.settable(kAXValueAttribute).frame(300, y, 240, 30);
    return field;
}

// Builds the main window with the find entry under Group, Group, ComboBox, TextField, and a dialog
// whose entry lies under Group, ComboBox, TextField. The two paths and the two window subroles are
// what lets a stored entry tell the fields apart.
EditorWindow buildEditor(MemoryApplication& app) {
    EditorWindow w{};
    w.window = &app.element->addChild(kAXWindowRole, "AXStandardWindow").set(kAXTitleAttribute, "notes.txt");
    MemoryNode& body = w.window->addChild(kAXGroupRole);
    w.document = &body.addChild("AXScrollArea").addChild(kAXTextAreaRole);
    w.document->set(kAXValueAttribute, std::string("text"));
    MemoryNode& bar = body.addChild(kAXGroupRole);
    w.find = &textField(bar.addChild(kAXComboBoxRole), 60);
    MemoryNode& dialog = app.element->addChild(kAXWindowRole, "AXDialog").set(kAXTitleAttribute, "Replace");
    // One group fewer than in the main window: three roles lead to this entry, four to the find
    // entry. Adding a level here would give both the same path and weaken the tests that count on
    // the difference.
    w.dialogEntry = &textField(dialog.addChild(kAXGroupRole).addChild(kAXComboBoxRole), 200);
    return w;
}

// The roles from just below the window down to the field itself; the window is not part of the
// path, as the entry names it separately.
const Names kFindPath{kAXGroupRole, kAXGroupRole, kAXComboBoxRole, kAXTextFieldRole};

// The stored form expected for the find entry, and also the valid entry the tests put in by hand.
// It has no title or other name, because the field itself has none; a change in the stored format
// must be made here too.
PropertyValue findEntry() {
    PropertyArray path;
    for (const std::string& role : kFindPath) path.emplace_back(role);
    return PropertyValue(PropertyDictionary{{"application", PropertyValue(kEditor)},
                                            {"window", PropertyValue("AXStandardWindow")},
                                            {"path", PropertyValue(std::move(path))}});
}

class AddedSearchFieldsTest : public testing::DesktopTest {
protected:
    // Sets the starting point before any launch: the settings window stays closed and no
    // application is served. The empty list matters, since tests later read from it whether adding
    // a field also put the editor there.
    void SetUp() override {
        desktop.setLocalizedString("NG Pattern", "^\\s+$");
        desktop.setLocalizedString("ShowMenuText", "^\\?$");
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(PropertyValue(false), kShowSettingsOnLaunchKey);
        defaults.setObject(PropertyValue(PropertyArray{}), kServedApplicationsKey);
    }
    void TearDown() override {
        // Tests that never call launch() leave the delegate null, so there is nothing to take down
        // for them.
        if (delegate) {
            delegate->removeAXObserverCallback();
            for (const auto& w : delegate->watchers()) w->sfElement = AXUIElement();
        }
    }
    // Writes pending settings to the file before the delegate starts, so whatever a test stored
    // beforehand is there at launch. Called after runEditor(), it finds the editor already
    // running; called before, it learns of the editor by the announcement.
    void launch() {
        NSUserDefaults::standardUserDefaults().synchronize();
        // The cast holds because the class handed to launch() is the delegate's own.
        delegate = static_cast<VantorelAppDelegate*>(&desktop.launch(VantorelAppDelegate::delegateClass()));
    }
    // The tree is complete before the launch is announced, so a delegate already running sees the
    // fields at once. Each call starts another instance and appends to `editors`; don't keep a
    // reference to an entry of `editors` across a call, since the vector may move its entries.
    MemoryApplication& runEditor() {
        MemoryApplication& app = desktop.launchApplication(kEditor, kEditor);
        editors.push_back(buildEditor(app));
        desktop.announceLaunch(app);
        return app;
    }
    // Opens the file with a fresh object, so the answer is what was really written, not what the
    // shared defaults hold in memory. An empty optional means the key is not in the file, which
    // differs from a stored empty list.
    std::optional<PropertyValue> onDisk(const std::string& key) const {
        return NSUserDefaults(dir / "defaults.plist").objectForKey(key);
    }
    // Every field watched now, in every instance.
    std::vector<AXUIElement> watched() const {
        std::vector<AXUIElement> all;
        for (const auto& w : delegate->watchers())
            for (const auto& f : w->watchedFields()) all.push_back(f);
        return all;
    }
    // Compares elements, not nodes: a handle made now for the node must equal one held by a
    // watcher.
    bool isWatched(MemoryNode& node) {
        const auto all = watched();
        return std::find(all.begin(), all.end(), desktop.element(node)) != all.end();
    }
    // Follows a user's search in order: focus, text, change notification, Return. The selection is
    // put behind the text with nothing selected, so "budget" gives {6, 0}. The length counts
    // bytes, which equals characters for the plain ASCII texts used here.
    void search(MemoryNode& field, const std::string& text) {
        desktop.focus(field);
        testing::typeInto(field, text, {static_cast<int64_t>(text.size()), 0});
        desktop.postNotification(field, kAXValueChangedNotification);
        desktop.pressKey(NSKey::returnKey);
    }
    // Empty when no wait is running, so the tests use it both for the countdown text and to ask
    // whether the wait is over.
    std::string wait() { return desktop.addFieldWait().stringValue(); }
    std::string message() { return desktop.addedSearchFieldsMessage().stringValue(); }
    Names rows() { return desktop.addedSearchFieldsTable().rows(); }
    // Searches every line logged so far, not just those since the last step, so a text that an
    // earlier step also logs proves nothing about a later one.
    bool logged(const std::string& part) const {
        for (const auto& line : desktop.logLines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Null until launch() has run; the helpers that ask for watched fields need it set.
    VantorelAppDelegate* delegate = nullptr;
    std::vector<EditorWindow> editors;
};

// Follows one field through its whole course: the wait, the focus that ends it, the stored entry,
// the list, a search in the running editor and one in a second instance. The last focus change
// shows that adding ends with the first field taken.
TEST_F(AddedSearchFieldsTest, TheFieldThatGetsTheKeyboardIsStoredAndServedInEveryInstance) {
    runEditor();
    launch();
    EXPECT_FALSE(isWatched(*editors[0].find)) << "no rule finds it by itself";
    desktop.click("addSearchField:");
    EXPECT_NE(wait().find("waiting 15 s more"), std::string::npos) << wait();
    EXPECT_NE(wait().find("Escape or Cancel stops"), std::string::npos) << wait();
    desktop.advanceTime(1s);
    EXPECT_NE(wait().find("waiting 14 s more"), std::string::npos) << "it counts down: " << wait();

    desktop.focus(*editors[0].find);
    EXPECT_EQ(wait(), "") << "the wait is over";
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), PropertyValue(PropertyArray{findEntry()})) << "written through";
    // SetUp stored an empty list, so the editor's name can have got here only by the adding.
    EXPECT_EQ(onDisk(kServedApplicationsKey), PropertyValue(PropertyArray{PropertyValue(kEditor)}))
        << "its application is served too";
    EXPECT_EQ(rows(), Names{"mousepad: the field at Group \u203A Group \u203A ComboBox \u203A TextField in its main window"});
    EXPECT_NE(message().find("Added"), std::string::npos) << message();

    EXPECT_TRUE(isWatched(*editors[0].find)) << "served at once";
    EXPECT_FALSE(isWatched(*editors[0].dialogEntry)) << "the dialog's entry is at another path";
    EXPECT_FALSE(isWatched(*editors[0].document));
    search(*editors[0].find, "budget");
    EXPECT_EQ(delegate->historyArray().entries(), Names{"budget"});

    // Started after the field was added, so this instance is served from the stored entry and not
    // from the element that had the focus.
    runEditor();
    EXPECT_TRUE(isWatched(*editors[1].find)) << "a second instance is served by the same entry";
    EXPECT_FALSE(isWatched(*editors[1].dialogEntry));
    search(*editors[1].find, "invoice");
    // The newest search comes first.
    EXPECT_EQ(delegate->historyArray().entries(), (Names{"invoice", "budget"}));

    // A text field gets the keyboard again, but without a new click on the add button it must not
    // become a second entry.
    desktop.focus(*editors[0].dialogEntry);
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), PropertyValue(PropertyArray{findEntry()})) << "no longer waiting";
}

TEST_F(AddedSearchFieldsTest, AStoredEntryIsServedFromTheStartAndRemovedFromTheList) {
    NSUserDefaults::standardUserDefaults().setObject(PropertyValue(PropertyArray{findEntry()}), kAddedSearchFieldsKey);
    NSUserDefaults::standardUserDefaults().setObject(PropertyValue(PropertyArray{PropertyValue(kEditor)}),
                                                     kServedApplicationsKey);
    runEditor();
    launch();
    ASSERT_TRUE(isWatched(*editors[0].find));
    // With no row selected the button must explain itself and remove nothing; the removal after
    // selectRow(0) shows that the entry was still there.
    desktop.click("removeAddedSearchField:");
    EXPECT_NE(message().find("Select the field to remove first"), std::string::npos) << message();
    ASSERT_TRUE(desktop.addedSearchFieldsTable().selectRow(0));
    desktop.click("removeAddedSearchField:");
    // Removing the last entry leaves an empty list in the file, not a missing key.
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), PropertyValue(PropertyArray{}));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(isWatched(*editors[0].find)) << "no longer served";
}

// What gets the keyboard while the window waits.
struct FocusCase {
    const char* name;
    // A function rather than a node, because the cases are created before any test runs, when
    // there is no editor to point into yet.
    std::function<MemoryNode&(EditorWindow&)> build;  // what gets the keyboard
    bool keepsWaiting;
    // A part of the message, not the whole text.
    std::string told;
    bool served;  // the application is served afterwards
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class AddFieldFocusTest : public AddedSearchFieldsTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(AddFieldFocusTest, WhatIsNoFieldToAddIsToldAndNotStored) {
    runEditor();
    launch();
    // The node is built before the wait starts, so the focus change is the one event that happens
    // during it.
    MemoryNode& target = GetParam().build(editors[0]);
    desktop.click("addSearchField:");
    desktop.focus(target);
    EXPECT_EQ(!wait().empty(), GetParam().keepsWaiting) << wait();
    EXPECT_NE(message().find(GetParam().told), std::string::npos) << message();
    // An empty optional, not an empty list: a refused field must not cause the key to be written
    // at all.
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), std::nullopt) << "nothing stored";
    // Compares the whole served list with one holding just the editor. For the cases that expect
    // false it is still the empty list from SetUp.
    EXPECT_EQ(onDisk(kServedApplicationsKey) == PropertyValue(PropertyArray{PropertyValue(kEditor)}), GetParam().served);
}

// The first three cases keep waiting, so the user can still click into the right field; the last
// two end the wait. The case names become part of the test names, so they have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddFieldFocusTest,
    ::testing::Values(
        FocusCase{"AButton", [](EditorWindow& w) -> MemoryNode& { return w.window->addChild("AXButton"); }, true,
                  "not a text field: click into the field itself", false},
        FocusCase{"TheDocument", [](EditorWindow& w) -> MemoryNode& { return *w.document; }, true,
                  "only single-line fields are served", false},
        FocusCase{"APassword",
                  [](EditorWindow& w) -> MemoryNode& {
                      // Apart from its subrole this is the same field that would be accepted, so
                      // the subrole alone causes the refusal.
                      return textField(w.window->addChild(kAXGroupRole), 100).set(kAXSubroleAttribute,
                                                                                    kAXSecureTextFieldSubrole);
                  },
                  true, "a password field", false},
        FocusCase{"NoTextOffered",
                  [](EditorWindow& w) -> MemoryNode& {
                      return textField(w.window->addChild(kAXGroupRole), 100).unset(kAXValueAttribute);
                  },
                  false, "offers no text to the desktop's accessibility", false},
        FocusCase{"FoundByItsNamesAlready",
                  [](EditorWindow& w) -> MemoryNode& {
                      // The placeholder holds the default word "search", so the field is found
                      // without an entry. Nothing is stored for it, yet its application is served
                      // afterwards, as the last value says.
                      return textField(w.window->addChild(kAXGroupRole), 100)
                          .set(kAXPlaceholderValueAttribute, std::string("Search the notes"));
                  },
                  false, "found by its names already", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddedSearchFieldsTest, TheWaitEndsAfterFifteenSecondsOrOnCancel) {
    runEditor();
    launch();
    // The count before the wait is the baseline: an observer left behind by a wait that timed out
    // or was cancelled would show as a higher number.
    const int64_t observersBefore = desktop.liveObservers();
    desktop.click("addSearchField:");
    EXPECT_GT(desktop.liveObservers(), observersBefore) << "it listens for the keyboard in the other application";
    desktop.advanceTime(14s);
    EXPECT_NE(wait().find("waiting 1 s more"), std::string::npos) << wait();
    // 14 s and 1 s make up the full 15, and the wait has to end exactly then.
    desktop.advanceTime(1s);
    EXPECT_EQ(wait(), "");
    EXPECT_NE(message().find("within 15 seconds: nothing was added"), std::string::npos) << message();
    // One more second passes before the count is read, so the listening need not stop at the same
    // instant as the countdown.
    desktop.advanceTime(1s);
    EXPECT_EQ(desktop.liveObservers(), observersBefore) << "it no longer listens";
    desktop.focus(*editors[0].find);
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), std::nullopt) << "too late";

    desktop.click("addSearchField:");
    desktop.click("cancelAddingSearchField:");
    EXPECT_EQ(wait(), "");
    EXPECT_NE(message().find("Stopped: nothing was added"), std::string::npos) << message();
    desktop.focus(*editors[0].find);
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), std::nullopt) << "cancelled";
    // 20 s is longer than a whole wait. A countdown that survived the cancel would run out in that
    // time and replace "Stopped" with the timeout message.
    desktop.advanceTime(20s);
    EXPECT_NE(message().find("Stopped"), std::string::npos) << "its countdown went with it: " << message();
    EXPECT_EQ(desktop.liveObservers(), observersBefore);
}

TEST_F(AddedSearchFieldsTest, BadStoredEntriesAreLoggedListedAndKept) {
    // Three unusable entries, each broken in its own way, stand before a good one, so the good one
    // is served only if reading goes on after a bad entry.
    PropertyArray stored{PropertyValue(int64_t{5}),
                         PropertyValue(PropertyDictionary{{"application", PropertyValue(kEditor)}}),
                         PropertyValue(PropertyDictionary{{"application", PropertyValue(kEditor)},
                                                          {"path", PropertyValue(PropertyArray{PropertyValue(int64_t{3})})}}),
                         findEntry()};
    NSUserDefaults::standardUserDefaults().setObject(PropertyValue(stored), kAddedSearchFieldsKey);
    NSUserDefaults::standardUserDefaults().setObject(PropertyValue(PropertyArray{PropertyValue(kEditor)}),
                                                     kServedApplicationsKey);
    runEditor();
    launch();
    EXPECT_TRUE(logged("addedSearchFields: entry 1 ignored: it is not a dictionary"));
    EXPECT_TRUE(logged("addedSearchFields: entry 2 ignored: it has no path of roles"));
    EXPECT_TRUE(logged("addedSearchFields: entry 3 ignored: its path holds something that is not a role"));
    EXPECT_TRUE(isWatched(*editors[0].find)) << "the good entry serves";
    ASSERT_EQ(rows().size(), 4u) << "each listed, to be removed";
    // The log counts entries from 1 while the rows count from 0, so entry 1 of the log is
    // rows()[0]. Both must follow the stored order, bad entries included, for the user to remove
    // the right one.
    EXPECT_EQ(rows()[0], "(an entry that cannot be used: it is not a dictionary)");
    // Applying the settings and quitting are both run here, because neither may replace the stored
    // list with the entries that could be read.
    delegate->changeSetting();
    delegate->applicationWillTerminate();
    EXPECT_EQ(onDisk(kAddedSearchFieldsKey), PropertyValue(stored)) << "the file keeps them";

    // Now the value as a whole is no list. No entry can be read from it, so the find entry served
    // until now must be let go when the setting is applied.
    NSUserDefaults::standardUserDefaults().setObject(PropertyValue("a text"), kAddedSearchFieldsKey);
    delegate->changeSetting();
    EXPECT_TRUE(logged("Setting \"addedSearchFields\""));
    EXPECT_TRUE(logged("not a list of fields"));
    EXPECT_FALSE(isWatched(*editors[0].find));
}

// The entry's parts, each told apart: a field matches only in all of them.
struct MatchCase {
    const char* name;
    // Edits a copy of the valid entry in place, so each case differs from it in one key.
    std::function<void(PropertyDictionary&)> change;
    bool takes;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class AddedFieldMatchTest : public AddedSearchFieldsTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(AddedFieldMatchTest, AFieldMatchesInApplicationWindowPathAndNames) {
    MemoryApplication& app = desktop.launchApplication(kEditor, kEditor);
    EditorWindow w = buildEditor(app);
    PropertyDictionary entry = std::get<PropertyDictionary>(findEntry().data);
    GetParam().change(entry);
    // Reads the entry through the same function that takes the whole setting, hence the list of
    // one around it.
    const AddedSearchFields added = AddedSearchFields::fromSetting(PropertyValue(PropertyArray{PropertyValue(entry)}));
    EXPECT_EQ(added.takes(kEditor, desktop.element(*w.find)), GetParam().takes);
    // Must hold in every case. ALevelLess gives Group, ComboBox, TextField, which is the dialog
    // entry's own path, but still asks for the standard window. ADialog asks for the right window
    // but keeps the four-role path. AnyWindow drops the window, leaving the path to tell the two
    // apart.
    EXPECT_FALSE(added.takes(kEditor, desktop.element(*w.dialogEntry)));
}

// A missing key sets no condition, as AnyWindow shows, while a key that is present must match: the
// find entry has no title, so asking for "Find" rules it out.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddedFieldMatchTest,
    ::testing::Values(
        MatchCase{"AsStored", [](PropertyDictionary&) {}, true},
        MatchCase{"AnyWindow", [](PropertyDictionary& e) { e.erase("window"); }, true},
        MatchCase{"AnotherApplication", [](PropertyDictionary& e) { e["application"] = PropertyValue("geany"); }, false},
        MatchCase{"ADialog", [](PropertyDictionary& e) { e["window"] = PropertyValue("AXDialog"); }, false},
        MatchCase{"ALevelLess",
                  [](PropertyDictionary& e) {
                      e["path"] = PropertyValue(PropertyArray{PropertyValue(kAXGroupRole), PropertyValue(kAXComboBoxRole),
                                                              PropertyValue(kAXTextFieldRole)});
                  },
                  false},
        MatchCase{"ATitle", [](PropertyDictionary& e) { e["title"] = PropertyValue("Find"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddedSearchFieldsTest, AHiddenFieldIsNotTaken) {
    MemoryApplication& app = desktop.launchApplication(kEditor, kEditor);
    EditorWindow w = buildEditor(app);
    const AddedSearchFields added = AddedSearchFields::fromSetting(PropertyValue(PropertyArray{findEntry()}));
    // The field is changed after `added` was made, and the same object is asked twice, so the
    // hidden state has to be read at each call. Setting it back to 0 shows that nothing else
    // caused the refusal.
    w.find->set(kAXHiddenAttribute, Number(1));
    EXPECT_FALSE(added.takes(kEditor, desktop.element(*w.find)));
    w.find->set(kAXHiddenAttribute, Number(0));
    EXPECT_TRUE(added.takes(kEditor, desktop.element(*w.find)));
}

// The words that make a field a search field, as a setting.
class SearchFieldWordsSettingTest : public AddedSearchFieldsTest {
protected:
    // A window with two named fields: "Suche im Text" and "Find in notes".
    void runNamedFields() {
        // Leaves `editors` empty, so tests built on this use `german` and `english` instead. The
        // editor is marked as served here because no field is added by hand that would do it.
        MemoryApplication& app = desktop.launchApplication(kEditor, kEditor);
        MemoryNode& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "notes");
        german = &textField(window.addChild(kAXGroupRole), 60).set(kAXDescriptionAttribute, std::string("Suche im Text"));
        english = &textField(window.addChild(kAXGroupRole), 100).set(kAXDescriptionAttribute, std::string("Find in notes"));
        desktop.announceLaunch(app);
        NSUserDefaults::standardUserDefaults().setObject(PropertyValue(PropertyArray{PropertyValue(kEditor)}),
                                                         kServedApplicationsKey);
    }
    // Builds the stored form of a word list; an empty list gives a stored empty list.
    static PropertyValue words(Names list) {
        PropertyArray out;
        for (auto& w : list) out.emplace_back(w);
        return PropertyValue(std::move(out));
    }
    // Both are null until runNamedFields() has run.
    MemoryNode* german = nullptr;
    MemoryNode* english = nullptr;
};

TEST_F(SearchFieldWordsSettingTest, TheDefaultIsTheBuiltInListAndAnEditAppliesAtOnce) {
    runNamedFields();
    launch();
    // No test code stored any words, so this list comes from the application itself. The word
    // "find" takes "Find in notes", so case does not count in the match; "Suche im Text" has none
    // of the three words.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().objectForKey(kSearchFieldWordsSettingKey),
              words({"search", "find", "filter"}));
    EXPECT_TRUE(isWatched(*english));
    EXPECT_FALSE(isWatched(*german));
    desktop.editSetting(kSearchFieldWordsSettingKey, words({"suche", "Such"}), "changeSetting:");
    EXPECT_TRUE(isWatched(*german)) << "found with the new words, without a restart";
    EXPECT_FALSE(isWatched(*english)) << "no longer a search field by the words";
    // SetUp keeps the window from opening at launch, so there is nothing shown to read before
    // reopen().
    EXPECT_EQ(desktop.settingsWindowShows(kSearchFieldWordsSettingKey), std::nullopt) << "never shown yet";
    desktop.reopen();
    EXPECT_EQ(desktop.settingsWindowShows(kSearchFieldWordsSettingKey), words({"suche", "Such"}));
    // An empty list is a valid choice and is obeyed. It must not be treated like an unreadable
    // value, which brings back the default words.
    desktop.editSetting(kSearchFieldWordsSettingKey, words({}), "changeSetting:");
    EXPECT_TRUE(watched().empty()) << "no words: no field by its names";
}

struct BadWords {
    const char* name;
    PropertyValue stored;
    std::string logged;
};
void PrintTo(const BadWords& c, std::ostream* os) { *os << c.name; }

class BadSearchFieldWordsTest : public SearchFieldWordsSettingTest, public ::testing::WithParamInterface<BadWords> {};

TEST_P(BadSearchFieldWordsTest, IsLoggedTheDefaultUsedAndTheValueKept) {
    runNamedFields();
    // Puts the settings made so far into the file first, so the second object below adds its value
    // to a file that already has them.
    NSUserDefaults::standardUserDefaults().synchronize();
    {
        // Written into the file by hand, and read from it.
        NSUserDefaults file(dir / "defaults.plist");
        file.setObject(GetParam().stored, kSearchFieldWordsSettingKey);
        file.synchronize();
    }
    // ASSERT, because if the change to the file were not taken up, the launch would run with the
    // earlier settings and the checks below would say nothing about the bad value.
    ASSERT_TRUE(desktop.settingsFileChanged());
    launch();
    EXPECT_TRUE(logged("Setting \"searchFieldWords\"")) << "a clear line";
    EXPECT_TRUE(logged(GetParam().logged));
    EXPECT_TRUE(logged("using the default words instead"));
    EXPECT_TRUE(isWatched(*english)) << "the default words";
    // An unrelated edit and then a normal quit give the application two occasions to save. Neither
    // may put the default words, which are in use by now, in place of the stored value.
    desktop.editSetting(kMaxHistoryNumKey, PropertyValue(int64_t{40}), "changeSetting:");
    delegate->applicationWillTerminate();
    EXPECT_EQ(onDisk(kSearchFieldWordsSettingKey), GetParam().stored) << "kept until the user edits it";
}

// A text with commas is not split into words, and one bad entry rejects the whole list. In the
// last case, keeping just "search" would leave "Find in notes" unwatched, so its being watched
// shows that the full default list is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSearchFieldWordsTest,
    ::testing::Values(BadWords{"ANumber", PropertyValue(int64_t{7}), "not a list of words"},
                      BadWords{"AText", PropertyValue("search, find"), "not a list of words"},
                      BadWords{"AListWithANumber",
                               PropertyValue(PropertyArray{PropertyValue("search"), PropertyValue(int64_t{1})}),
                               "a list with an entry that is not a word"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
