// Serving real applications on the in-memory desktop: every instance of every
// served application, fields found below the tool bar path's reach and when
// they appear, searches committed by Return or by leaving the field, and the
// setting that says which applications are served, changed while running.
#include <gtest/gtest.h>

#include "app/application_watcher.h"
#include "app/search_field_delegate.h"
#include "app/served_applications.h"
#include "app/vantorel_app_delegate.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using memory::MemoryApplication;
using memory::MemoryNode;

// Served by its plain name in the tests below, so none of its windows is filtered by title.
constexpr const char* kEditor = "org.example.Editor";

// A window whose search field is `depth` panels down, named by its description
// only, and which selects nothing on a search, as real editors do.
struct EditorWindow {
    MemoryNode* window;
    MemoryNode* field;
    // Somewhere else for the keyboard to go: focusing it is how a test leaves the field.
    MemoryNode* button;
};

// Builds the window top down and returns pointers into the tree the application owns. The default
// of 7 groups puts the field well below the window, and the pattern test passes 9.
EditorWindow addEditorWindow(MemoryApplication& app, const std::string& title = "Notes", int depth = 7) {
    EditorWindow w{};
    w.window = &app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, title);
    MemoryNode* panel = w.window;
    for (int i = 0; i < depth; ++i) panel = &panel->addChild(kAXGroupRole);
    // Button and field share the deepest group, so destroying the field's parent takes that panel
    // away while the application's other windows stay.
    w.button = &panel->addChild("AXButton").set(kAXTitleAttribute, "Close");
    w.field = &panel->addChild(kAXTextFieldRole);
    // With an empty title, the field can be recognized by its description alone.
    w.field->set(kAXTitleAttribute, "").set(kAXDescriptionAttribute, "Find the entered text in the current file");
    w.field->set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    w.field->settable(kAXValueAttribute).frame(300, 60, 240, 30);
    return w;
}

// Text typed into a field: the caret follows, nothing is selected.
void typeText(memory::MemoryDesktop& desktop, MemoryNode& field, const std::string& text) {
    // The selection is empty and sits behind the text, so the rule that records a fully selected
    // text doesn't apply and the change stays uncommitted until Return is pressed or the field is
    // left.
    testing::typeInto(field, text, {static_cast<int64_t>(text.size()), 0});
    desktop.postNotification(field, kAXValueChangedNotification);
}

// The program itself, launched on the desktop with its settings.
class ServedApplicationsDesktopTest : public testing::DesktopTest {
protected:
    // Text of white space alone matches the first pattern and a lone question mark the second. The
    // settings window is kept from opening at launch.
    void SetUp() override {
        desktop.setLocalizedString("NG Pattern", "^\\s+$");
        desktop.setLocalizedString("ShowMenuText", "^\\?$");
        store(kShowSettingsOnLaunchKey, false);
    }
    // Releases what the program still holds before counting. Handles, observers and key monitors
    // must all be back at zero, so each test also checks for leaks.
    void TearDown() override {
        if (delegate) {
            delegate->removeAXObserverCallback();
            for (const auto& w : delegate->watchers()) w->sfElement = AXUIElement();
        }
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
        EXPECT_EQ(desktop.liveObservers(), 0);
        EXPECT_EQ(desktop.liveKeyMonitors(), 0);
    }
    void store(const std::string& key, const PropertyValue& value) {
        NSUserDefaults::standardUserDefaults().setObject(value, key);
    }
    void serve(PropertyArray served) { store(kServedApplicationsKey, PropertyValue(std::move(served))); }
    // Starts the program with what has been stored so far, so serve() and store() come before it.
    // Later changes go through editSetting().
    VantorelAppDelegate& launch() {
        delegate = static_cast<VantorelAppDelegate*>(&desktop.launch(VantorelAppDelegate::delegateClass()));
        return *delegate;
    }
    // The focus comes first because Return is heard only while a watched field has the keyboard.
    void searchWithReturn(MemoryNode& field, const std::string& text) {
        desktop.focus(field);
        typeText(desktop, field, text);
        desktop.pressKey(NSKey::returnKey);
    }
    // The newest search is at the front, which is why the expected lists below read backwards in
    // time.
    const Entries& history() const { return delegate->historyArray().entries(); }
    // Counts the watchers that hold an observer, not simply how many watchers exist.
    size_t attachedWatchers() const {
        size_t n = 0;
        for (const auto& w : delegate->watchers()) n += w->observer ? 1 : 0;
        return n;
    }

    VantorelAppDelegate* delegate = nullptr;
};

// Two ways of committing meet here: the notes field by its selected text, the editor's by Return.
// Only the notes application is served by default, so the editor's search must leave no trace.
TEST_F(ServedApplicationsDesktopTest, TheDefaultServesTheNotesApplicationByItsPath) {
    auto& notes = desktop.launchApplication(kServedApplicationBundleIdentifier, "Notes");
    auto w = testing::addServedWindow(notes);
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto e = addEditorWindow(editor);
    launch();
    EXPECT_EQ(attachedWatchers(), 1u);
    // The range {0, 5} covers all of "alpha". That selection commits the text with neither focus
    // nor Return.
    testing::typeInto(*w.field, "alpha", {0, 5});
    desktop.postNotification(*w.field, kAXValueChangedNotification);
    searchWithReturn(*e.field, "not served");
    EXPECT_EQ(history(), Entries{"alpha"});
}

TEST_F(ServedApplicationsDesktopTest, EveryInstanceIsWatchedAndOneQuittingLeavesTheOthers) {
    serve({kEditor});
    auto& first = desktop.launchApplication(kEditor, "Editor");
    auto& second = desktop.launchApplication(kEditor, "Editor");
    auto a = addEditorWindow(first);
    auto b = addEditorWindow(second);
    launch();
    // One observer for each running instance, although the setting names the application once.
    EXPECT_EQ(desktop.liveObservers(), 2);
    searchWithReturn(*a.field, "first");
    searchWithReturn(*b.field, "second");
    EXPECT_EQ(history(), (Entries{"second", "first"}));

    // A third starts later; the first quits.
    auto& third = desktop.launchApplication(kEditor, "Editor");
    auto c = addEditorWindow(third);
    desktop.announceLaunch(third);
    EXPECT_EQ(desktop.liveObservers(), 3);
    // Taken after the third instance is attached, so that a drop can only come from the first one
    // quitting.
    const int64_t handlesBefore = desktop.liveElementHandles();
    desktop.quitApplication(first);
    EXPECT_EQ(desktop.liveObservers(), 2) << "the ended instance's observer is released";
    EXPECT_LT(desktop.liveElementHandles(), handlesBefore) << "and its handles";
    EXPECT_EQ(attachedWatchers(), 2u);

    // The node can still be changed after its application has quit, but no observer is left to
    // hear of it, so this text is missing from the history.
    typeText(desktop, *a.field, "from the dead");
    searchWithReturn(*b.field, "still second");
    searchWithReturn(*c.field, "third");
    EXPECT_EQ(history(), (Entries{"third", "still second", "second", "first"}));
}

TEST_F(ServedApplicationsDesktopTest, AnInstanceThatEndedUnannouncedIsLetGoAtTheNextLaunch) {
    serve({kEditor});
    auto& first = desktop.launchApplication(kEditor, "Editor");
    addEditorWindow(first);
    launch();
    // Clears the flag without sending the notice that quitApplication() would give, so the program
    // still holds its observer for this instance.
    first.running = false;  // no word of it
    auto& second = desktop.launchApplication(kEditor, "Editor");
    auto b = addEditorWindow(second);
    desktop.announceLaunch(second);
    // Attaching to the second and letting go of the first leaves one. Without the clean-up at
    // launch it would be 2.
    EXPECT_EQ(desktop.liveObservers(), 1);
    searchWithReturn(*b.field, "after");
    EXPECT_EQ(history(), Entries{"after"});
}

// Listening for keys is tied to the focus: the monitor is there while a watched field has the
// keyboard and goes when it leaves.
TEST_F(ServedApplicationsDesktopTest, ReturnCommitsOnlyWhileAWatchedFieldHasTheKeyboard) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto w = addEditorWindow(editor);
    launch();
    EXPECT_EQ(desktop.liveKeyMonitors(), 0) << "no keys are listened for before a field has the keyboard";
    desktop.focus(*w.field);
    EXPECT_EQ(desktop.liveKeyMonitors(), 1);
    desktop.focus(*w.button);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);

    // The last focus report named the button, so this change isn't taken as the keyboard being in
    // the field. A field that has never reported the focus is treated differently, as the next
    // test shows.
    typeText(desktop, *w.field, "typed");
    desktop.pressKey(NSKey::returnKey);
    EXPECT_TRUE(history().empty()) << "the keyboard is elsewhere";

    desktop.focus(*w.field);
    EXPECT_EQ(desktop.liveKeyMonitors(), 1);
    // Enter on the keypad counts as Return. The text typed earlier was still uncommitted, so it is
    // recorded now that the field has the keyboard.
    desktop.pressKey(NSKey::keypadEnter);
    EXPECT_EQ(history(), Entries{"typed"});

    desktop.focus(*w.button);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0) << "the monitor goes with the focus";
    typeText(desktop, *w.field, "later");
    desktop.pressKey(NSKey::returnKey);
    EXPECT_EQ(history(), Entries{"typed"});
}

// GTK 4.8's entries never report the keyboard: the text changing in one is
// taken as the keyboard being there.
TEST_F(ServedApplicationsDesktopTest, AFieldThatNeverSaysItHasTheKeyboardCommitsOnReturn) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto w = addEditorWindow(editor);
    launch();
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
    typeText(desktop, *w.field, "never focused");
    // No focus was reported, so the monitor can only have come from the change of text.
    EXPECT_EQ(desktop.liveKeyMonitors(), 1);
    desktop.pressKey(NSKey::returnKey);
    EXPECT_EQ(history(), Entries{"never focused"});
    // The monitor still ends in the ordinary way once the focus is reported somewhere else.
    desktop.focus(*w.button);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
}

TEST_F(ServedApplicationsDesktopTest, LeavingAChangedFieldCommits) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto w = addEditorWindow(editor);
    // Text that is in the field before the program starts is not a search the user made, so
    // passing through the field must not record it.
    w.field->set(kAXValueAttribute, "there before");
    launch();
    desktop.focus(*w.field);
    desktop.focus(*w.button);
    EXPECT_TRUE(history().empty()) << "nothing was typed";

    desktop.focus(*w.field);
    typeText(desktop, *w.field, "search as you type");
    // Moving to the button commits the changed text without any Return.
    desktop.focus(*w.button);
    EXPECT_EQ(history(), Entries{"search as you type"});

    // Back and away again without a change: nothing more.
    desktop.focus(*w.field);
    desktop.pressKey(NSKey::returnKey);
    desktop.focus(*w.button);
    EXPECT_EQ(history(), Entries{"search as you type"});
}

TEST_F(ServedApplicationsDesktopTest, CommitsKeepTheRecordingRules) {
    serve({kEditor});
    // A limit of 2 is small enough for the few searches below to overflow it.
    store(kMaxHistoryNumKey, int64_t{2});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto w = addEditorWindow(editor);
    launch();
    // Three spaces match the exclusion pattern set up by the fixture, and the question mark below
    // matches the trigger pattern.
    searchWithReturn(*w.field, "   ");
    EXPECT_TRUE(history().empty()) << "the exclusion pattern";
    searchWithReturn(*w.field, "?");
    EXPECT_TRUE(history().empty()) << "a trigger match is never recorded";
    searchWithReturn(*w.field, "a");
    searchWithReturn(*w.field, "b");
    searchWithReturn(*w.field, "c");
    // With two places, the list goes from a to b, a and then to c, b, which drops the first a.
    // Searching for a again puts it in front and pushes b out, leaving a, c.
    searchWithReturn(*w.field, "a");
    EXPECT_EQ(history(), (Entries{"a", "c"})) << "the size limit, and a search made again moves up";
}

// Looking through a window's tree is costly to repeat, so a run of creation notices must end in a
// single look after a pause.
TEST_F(ServedApplicationsDesktopTest, AFieldThatAppearsLaterIsFoundOnceABurstIsOver) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    MemoryNode& window = editor.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Editor");
    MemoryNode& bar = window.addChild(kAXGroupRole).addChild(kAXGroupRole);
    launch();
    // The launch made its own requests, so the later checks compare with this count and not with
    // zero.
    const int64_t before = desktop.subtreeRequests();

    // Ctrl+F: a search bar fills with children, each announced.
    bar.addChild("AXButton");
    MemoryNode& field = bar.addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
    field.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    // The button, the field and then the bar itself make three notices, and none of them may start
    // a look of its own.
    for (auto& child : bar.children()) desktop.announceCreated(*child);
    desktop.announceCreated(bar);
    EXPECT_EQ(desktop.subtreeRequests(), before) << "no look before the burst is over";
    desktop.advanceTime(ApplicationWatcher::kRescanDelay);
    EXPECT_EQ(desktop.subtreeRequests(), before + 1) << "one look for the whole burst";

    // The selection {0, 4} covers all of "late", so the text is recorded without focus or Return.
    // That works only if the look has found the field.
    testing::typeInto(field, "late", {0, 4});
    desktop.postNotification(field, kAXValueChangedNotification);
    EXPECT_EQ(history(), Entries{"late"});
}

// Neither field is announced as created and no time passes, so the focus alone has to make the
// program look at the field.
TEST_F(ServedApplicationsDesktopTest, AFieldTheKeyboardEntersIsWatchedAtOnce) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    MemoryNode& window = editor.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Editor");
    launch();
    MemoryNode& field = window.addChild(kAXGroupRole).addChild(kAXTextFieldRole).set(kAXTitleAttribute, "GtkSearchEntry");
    field.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    MemoryNode& other = window.addChild(kAXTextFieldRole).set(kAXTitleAttribute, "Name");
    // Getting the focus isn't enough by itself: a text field titled "Name" has nothing that marks
    // it as a search field, so no keys are listened for.
    desktop.focus(other);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0) << "not a search field";
    searchWithReturn(field, "focused");
    EXPECT_EQ(history(), Entries{"focused"});
}

// A find bar shown by a key: its field was hidden when the window was looked
// at, and the focus goes to the combo box that holds it.
TEST_F(ServedApplicationsDesktopTest, AComboBoxWithTheFocusForItsFieldCounts) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    MemoryNode& window = editor.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Untitled");
    MemoryNode& combo = window.addChild(kAXGroupRole).addChild(kAXGroupRole).addChild(kAXComboBoxRole);
    MemoryNode& field = combo.addChild(kAXTextFieldRole).set(kAXDescriptionAttribute, "Search...");
    // The hidden mark keeps the field out of the look at launch, although its description would
    // qualify it.
    field.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0}).set(kAXHiddenAttribute, true);
    launch();
    EXPECT_TRUE(delegate->watchers().front()->watchedFields().empty()) << "hidden";

    // Showing the field sends no notice here, so the program first hears of it through the focus
    // that follows.
    field.set(kAXHiddenAttribute, false);
    // The focus is reported for the combo box and not for the field inside it. The program has to
    // look below the focused element to find what to watch.
    desktop.focus(combo);
    EXPECT_EQ(desktop.liveKeyMonitors(), 1);
    typeText(desktop, field, "in the combo");
    desktop.pressKey(NSKey::returnKey);
    EXPECT_EQ(history(), Entries{"in the combo"});
}

// The address bar is named as a search field too, but is one by what it is;
// the browser's own find bar, only named, is served beside the page's
// marked box.
TEST_F(ServedApplicationsDesktopTest, ABrowsersAddressBarIsNotServedItsFindBarIsBesideThePagesBox) {
    serve({"Firefox"});
    auto& browser = desktop.launchApplication("Firefox", "Firefox");
    MemoryNode& window = browser.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Notes - Firefox");
    // The title contains the word search, but the address subrole rules the field out, so what a
    // field is goes before what it is called.
    MemoryNode& omnibox = window.addChild(kAXGroupRole).addChild(kAXTextFieldRole, kAXAddressFieldSubrole);
    omnibox.set(kAXTitleAttribute, "Address and search bar");
    omnibox.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    // Marked as a search field by its subrole, while the find bar added next has nothing but its
    // title. Finding the marked one must not stop the search for the other.
    MemoryNode& box = window.addChild(kAXGroupRole).addChild(kAXTextFieldRole, kAXSearchFieldSubrole).set(kAXTitleAttribute, "Search");
    box.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    MemoryNode& findBar = window.addChild(kAXToolbarRole).addChild(kAXTextFieldRole).set(kAXTitleAttribute, "Find in page");
    findBar.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    launch();
    searchWithReturn(omnibox, "example.org");
    // Checked after Return was pressed in the address bar: no monitor exists, so that key press
    // was never heard.
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
    searchWithReturn(box, "on the page");
    EXPECT_EQ(history(), Entries{"on the page"});
    searchWithReturn(findBar, "in the page");
    EXPECT_EQ(history(), (Entries{"in the page", "on the page"}));
}

TEST_F(ServedApplicationsDesktopTest, AFieldThatGoesAwayIsLetGo) {
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto w = addEditorWindow(editor);
    launch();
    desktop.focus(*w.field);
    ASSERT_EQ(delegate->watchers().front()->watchedFields().size(), 1u);
    // Destroys the surrounding panel, not the field itself, so the program has to notice that a
    // field went along with its parent.
    desktop.destroy(*w.field->parent());
    EXPECT_TRUE(delegate->watchers().front()->watchedFields().empty());
    // The field had the keyboard when it went and no focus report follows, so the monitor has to
    // be dropped together with the field.
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
}

// A search typed and never committed is still a search when its field goes
// (a find bar closed, say) or its application quits; the trigger is not.
TEST_F(ServedApplicationsDesktopTest, AnUncommittedSearchIsCommittedWhenItsFieldGoesOrItsApplicationQuits) {
    // Four windows give four independent fields in one application. Each is used up by one way of
    // ending, and the quit comes last because it ends whatever remains.
    serve({kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto first = addEditorWindow(editor, "One");
    auto second = addEditorWindow(editor, "Two");
    auto third = addEditorWindow(editor, "Three");
    auto fourth = addEditorWindow(editor, "Four");
    launch();
    ASSERT_EQ(delegate->watchers().front()->watchedFields().size(), 4u);
    desktop.focus(*first.field);
    typeText(desktop, *first.field, "closed bar");
    // Neither Return nor a change of focus comes before this, so the text is recorded because its
    // field disappears.
    desktop.destroy(*first.field->parent());
    EXPECT_EQ(history(), Entries{"closed bar"});

    desktop.focus(*second.field);
    typeText(desktop, *second.field, "committed");
    desktop.pressKey(NSKey::returnKey);
    // Return has already committed the text, so nothing is pending when the field goes and the
    // history stays as it was.
    desktop.destroy(*second.field->parent());
    EXPECT_EQ(history(), (Entries{"committed", "closed bar"})) << "recorded once, at Return";

    desktop.focus(*fourth.field);
    typeText(desktop, *fourth.field, "?");
    desktop.destroy(*fourth.field->parent());
    EXPECT_EQ(history(), (Entries{"committed", "closed bar"})) << "the trigger is never recorded";

    desktop.focus(*third.field);
    typeText(desktop, *third.field, "left typed");
    // Quitting takes the third field away with its text still uncommitted, and that text must be
    // saved before the watcher is let go.
    desktop.quitApplication(editor);
    EXPECT_EQ(history(), (Entries{"left typed", "committed", "closed bar"}));
}

TEST_F(ServedApplicationsDesktopTest, TheSettingAppliesAtOnce) {
    auto& notes = desktop.launchApplication(kServedApplicationBundleIdentifier, "Notes");
    auto n = testing::addServedWindow(notes);
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto e = addEditorWindow(editor);
    launch();
    // Nothing is stored yet, so the default applies and the notes application alone is attached.
    EXPECT_EQ(desktop.liveObservers(), 1);

    // The editor has been running since before the launch, so applying the setting must look at
    // what already runs and not wait for a new launch.
    desktop.editSetting(kServedApplicationsKey, PropertyValue(PropertyArray{kServedApplicationBundleIdentifier, kEditor}), "changeSetting:");
    EXPECT_EQ(desktop.liveObservers(), 2) << "the running editor is attached";
    searchWithReturn(*e.field, "edited");
    EXPECT_EQ(history(), Entries{"edited"});

    desktop.editSetting(kServedApplicationsKey, PropertyValue(PropertyArray{kEditor}), "changeSetting:");
    EXPECT_EQ(desktop.liveObservers(), 1) << "the notes application is detached";
    // Selecting the whole text would commit it in a watched field, as it does under the default
    // setting. The notes application is detached now, so nothing is recorded.
    testing::typeInto(*n.field, "unserved", {0, 8});
    desktop.postNotification(*n.field, kAXValueChangedNotification);
    EXPECT_EQ(history(), Entries{"edited"});

    // An empty list is a valid setting that serves nothing. It doesn't bring the default back.
    desktop.editSetting(kServedApplicationsKey, PropertyValue(PropertyArray{}), "changeSetting:");
    EXPECT_EQ(desktop.liveObservers(), 0);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
}

TEST_F(ServedApplicationsDesktopTest, ABadEntryIsToldOnceHoweverOftenTheSettingsAreApplied) {
    // The empty name is the bad entry and accounts for the one log line. The editor beside it is
    // served all the same.
    serve({"", kEditor});
    auto& editor = desktop.launchApplication(kEditor, "Editor");
    auto e = addEditorWindow(editor);
    launch();
    EXPECT_EQ(desktop.logLines().size(), 1u);
    // Neither this edit nor the next touches the served list, but the settings are applied again
    // each time. The log must not repeat the complaint.
    desktop.editSetting(kMaxHistoryNumKey, PropertyValue(int64_t{12}), "changeSetting:");
    desktop.editSetting(kShowMenuTextKey, PropertyValue("^!$"), "changeSetting:");
    EXPECT_EQ(desktop.logLines().size(), 1u);
    searchWithReturn(*e.field, "served");
    EXPECT_EQ(history(), Entries{"served"});
}

TEST_F(ServedApplicationsDesktopTest, AWindowTitlePatternServesOnlyItsWindowsAsTitlesChange) {
    constexpr const char* kBrowser = "Chromium";
    // Written out with literal keys, as a user would have it in the settings file.
    serve({PropertyValue(PropertyDictionary{{"name", kBrowser}, {"windowTitle", "^Notes"}})});
    auto& browser = desktop.launchApplication(kBrowser, "Chromium");
    auto notes = addEditorWindow(browser, "Notes - Chromium", 9);
    auto mail = addEditorWindow(browser, "Mail - Chromium", 9);
    launch();
    searchWithReturn(*notes.field, "in notes");
    searchWithReturn(*mail.field, "in mail");
    // Both fields belong to the same attached application, so it is the window's title that
    // decides which search is kept.
    EXPECT_EQ(history(), Entries{"in notes"});

    // The new title begins with Notes and so matches ^Notes, which brings the window's field into
    // service without a new launch or setting.
    desktop.setTitle(*mail.window, "Notes (2) - Chromium");
    searchWithReturn(*mail.field, "now notes too");
    // The opposite change: News does not match ^Notes, so the field that was served a moment ago
    // no longer is.
    desktop.setTitle(*notes.window, "News - Chromium");
    searchWithReturn(*notes.field, "news");
    EXPECT_EQ(history(), (Entries{"now notes too", "in notes"}));

    // The pattern itself changes while running.
    desktop.editSetting(kServedApplicationsKey,
                        PropertyValue(PropertyArray{PropertyValue(PropertyDictionary{{"name", kBrowser}, {"windowTitle", "^News"}})}),
                        "changeSetting:");
    // This window has been titled "News - Chromium" since the step above, so the new pattern ^News
    // takes it back, while "Notes (2) - Chromium" falls out.
    searchWithReturn(*notes.field, "news now");
    searchWithReturn(*mail.field, "not any more");
    EXPECT_EQ(history(), (Entries{"news now", "now notes too", "in notes"}));
}

// The commit rules, one watcher and an owner that counts what it is given.
class RecordingOwner : public SearchFieldDelegate {
public:
    // Returns a reference to the member itself, so a test can change or clear the pattern after
    // the watcher has been given its owner.
    const std::optional<std::string>& triggerPattern() const override { return pattern; }
    void showHistoryMenuWithX(int32_t, int32_t, int32_t, ApplicationWatcher&) override { ++menus; }
    // Keeps each call as it comes, without exclusion, size limit or merging of repeats. A text
    // committed twice therefore shows up as two entries.
    void addHistory(const std::string& text) override { recorded.push_back(text); }
    std::optional<std::string> pattern = "^\\?$";
    Entries recorded;
    int menus = 0;
};

// Tests a watcher directly, without the delegate, its settings or its history, so what is recorded
// shows the watcher's decisions alone.
class CommitRulesTest : public testing::DesktopTest {
protected:
    void SetUp() override {
        app = &desktop.launchApplication(kServedApplicationBundleIdentifier, "Served");
        path = testing::addServedWindow(*app);
        // Attached last, when the application and its window are already there to be found.
        watcher.setup_axObserverCallback();
    }
    // The observer goes first and the watcher's own element next. The watcher is a member that
    // outlives this method, so its handle has to be given up by hand before the count.
    void TearDown() override {
        watcher.removeAXObserverCallback();
        watcher.sfElement = AXUIElement();
        EXPECT_EQ(desktop.liveElementHandles(), 0);
        EXPECT_EQ(desktop.liveKeyMonitors(), 0);
    }
    MemoryApplication* app = nullptr;
    testing::ServedWindow path{};
    RecordingOwner owner;
    // Declared after the owner it is given, so it is built when the owner exists and destroyed
    // before the owner goes.
    ApplicationWatcher watcher{owner};
};

// An application may answer Return by setting its text again and selecting it all, which is the
// other commit signal. Together they must count as one search.
TEST_F(CommitRulesTest, ReturnAndTheApplicationsOwnSelectAllRecordOnce) {
    desktop.focus(*path.field);
    typeText(desktop, *path.field, "alpha");
    desktop.pressKey(NSKey::returnKey);
    // The application's answer to Return: the text set anew, all of it selected.
    testing::typeInto(*path.field, "alpha", {0, 5});
    desktop.postNotification(*path.field, kAXValueChangedNotification);
    EXPECT_EQ(owner.recorded, Entries{"alpha"});
}

// Without focus or Return, the selection {0, 4} over the four letters of "beta" is the one sign of
// a commit.
TEST_F(CommitRulesTest, TheSelectAllRuleStaysForFieldsThatFitIt) {
    testing::typeInto(*path.field, "beta", {0, 4});
    desktop.postNotification(*path.field, kAXValueChangedNotification);
    EXPECT_EQ(owner.recorded, Entries{"beta"}) << "without a word of the keyboard";
}

TEST_F(CommitRulesTest, NoTriggerPatternRecordsNothingByReturn) {
    // Without a trigger pattern the watcher can't tell a trigger from a search, so it hands
    // nothing on.
    owner.pattern.reset();
    desktop.focus(*path.field);
    typeText(desktop, *path.field, "alpha");
    desktop.pressKey(NSKey::returnKey);
    // Leaves the changed field as well, so the test covers both ways of committing, by Return and
    // by moving away.
    desktop.focus(*app->element);
    EXPECT_TRUE(owner.recorded.empty());
}

TEST_F(CommitRulesTest, ReturnAfterTheKeyboardWentElsewhereUnseenCountsAsLeaving) {
    desktop.focus(*path.field);
    typeText(desktop, *path.field, "gamma");
    // Changes the attribute without any notice, so the watcher's monitor is still there although
    // the keyboard has gone.
    path.field->set(kAXFocusedAttribute, false);
    // The watcher has to ask the field again when the key arrives. It finds the focus gone,
    // records the changed text as left and drops its monitor.
    desktop.pressKey(NSKey::returnKey);
    EXPECT_EQ(owner.recorded, Entries{"gamma"}) << "the changed field was left";
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
    // Nothing is pending and no monitor is left, so a second Return adds no second entry.
    desktop.pressKey(NSKey::returnKey);
    EXPECT_EQ(owner.recorded, Entries{"gamma"});
}

}  // namespace
}  // namespace vantorel
