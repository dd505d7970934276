// The application shell on the in-memory desktop: the defaults, the launch
// sequence, applying edited settings, reopening, the accessibility check.
#include <gtest/gtest.h>

#include "app/application_watcher.h"
#include "app/vantorel_app_delegate.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Calls = std::vector<std::string>;
// The label is compared with this text by exact equality, so the wording is part of the
// expectation. Whatever the label says while access is off only has to differ from it.
const std::string kOnText = "\"Enable access for assistive devices\" is ON.";

// Only the calls the launch makes on the settings window and the process.
Calls shellCalls(const memory::MemoryDesktop& desktop) {
    // Order and repeats are kept because the tests compare whole sequences. Other interface calls
    // are dropped, so they may come and go without upsetting those sequences.
    Calls calls;
    for (const auto& c : desktop.interfaceCalls())
        if (c == "orderFront" || c == "activate" || c == "foreground") calls.push_back(c);
    return calls;
}

// One pass of bringing the settings forward, as the desktop records it: the window is ordered
// front both before and after the activation. Two passes are therefore six calls, not four.
const Calls kBringToFront{"orderFront", "activate", "orderFront"};

class LifecycleTest : public testing::DesktopTest {
protected:
    // The fallback for showMenuText comes from the localized string "ShowMenuText", so the strings
    // have to be in place before initialize() or launch() runs.
    void SetUp() override {
        desktop.setLocalizedString("ShowMenuText", "^\\?$");
        desktop.setLocalizedString("NG Pattern", "^\\s+$");
    }
    // Changes the stored value and sends no action, so a delegate that is already running keeps
    // what it has read. Called before launch(), it stands for a setting saved by an earlier run.
    void store(const std::string& key, const PropertyValue& value) {
        NSUserDefaults::standardUserDefaults().setObject(value, key);
    }
    // Launches with a delegate whose history limit already holds -7. A later expectation of 30 or
    // 12 can then be met only by a value the launch assigned, not by one the member happened to
    // start with.
    VantorelAppDelegate& launch() {
        NSApplicationDelegateClass cls = VantorelAppDelegate::delegateClass();
        // The replacement captures nothing and asks delegateClass() again for the real factory.
        // Going through cls.create here would call the replacement itself without end.
        cls.create = []() -> std::unique_ptr<NSApplicationDelegate> {
            auto made = VantorelAppDelegate::delegateClass().create();
            static_cast<VantorelAppDelegate&>(*made).maxHistoryNum = -7;  // anything the launch must overwrite
            return made;
        };
        return static_cast<VantorelAppDelegate&>(desktop.launch(cls));
    }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    NSURL ourURL() { return NSURL::fileURLWithPath("/usr/bin/vantorel", true); }
};

TEST_F(LifecycleTest, RegistersSixFallbacksAndStoresNone) {
    VantorelAppDelegate::initialize();
    EXPECT_EQ(defaults().stringForKey("showMenuText"), "^\\?$");
    EXPECT_EQ(defaults().integerForKey("maxHistoryNum"), 30);
    EXPECT_FALSE(defaults().boolForKey("LaunchAutomaticallyOnLogin"));
    EXPECT_TRUE(defaults().boolForKey("HideDockIcon"));
    EXPECT_TRUE(defaults().boolForKey("ShowSettingsOnLaunch"));
    EXPECT_EQ(defaults().arrayForKey("historyTextArray"), PropertyArray{});
    // Saving has to succeed, or the missing file below would prove nothing. With no key stored
    // explicitly, there is nothing to write, and so no file appears.
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_FALSE(std::filesystem::exists(dir / "defaults.plist")) << "fallbacks are never written";
}

struct LaunchCase {
    const char* name;
    bool accessOn;
    // Settings saved before the launch. A key left out takes its fallback: HideDockIcon and
    // ShowSettingsOnLaunch are both true when absent.
    PropertyDictionary stored;
    Calls calls;
    bool labelSaysOn;
};

class LaunchSequenceTest : public LifecycleTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchSequenceTest, RunsItsStepsInOrder) {
    const LaunchCase& c = GetParam();
    desktop.setAXAPIEnabled(c.accessOn);
    for (const auto& [key, value] : c.stored) store(key, value);
    // The served application must be running with a window before the launch, because the watcher
    // attaches as the last launch step and its pid is checked below.
    auto& served = desktop.launchApplication(kServedApplicationBundleIdentifier, "Served");
    testing::addServedWindow(served);

    VantorelAppDelegate& delegate = launch();

    EXPECT_EQ(shellCalls(desktop), c.calls);
    EXPECT_EQ(desktop.accessLabel().stringValue() == kOnText, c.labelSaysOn);
    EXPECT_EQ(desktop.accessLabel().textColor(), c.labelSaysOn ? NSColor::black : NSColor::red);
    // Compared with the defaults rather than a constant, so the same line holds for the fallback
    // 30 and for the stored text "12", which has to arrive as the number 12.
    EXPECT_EQ(delegate.maxHistoryNum, static_cast<int32_t>(defaults().integerForKey("maxHistoryNum")));
    EXPECT_EQ(delegate.showMenuString, defaults().stringForKey("showMenuText"));
    EXPECT_EQ(delegate.watchers().front()->pid, served.pid) << "the watcher runs last, whatever came before";
    EXPECT_EQ(delegate.window(), &desktop.settingsWindow());
}

// Two conditions each bring the window forward: access being off, and ShowSettingsOnLaunch being
// true. With both, the pass runs twice and gives six calls; with neither, as in StoredSettingsWin,
// there are none. HideDockIcon set to false adds "foreground", which comes before any window call.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchSequenceTest,
    ::testing::Values(
        LaunchCase{"FirstLaunch", true, {}, kBringToFront, true},
        LaunchCase{"AccessOffSettingsNotAsked", false, {{"ShowSettingsOnLaunch", false}}, kBringToFront, false},
        LaunchCase{"AccessOffSettingsAsked",
                   false,
                   {{"ShowSettingsOnLaunch", true}},
                   {"orderFront", "activate", "orderFront", "orderFront", "activate", "orderFront"},
                   false},
        LaunchCase{"TrayIconWanted", true, {{"HideDockIcon", false}, {"ShowSettingsOnLaunch", false}}, {"foreground"}, true},
        LaunchCase{"TrayIconThenSettings", true, {{"HideDockIcon", false}}, {"foreground", "orderFront", "activate", "orderFront"}, true},
        LaunchCase{"StoredSettingsWin", true,
                   {{"ShowSettingsOnLaunch", false}, {"maxHistoryNum", "12"}, {"showMenuText", "^!!$"}}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, FirstLaunchUsesTheFallbacks) {
    VantorelAppDelegate& delegate = launch();
    EXPECT_EQ(delegate.showMenuString, "^\\?$");
    EXPECT_EQ(delegate.maxHistoryNum, 30);
    EXPECT_EQ(defaults().objectForKey("LaunchAutomaticallyOnLogin"), PropertyValue(false));
}

class LoginItemAtLaunchTest : public LifecycleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoginItemAtLaunchTest, LaunchStoresTheRealLoginItemState) {
    const bool present = GetParam();
    // The stored flag starts as the opposite of the truth, so the launch has to correct it in both
    // cases: true becomes false when the item is absent, and false becomes true when it is
    // present.
    defaults().setBool(!present, "LaunchAutomaticallyOnLogin");
    // The item is added with false as the second URL argument, while ourURL() uses true. The
    // launch has to recognise it as its own all the same.
    if (present) desktop.loginItems().add(NSURL::fileURLWithPath("/usr/bin/vantorel", false), "Vantorel");
    launch();
    EXPECT_EQ(defaults().boolForKey("LaunchAutomaticallyOnLogin"), present);
    EXPECT_EQ(desktop.loginItems().items().size(), present ? 1u : 0u) << "the launch only reads the list";
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginItemAtLaunchTest, ::testing::Bool());

TEST_F(LifecycleTest, ChangeSettingAppliesPatternLimitAndLoginItemAtOnce) {
    VantorelAppDelegate& delegate = launch();
    // Typed into the field but not applied yet: the old pattern holds.
    store("showMenuText", "^!$");
    // The delegate works from its own copy of the pattern, which is refreshed by the action and
    // not by the write to the defaults.
    EXPECT_EQ(delegate.showMenuString, "^\\?$");

    desktop.editSetting("showMenuText", "^!$", "changeSetting:");
    EXPECT_EQ(delegate.showMenuString, "^!$");
    desktop.editSetting("maxHistoryNum", int64_t{5}, "changeSetting:");
    EXPECT_EQ(delegate.maxHistoryNum, 5);

    desktop.editSetting("LaunchAutomaticallyOnLogin", true, "changeSetting:");
    ASSERT_EQ(desktop.loginItems().items().size(), 1u);
    EXPECT_EQ(desktop.loginItems().items()[0].url, ourURL());
    // Asking for the same state twice must leave one item, so adding has to depend on what the
    // list already holds.
    desktop.editSetting("LaunchAutomaticallyOnLogin", true, "changeSetting:");
    EXPECT_EQ(desktop.loginItems().items().size(), 1u) << "no second item";
    desktop.editSetting("LaunchAutomaticallyOnLogin", false, "changeSetting:");
    EXPECT_TRUE(desktop.loginItems().items().empty());
}

TEST_F(LifecycleTest, NextLaunchSettingsDoNothingWhileRunning) {
    store("ShowSettingsOnLaunch", false);
    launch();
    const Calls before = shellCalls(desktop);
    // The empty action name means the edit reaches the defaults but no message reaches the
    // delegate. These two settings are read at the next launch.
    desktop.editSetting("HideDockIcon", false, "");
    desktop.editSetting("ShowSettingsOnLaunch", true, "");
    EXPECT_EQ(shellCalls(desktop), before);
}

TEST_F(LifecycleTest, ChangeSettingLeavesTheListLongerThanALoweredLimit) {
    VantorelAppDelegate& delegate = launch();
    // Ten entries stay below the fallback limit of 30, so nothing is trimmed yet.
    for (int i = 0; i < 10; ++i) delegate.addHistory("search " + std::to_string(i));
    desktop.editSetting("maxHistoryNum", int64_t{3}, "changeSetting:");
    EXPECT_EQ(delegate.historyArray().count(), 10u);
    // Trimming happens when an entry is added, not when the limit changes: ten entries plus one
    // new one are cut down to three here.
    delegate.addHistory("next");
    EXPECT_EQ(delegate.historyArray().count(), 3u);
}

TEST_F(LifecycleTest, ReopenBringsTheSettingsForwardEveryTime) {
    // Turns off the window pass at launch, so that each recorded call below comes from a reopen.
    store("ShowSettingsOnLaunch", false);
    launch();
    EXPECT_TRUE(desktop.reopen());
    EXPECT_TRUE(desktop.settingsWindow().isVisible());
    EXPECT_TRUE(desktop.reopen()) << "already in front: the whole sequence all the same";
    Calls twice = kBringToFront;
    twice.insert(twice.end(), kBringToFront.begin(), kBringToFront.end());
    EXPECT_EQ(shellCalls(desktop), twice);
}

TEST_F(LifecycleTest, AccessTurnedOnLaterLeavesTheLabel) {
    desktop.setAXAPIEnabled(false);
    launch();
    const std::string offText = desktop.accessLabel().stringValue();
    desktop.setAXAPIEnabled(true);
    // Reopening brings the window forward but does not repeat the accessibility check, so the
    // label keeps the text it got at launch.
    desktop.reopen();
    EXPECT_EQ(desktop.accessLabel().stringValue(), offText);
}

struct PaneCase {
    std::vector<std::string> folders;
    std::vector<std::string> opened;
};

class PreferencePaneTest : public LifecycleTest, public ::testing::WithParamInterface<PaneCase> {};

// What the desktop needs of the user first (a new login on GNOME's Wayland)
// is said at launch, and again each time the window comes forward, until
// the desktop needs nothing more.
TEST_F(LifecycleTest, TheDesktopsSetupNoticeIsShownUntilItIsDone) {
    const std::string login = "Log out and back in once to finish setting up GNOME.";
    desktop.setSetupNotice(login);
    launch();
    EXPECT_EQ(desktop.desktopSetup().stringValue(), login);
    desktop.setSetupNotice("");
    EXPECT_EQ(desktop.desktopSetup().stringValue(), login) << "nothing asked the desktop again yet";
    // Bringing the window forward asks the desktop for its notice again, and an empty notice
    // clears the text.
    desktop.reopen();
    EXPECT_EQ(desktop.desktopSetup().stringValue(), "");
}

TEST_F(LifecycleTest, NoSetupNoticeWhereTheDesktopNeedsNothing) {
    launch();
    EXPECT_EQ(desktop.desktopSetup().stringValue(), "");
}

// One folder gives one URL, with or without a trailing slash and without a doubled one in the
// path. No folder or two folders open nothing, since the pane's place is then unknown or
// ambiguous.
TEST_P(PreferencePaneTest, OpensThePaneOnlyForExactlyOneFolder) {
    desktop.setSearchPaths(GetParam().folders);
    launch();
    desktop.delegate()->performAction("openUniversalAccessPref:");
    std::vector<std::string> opened;
    for (const auto& url : desktop.openedURLs()) opened.push_back(url.path);
    EXPECT_EQ(opened, GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreferencePaneTest,
                         ::testing::Values(PaneCase{{"/panes"}, {"/panes/UniversalAccessPref.prefPane"}},
                                           PaneCase{{"/panes/"}, {"/panes/UniversalAccessPref.prefPane"}},
                                           PaneCase{{}, {}}, PaneCase{{"/a", "/b"}, {}}));

TEST_F(LifecycleTest, TerminationSavesTheHistory) {
    VantorelAppDelegate& delegate = launch();
    delegate.addHistory("kept at exit");
    desktop.terminate();
    // A second defaults object reads the file from disk, so the entry must really have been
    // written and not merely be held in the shared object's memory.
    NSUserDefaults reread(dir / "defaults.plist");
    EXPECT_EQ(reread.arrayForKey("historyTextArray"), PropertyArray{PropertyValue("kept at exit")});
}

}  // namespace
}  // namespace vantorel
