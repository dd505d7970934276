// What the history menu adds to its items: filtering as the user types,
// deleting an entry, clearing the history, pausing the recording, placing
// the menu where it fits, and checking that the chosen entry arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/application_watcher.h"
#include "app/history_list.h"
#include "app/vantorel_app_delegate.h"
#include "platform/user_defaults.h"
#include "history_menu_fixture.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using Key = MenuTracking::Key;
using memory::MenuInput;
using memory::PopUpRecord;

MenuInput typed(const std::string& text) { return MenuInput::typed(text); }
MenuInput key(Key k) { return MenuInput::pressed(k); }

class HistoryMenuInteractionTest : public testing::HistoryMenuFixture {
protected:
    std::string fieldText() const {
        auto v = window.field->attribute(kAXValueAttribute);
        return v && v->is<std::string>() ? *v->get<std::string>() : "<none>";
    }
    // Pops the menu up for the field and plays `inputs` in it.
    const PopUpRecord& popUpWith(std::vector<MenuInput> inputs) {
        // The watcher must know the field before the menu opens, because the chosen entry is
        // written there. The inputs are queued beforehand too: showing the menu plays them to the
        // end, so the record returned already holds the whole session.
        rememberField();
        desktop.scriptMenuInput(std::move(inputs));
        delegate.showHistoryMenuWithX(100, 64, 40);
        EXPECT_FALSE(desktop.popUps().empty());
        return desktop.popUps().back();
    }
    Entries storedHistory() {
        // Opens the file anew instead of asking the shared defaults, so that a change still
        // waiting to be written does not show. A missing key gives an empty list.
        NSUserDefaults stored(dir / "defaults.plist");
        Entries out;
        for (const auto& v : stored.arrayForKey(kHistoryTextArrayKey).value_or(PropertyArray{}))
            if (const auto* s = std::get_if<std::string>(&v.data)) out.push_back(*s);
        return out;
    }
};

// --- filtering

struct FilterCase {
    const char* name;
    Entries history;
    std::vector<MenuInput> inputs;
    // The rows left after the last input, which is not always a filtered list: an emptied filter
    // shows the whole history again.
    Entries rowsAtTheEnd;
    std::optional<size_t> highlighted;  // a row, at the end
    bool noMatch;
    std::string written;  // the field's text afterwards; "" when nothing was chosen
};

class HistoryMenuFilterTest : public HistoryMenuInteractionTest, public ::testing::WithParamInterface<FilterCase> {};

// The record holds the opening state and then one state for each input, so a case with three
// inputs has four. A whole typed text counts as one input. The last state is compared with the
// case, and then the field and the history are checked for what the choice did.
TEST_P(HistoryMenuFilterTest, NarrowsToTheEntriesHoldingTheTypedText) {
    const FilterCase& c = GetParam();
    seed(c.history);
    std::vector<MenuInput> inputs = c.inputs;
    const PopUpRecord& popUp = popUpWith(inputs);

    ASSERT_TRUE(popUp.placed);
    // Stops the test when no state was recorded, since front() and back() below need at least one.
    ASSERT_GE(popUp.states.size(), 1u);
    EXPECT_EQ(popUp.states.front().rows, c.history) << "the menu opens with every entry";
    EXPECT_EQ(popUp.states.front().highlighted, std::nullopt) << "and nothing highlighted";
    // The last state before the menu closed.
    const PopUpRecord::State& last = popUp.states.back();
    EXPECT_EQ(last.rows, c.rowsAtTheEnd);
    EXPECT_EQ(last.highlighted, c.highlighted);
    EXPECT_EQ(last.noMatch, c.noMatch);
    EXPECT_EQ(fieldText(), c.written);
    if (!c.written.empty()) {
        EXPECT_EQ(history().front(), c.written) << "the choice moves to the top";
    } else {
        EXPECT_EQ(history(), c.history) << "no choice: nothing changes";
    }
}

const Entries cities{"Paris", "panama", "Straße", "Lisbon"};

// Without a filter the first Down highlights row 0 and the second row 1, which is panama. Typing
// highlights row 0 by itself, so after "p" a single Down reaches panama. Backspace removes a whole
// character: "cafe" with a combining accent becomes "caf", which finds both entries, whereas
// removing the accent alone would leave "cafe", which the entry "caf" does not hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryMenuFilterTest,
    ::testing::Values(
        FilterCase{"DownDownReturnChoosesTheSecond", cities, {key(Key::down), key(Key::down), key(Key::returnKey)},
                   cities, 1, false, "panama"},
        FilterCase{"TypedFilterHighlightsTheFirstMatch", cities, {typed("PA")}, {"Paris", "panama"}, 0, false, ""},
        FilterCase{"ReturnWritesTheFirstMatch", cities, {typed("an"), key(Key::returnKey)}, {"panama"}, 0, false,
                   "panama"},
        FilterCase{"NonAsciiFoldsCase", cities, {typed("STRASSE"), key(Key::returnKey)}, {"Straße"}, 0, false,
                   "Straße"},
        FilterCase{"DownMovesWithinTheMatches", cities, {typed("p"), key(Key::down), key(Key::returnKey)},
                   {"Paris", "panama"}, 1, false, "panama"},
        FilterCase{"NoMatchSaysSoAndReturnWritesNothing", cities, {typed("xyz"), key(Key::returnKey)}, {},
                   std::nullopt, true, ""},
        FilterCase{"BackspaceWidensAgain", cities, {typed("par"), key(Key::backspace), key(Key::backspace)},
                   {"Paris", "panama"}, 0, false, ""},
        FilterCase{"EmptyFilterIsTheOpeningState", cities, {typed("x"), key(Key::backspace)}, cities, std::nullopt,
                   false, ""},
        FilterCase{"BackspaceTakesOneCharacterWithItsAccent", {"cafe\u0301", "caf"},
                   {typed("cafe\u0301"), key(Key::backspace)}, {"cafe\u0301", "caf"}, 0, false, ""},
        FilterCase{"EscapeChangesNothing", cities, {typed("pa"), key(Key::escape)}, {"Paris", "panama"}, 0, false,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a long history

// The menu holds only the rows it shows; the filter and the choice reach
// every entry all the same.
TEST_F(HistoryMenuInteractionTest, LongHistoryBuildsOnlyTheRowsShownAndTheFilterReachesEveryEntry) {
    Entries many;
    for (int i = 0; i < 1000; ++i) many.push_back("search " + std::to_string(i));
    seed(many);
    // Choosing an entry records it again, which applies the limit. Raised to the size of the
    // history, it trims nothing, so the counts below reflect the deletion alone.
    delegate.maxHistoryNum = 1000;
    const PopUpRecord& popUp =
        popUpWith({typed("search 99"), key(Key::end), key(Key::shiftDelete), key(Key::returnKey)});

    EXPECT_EQ(popUp.items.size(), 300u) << "items made for the rows shown only";
    ASSERT_EQ(popUp.states.size(), 5u);
    const Entries newest(many.begin(), many.begin() + 300);
    EXPECT_EQ(popUp.states[0].rows, newest);
    EXPECT_EQ(popUp.states[0].matches, 1000u) << "the rest are counted";
    // "search 99", "search 990" to "search 999": the last ones beyond the
    // rows the menu opened with.
    EXPECT_EQ(popUp.states[1].matches, 11u);
    // This entry is at position 999, far past the 300 rows made at the start, so the filter has to
    // search the history and not the rows.
    EXPECT_EQ(popUp.states[1].rows.back(), "search 999");
    // State 3 follows the third input, the deletion. Of the 11 matches 10 are left, and the
    // highlight, which End had put on row 10, falls back to row 9.
    EXPECT_EQ(popUp.states[3].rows.size(), 10u) << "the last match deleted";
    EXPECT_EQ(popUp.states[3].highlighted, 9u) << "the highlight on the new last";
    EXPECT_EQ(fieldText(), "search 998");
    // One entry fewer, for the deleted one. The chosen entry is moved, not added, so it does not
    // change the count.
    EXPECT_EQ(history().size(), 999u);
    EXPECT_EQ(history().front(), "search 998");
    EXPECT_EQ(std::find(history().begin(), history().end(), "search 999"), history().end());
}

// --- deleting one entry

TEST_F(HistoryMenuInteractionTest, ShiftDeleteRemovesTheHighlightedEntryAndTheMenuStaysUp) {
    seed({"gamma", "beta", "alpha"});
    // Puts the seeded list on disk first. The check before the delay needs an old file to compare
    // with, to show that the deletion has not been written yet.
    NSUserDefaults::standardUserDefaults().synchronize();
    const PopUpRecord& popUp =
        popUpWith({key(Key::down), key(Key::down), key(Key::shiftDelete), key(Key::returnKey)});

    ASSERT_EQ(popUp.states.size(), 5u);
    // The two Downs reach beta at row 1. Once it is deleted, alpha takes over row 1 and the
    // highlight with it, so Return chooses alpha.
    EXPECT_EQ(popUp.states[3].rows, (Entries{"gamma", "alpha"})) << "gone from the menu, which is still up";
    EXPECT_EQ(popUp.states[3].highlighted, 1u) << "the highlight moves to the next entry";
    // Return then chose the entry after the deleted one: its tag was renumbered.
    EXPECT_EQ(fieldText(), "alpha");
    EXPECT_EQ(history(), (Entries{"alpha", "gamma"}));

    EXPECT_EQ(storedHistory(), (Entries{"gamma", "beta", "alpha"})) << "written within the second, not at once";
    // Moves the desktop's clock on by the write delay, after which the file holds both the
    // deletion and the move of alpha to the top.
    desktop.advanceTime(VantorelAppDelegate::kHistoryWriteDelay);
    EXPECT_EQ(storedHistory(), (Entries{"alpha", "gamma"}));
}

TEST_F(HistoryMenuInteractionTest, ShiftDeleteInAFilteredMenuRemovesTheMatchOnly) {
    seed({"Paris", "Lisbon", "panama"});
    // The highlighted match is row 1 of the filtered menu but entry 2 of the history. The deletion
    // has to go from the row to its entry: using the row number on the history would remove
    // Lisbon.
    const PopUpRecord& popUp = popUpWith({typed("pa"), key(Key::down), key(Key::shiftDelete), key(Key::escape)});

    EXPECT_EQ(popUp.states[3].rows, (Entries{"Paris"}));
    // The deleted row was the last, so there is no next one and the highlight goes back to the row
    // before it.
    EXPECT_EQ(popUp.states[3].highlighted, 0u);
    EXPECT_EQ(history(), (Entries{"Paris", "Lisbon"}));
    EXPECT_EQ(fieldText(), "") << "Escape wrote nothing";
    desktop.advanceTime(VantorelAppDelegate::kHistoryWriteDelay);
    EXPECT_EQ(storedHistory(), (Entries{"Paris", "Lisbon"}));
}

TEST_F(HistoryMenuInteractionTest, ShiftDeleteWithNothingHighlightedDeletesNothing) {
    seed({"gamma", "beta"});
    // The menu opens without a highlight, so Shift-Delete has no entry to act on. It must neither
    // fall back to the first row nor start a delayed write.
    popUpWith({key(Key::shiftDelete), key(Key::escape)});
    EXPECT_EQ(history(), (Entries{"gamma", "beta"}));
    EXPECT_EQ(desktop.pendingTimers(), 0u) << "nothing to write";
}

// --- clearing the history

class HistoryClearTest : public HistoryMenuInteractionTest {
protected:
    // A set makes two listings comparable, since a directory is read in no fixed order.
    std::set<std::string> folder() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
        return names;
    }
    // Leaves three files named after defaults.plist, which clearing has to delete, and one
    // unrelated file, which it has to spare. All hold the same old text, so only the name can tell
    // them apart.
    void leaveCopies() {
        for (const char* name : {"defaults.plist.corrupt-1700000000", "defaults.plist.unusable-1700000000",
                                 "defaults.plist.tmp-Ab12Cd", "other.plist"})
            std::ofstream(dir / name) << "<plist><array><string>secret old search</string></array></plist>";
    }
};

TEST_F(HistoryClearTest, FromTheIconsMenuAfterAskingOnce) {
    seed({"secret old search", "beta"});
    // Ending the program writes the history out, so there is a file with the old text in it before
    // the clearing starts.
    delegate.applicationWillTerminate();  // on disk
    leaveCopies();
    // The question is asked and answered while the menu item runs, so the answer is scripted
    // beforehand. It is the index of a button: 0 is Clear History and 1 is Cancel.
    desktop.scriptAlertAnswer(0);

    delegate.updateDockMenu();
    ASSERT_TRUE(desktop.choosePresenceMenuItem("Clear History…"));

    ASSERT_EQ(desktop.alerts().size(), 1u) << "asked once";
    EXPECT_EQ(desktop.alerts().front().buttons, (Entries{"Clear History", "Cancel"}));
    EXPECT_TRUE(history().empty());
    // No time is advanced before this read, so the write cannot be left to the delayed one that
    // follows a single deletion.
    EXPECT_TRUE(storedHistory().empty()) << "empty on disk at once";
    EXPECT_EQ(folder(), (std::set<std::string>{"defaults.plist", "other.plist"}))
        << "no set-aside copy of the old file stays";
    // Reads the raw bytes, because the old text could remain in the file outside the array that
    // storedHistory looks at.
    std::ifstream file(dir / "defaults.plist");
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("secret old search"), std::string::npos);
}

TEST_F(HistoryClearTest, FromTheSettingsWindowButton) {
    seed({"alpha"});
    desktop.scriptAlertAnswer(0);
    // The button reaches the delegate through the name of its action, and the clearing then asks
    // the same question as from the icon's menu.
    delegate.performAction("clearHistory:");
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(storedHistory().empty());
}

TEST_F(HistoryClearTest, CancelledChangesNothing) {
    seed({"alpha", "beta"});
    delegate.applicationWillTerminate();
    leaveCopies();
    const auto before = folder();
    // There are two ways to decline: the Cancel button, index 1, and an alert that ends without an
    // answer. Each has to leave the list, the stored file and its copies as they were.
    for (const std::optional<size_t> answer : {std::optional<size_t>(1), std::optional<size_t>()}) {
        desktop.scriptAlertAnswer(answer);
        delegate.clearHistory();
    }
    EXPECT_EQ(desktop.alerts().size(), 2u);
    EXPECT_EQ(history(), (Entries{"alpha", "beta"}));
    EXPECT_EQ(storedHistory(), (Entries{"alpha", "beta"}));
    EXPECT_EQ(folder(), before);
}

// --- pausing the recording

TEST_F(HistoryMenuInteractionTest, PausedRecordsNothingAndTheMenuStillWorks) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    VantorelAppDelegate::initialize();
    EXPECT_FALSE(defaults.boolForKey(kRecordingPausedKey)) << "not paused by default";
    seed({"beta", "alpha"});
    delegate.updateDockMenu();
    ASSERT_EQ(desktop.presenceMenu().size(), 2u);
    EXPECT_FALSE(desktop.presenceMenu()[0].checked);
    EXPECT_EQ(desktop.presenceBadge(), "");

    ASSERT_TRUE(desktop.choosePresenceMenuItem("Pause Recording"));
    EXPECT_TRUE(delegate.recordingPaused);
    EXPECT_TRUE(defaults.boolForKey(kRecordingPausedKey)) << "stored";
    EXPECT_TRUE(desktop.presenceMenu()[0].checked);
    EXPECT_EQ(desktop.presenceBadge(), "recording paused") << "the icon shows it";

    delegate.addHistory("gamma");
    EXPECT_EQ(history(), (Entries{"beta", "alpha"}));
    // Chooses the second entry on purpose: recording it would move alpha to the top, so the
    // unchanged order shows that nothing was recorded.
    popUpWith({key(Key::down), key(Key::down), key(Key::returnKey)});
    EXPECT_EQ(fieldText(), "alpha") << "the menu still writes back";
    EXPECT_EQ(history(), (Entries{"beta", "alpha"})) << "and records nothing";

    // The item keeps its title in both states and only its check mark changes, so the same title
    // is chosen again to resume.
    ASSERT_TRUE(desktop.choosePresenceMenuItem("Pause Recording"));
    EXPECT_FALSE(delegate.recordingPaused);
    EXPECT_EQ(desktop.presenceBadge(), "");
    delegate.addHistory("gamma");
    EXPECT_EQ(history(), (Entries{"gamma", "beta", "alpha"}));
}

TEST_F(HistoryMenuInteractionTest, PausedFromTheSettingsAtLaunchAndWhenChanged) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // Stored before the launch, because the delegate has to take up the pause as it starts and
    // show it on the icon without any further action.
    defaults.setBool(true, kRecordingPausedKey);
    VantorelAppDelegate& launched = static_cast<VantorelAppDelegate&>(desktop.launch(VantorelAppDelegate::delegateClass()));
    EXPECT_TRUE(launched.recordingPaused);
    EXPECT_EQ(desktop.presenceBadge(), "recording paused");
    desktop.editSetting(kRecordingPausedKey, PropertyValue(false), "changeSetting:");
    EXPECT_FALSE(launched.recordingPaused);
    EXPECT_EQ(desktop.presenceBadge(), "");
    // This launched delegate is not the fixture's own one, whose observer TearDown removes. Its
    // observer has to go here, before TearDown counts the element handles still alive.
    launched.removeAXObserverCallback();
}

// The settings window, open, follows the tray's toggle; and any other
// setting stored while it is open.
TEST_F(HistoryMenuInteractionTest, PauseFromTheTrayShowsInTheOpenSettingsWindow) {
    VantorelAppDelegate& launched = static_cast<VantorelAppDelegate&>(desktop.launch(VantorelAppDelegate::delegateClass()));
    ASSERT_TRUE(desktop.settingsWindow().isVisible()) << "shown at the first start";
    EXPECT_EQ(desktop.settingsWindowShows(kRecordingPausedKey), PropertyValue(false));

    ASSERT_TRUE(desktop.choosePresenceMenuItem("Pause Recording"));
    EXPECT_EQ(desktop.settingsWindowShows(kRecordingPausedKey), PropertyValue(true));
    ASSERT_TRUE(desktop.choosePresenceMenuItem("Pause Recording"));
    EXPECT_EQ(desktop.settingsWindowShows(kRecordingPausedKey), PropertyValue(false));

    // Written straight to the defaults, with no menu or action involved, so the open window has to
    // follow the stored value itself.
    NSUserDefaults::standardUserDefaults().setInteger(12, kMaxHistoryNumKey);
    EXPECT_EQ(desktop.settingsWindowShows(kMaxHistoryNumKey), PropertyValue(int64_t{12}));
    launched.removeAXObserverCallback();
}

// --- placement

struct MenuPlaceCase {
    const char* name;
    // Here y grows upwards, in accessibility coordinates downwards from the top of the main
    // screen. The second screen in the last case starts at -700 and is 1600 high, so its top is at
    // 900, level with the main one, and it covers 0 to 1600 in accessibility coordinates.
    std::vector<Rect> screens;  // window-system coordinates, origin bottom left
    std::vector<double> scales;
    Rect field;                 // accessibility coordinates
    size_t entries;
    Rect menu;                  // accessibility coordinates
};

class HistoryMenuPlaceTest : public HistoryMenuInteractionTest, public ::testing::WithParamInterface<MenuPlaceCase> {};

// Opens the menu the way a user does: the observer is set up, the field's text changes and a
// notification tells of it. The text "x" must open nothing, while "?" matches the fixture's
// pattern for showing the menu, so exactly one pop-up is expected.
TEST_P(HistoryMenuPlaceTest, ThroughTheWatcher) {
    const MenuPlaceCase& c = GetParam();
    desktop.setScreens(c.screens);
    desktop.setScreenScaleFactors(c.scales);
    window.field->frame(c.field.origin.x, c.field.origin.y, c.field.size.width, c.field.size.height);
    Entries entries;
    for (size_t i = 0; i < c.entries; ++i) entries.push_back("entry " + std::to_string(i));
    seed(entries);
    delegate.setup_axObserverCallback();
    testing::typeInto(*window.field, "x", {1, 0});
    desktop.postNotification(*window.field, kAXValueChangedNotification);
    testing::typeInto(*window.field, "?", {1, 0});
    desktop.postNotification(*window.field, kAXValueChangedNotification);

    ASSERT_EQ(desktop.popUps().size(), 1u);
    const PopUpRecord& popUp = desktop.popUps().front();
    // The menu keeps 2 points from the field. Below a field at 40 that is 22 high it starts at 64,
    // and it widens from 69 to the field's 200. At 850 there is no room below, so it goes to 850 -
    // 2 - 186 = 662. Forty entries need 826 points: below there are 800 - 324 = 476, above only
    // 298, so it takes 476. At scale 2 it measures 138 by 372, which does not fit below 1542, so
    // its top is 1500 - 2 - 372 = 1126.
    EXPECT_EQ((Rect{popUp.topLeft, popUp.size}), c.menu)
        << popUp.topLeft.x << "," << popUp.topLeft.y << " " << popUp.size.width << "x" << popUp.size.height;
}

// The in-memory menu: 7 points per character plus 20, rows of 20 under a
// 24-point filter line, 2 for the frame: 8 entries "entry N" take 69 x 186.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryMenuPlaceTest,
    ::testing::Values(
        MenuPlaceCase{"BelowAsWideAsTheField", {{{0, 0}, {1440, 900}}}, {}, {{100, 40}, {200, 22}}, 8,
                      {{100, 64}, {200, 186}}},
        MenuPlaceCase{"AboveAtTheBottom", {{{0, 0}, {1440, 900}}}, {}, {{100, 850}, {200, 22}}, 8,
                      {{100, 662}, {200, 186}}},
        // 40 entries on an 800-point screen: the larger room, scrolling.
        MenuPlaceCase{"FortyEntriesNeverCoverTheField", {{{0, 0}, {1280, 800}}}, {}, {{100, 300}, {200, 22}}, 40,
                      {{100, 324}, {200, 476}}},
        // A second screen to the right, its top level with the main one's,
        // at twice the scale.
        MenuPlaceCase{"SecondScreenAtItsScale", {{{0, 0}, {1440, 900}}, {{1440, -700}, {3200, 1600}}}, {1, 2},
                      {{1500, 1500}, {100, 40}}, 8, {{1500, 1126}, {138, 372}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the checked write-back

class WriteBackTest : public HistoryMenuInteractionTest {
protected:
    // Two Downs highlight row 1, so a test that calls this has to seed alpha as the second entry.
    void chooseAlpha() { popUpWith({key(Key::down), key(Key::down), key(Key::returnKey)}); }
};

TEST_F(WriteBackTest, TakenWriteNeedsNoTyping) {
    seed({"beta", "alpha"});
    chooseAlpha();
    EXPECT_EQ(fieldText(), "alpha");
    EXPECT_TRUE(desktop.keyStrokes().empty());
    EXPECT_EQ(desktop.beeps(), 0);
    ASSERT_NE(delegate.writeBack(), nullptr);
    // The outcome is settled without advancing the clock: the value read back already matches, so
    // there is nothing to wait for.
    EXPECT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::written);
}

TEST_F(WriteBackTest, IgnoredWriteIsTypedIntoTheFocusedField) {
    seed({"beta", "Straße 😀"});
    // The field drops accessibility writes but still takes the value the test sets directly. It
    // goes on showing "?", which is how the check learns that the write had no effect.
    window.field->ignoreWrites(kAXValueAttribute).set(kAXValueAttribute, std::string("?"));
    desktop.focus(*window.field);
    popUpWith({key(Key::down), key(Key::down), key(Key::returnKey)});

    ASSERT_EQ(desktop.writes().size(), 1u) << "the accessibility write is still made";
    ASSERT_EQ(desktop.keyStrokes().size(), 2u);
    // Select all comes first so that the typed text replaces the "?" in the field; without it the
    // entry would be added to what is there.
    EXPECT_EQ(desktop.keyStrokes()[0].key, U'a');
    EXPECT_TRUE(desktop.keyStrokes()[0].shortcut) << "select all first";
    EXPECT_EQ(desktop.keyStrokes()[1].text, "Straße 😀");
    EXPECT_EQ(fieldText(), "Straße 😀");
    // The typed text is confirmed by a later look at the field, so the outcome needs one poll
    // interval to pass.
    desktop.advanceTime(CheckedWrite::kPollInterval);
    EXPECT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::typed);
    EXPECT_EQ(desktop.beeps(), 0);
    EXPECT_TRUE(desktop.logLines().empty());
}

TEST_F(WriteBackTest, WithoutSyntheticKeysAnIgnoredWriteIsReportedNotTyped) {
    // Has to be set before the menu runs, since the choice between typing and giving up is made
    // during the write-back.
    desktop.setCapability(PlatformCapability::syntheticKeys, false);
    seed({"beta", "alpha"});
    window.field->ignoreWrites(kAXValueAttribute).set(kAXValueAttribute, std::string("?"));
    desktop.focus(*window.field);
    chooseAlpha();

    EXPECT_TRUE(desktop.keyStrokes().empty()) << "no keys where the desktop cannot type them";
    EXPECT_EQ(fieldText(), "?");
    EXPECT_EQ(desktop.beeps(), 1) << "said at once: nothing will arrive";
    ASSERT_EQ(desktop.logLines().size(), 1u);
    EXPECT_EQ(desktop.logLines().front().find("alpha"), std::string::npos);
    EXPECT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::notWritten);
}

TEST_F(WriteBackTest, FieldWithoutTheFocusGetsNoKeys) {
    seed({"beta", "alpha"});
    window.field->ignoreWrites(kAXValueAttribute).set(kAXValueAttribute, std::string("?"));
    // A second text field in the same window holds the focus, so knowing that the application has
    // the keyboard is not enough: the focused element itself has to be compared.
    memory::MemoryNode& other = window.group->addChild(kAXTextFieldRole);
    desktop.focus(other);
    chooseAlpha();
    // Past the wait for the keyboard to come back.
    desktop.advanceTime(CheckedWrite::kFocusWait + CheckedWrite::kPollInterval);

    EXPECT_TRUE(desktop.keyStrokes().empty()) << "keys would land in another field";
    EXPECT_EQ(fieldText(), "?");
    EXPECT_EQ(desktop.beeps(), 1);
    ASSERT_EQ(desktop.logLines().size(), 1u);
    EXPECT_EQ(desktop.logLines().front().find("alpha"), std::string::npos) << "the log keeps the entry private";
    EXPECT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::notWritten);
}

// Keys go wherever the keyboard is: they are typed only when the field is
// still there and is known to have its application's focus.
struct FocusCheckCase {
    const char* name;
    std::function<void(memory::MemoryDesktop&, memory::MemoryNode& app, memory::MemoryNode& field)> arrange;
    // Whether keys are expected. Where it is false, the write-back has to end with a beep and
    // leave the field alone.
    bool typed;
};
// GoogleTest finds this function by the type of the parameter and prints the case's name. Without
// it, a failure would show the raw bytes of the struct.
void PrintTo(const FocusCheckCase& c, std::ostream* os) { *os << c.name; }

class WriteBackFocusTest : public WriteBackTest, public ::testing::WithParamInterface<FocusCheckCase> {};

TEST_P(WriteBackFocusTest, KeysOnlyIntoAFieldKnownToHaveTheFocus) {
    const FocusCheckCase& c = GetParam();
    seed({"beta", "alpha"});
    window.field->ignoreWrites(kAXValueAttribute).set(kAXValueAttribute, std::string("?"));
    // Runs before the choice, because the focus is examined while the entry is being written back.
    c.arrange(desktop, *served->element, *window.field);
    chooseAlpha();
    // A case may have stored an element handle as this attribute's value. It is dropped here
    // because TearDown expects no live handles.
    served->element->unset(kAXFocusedUIElementAttribute);

    if (c.typed) {
        ASSERT_EQ(desktop.keyStrokes().size(), 2u);
        EXPECT_TRUE(desktop.keyStrokes()[0].shortcut) << "select all first";
        EXPECT_EQ(desktop.keyStrokes()[1].text, "alpha");
        EXPECT_EQ(desktop.beeps(), 0);
        // Done waiting for the keys, wherever they went.
        desktop.advanceTime(std::chrono::seconds(2));
        // Only the end of the waiting is checked. The application's word on the focus was removed
        // above, so the exact outcome is left open.
        EXPECT_NE(delegate.writeBack()->outcome(), WriteBackOutcome::pending);
    } else {
        desktop.advanceTime(CheckedWrite::kFocusWait + CheckedWrite::kPollInterval);
        EXPECT_TRUE(desktop.keyStrokes().empty()) << "keys would land wherever the keyboard is";
        EXPECT_EQ(fieldText(), "?");
        EXPECT_EQ(desktop.beeps(), 1);
        EXPECT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::notWritten);
    }
}

// An application that does not say which element has its focus: the
// field's own focused flag decides.
void appSaysNothing(memory::MemoryNode& app) { app.failRead(kAXFocusedUIElementAttribute, AXError::attributeUnsupported); }

// Keys need a positive answer, and any doubt counts as no. The application is asked first; when it
// does not support the question, the field's own flag decides, and false, 0, a text or a failed
// read all withhold the keys. With the process unknown there is no application to ask, so nothing
// is typed even though the field was given the focus.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBackFocusTest,
    ::testing::Values(
        FocusCheckCase{"ApplicationNamesTheField", [](auto& d, auto&, auto& f) { d.focus(f); }, true},
        FocusCheckCase{"FieldSaysFocused",
                       [](auto&, auto& a, auto& f) {
                           appSaysNothing(a);
                           f.set(kAXFocusedAttribute, true);
                       },
                       true},
        FocusCheckCase{"FieldSaysNotFocused",
                       [](auto&, auto& a, auto& f) {
                           appSaysNothing(a);
                           f.set(kAXFocusedAttribute, false);
                       },
                       false},
        FocusCheckCase{"FieldSaysNotFocusedAsANumber",
                       [](auto&, auto& a, auto& f) {
                           appSaysNothing(a);
                           // Some flags arrive as numbers, so 0 has to be read as a plain no.
                           f.set(kAXFocusedAttribute, 0);
                       },
                       false},
        FocusCheckCase{"FocusedFlagIsNoNumber",
                       [](auto&, auto& a, auto& f) {
                           appSaysNothing(a);
                           // The text "yes" is neither a boolean nor a number. It must not pass
                           // for a yes merely because a value is present.
                           f.set(kAXFocusedAttribute, "yes");
                       },
                       false},
        FocusCheckCase{"FocusedFlagUnreadable",
                       [](auto&, auto& a, auto& f) {
                           appSaysNothing(a);
                           f.failRead(kAXFocusedAttribute);
                       },
                       false},
        FocusCheckCase{"ProcessUnknown", [](auto& d, auto&, auto& f) { d.focus(f); f.failPid(); }, false},
        // Gone from its application, with the application's word on the
        // focus not yet caught up: the field's own reads tell.
        FocusCheckCase{"GoneWhileTheApplicationStillNamesIt",
                       [](auto& d, auto& a, auto& f) {
                           a.set(kAXFocusedUIElementAttribute, Value(d.element(f)));
                           // The field no longer answers for its role, which shows that it is gone
                           // although the application still names it as focused.
                           f.failRead(kAXRoleAttribute, AXError::invalidUIElement);
                       },
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteBackTest, FieldThatTakesNeitherBeepsAndLogsOnce) {
    seed({"beta", "alpha"});
    // The field ignores both ways in: the accessibility write and the typed keys. Its "?" never
    // changes, so each check of the value fails.
    window.field->ignoreWrites(kAXValueAttribute).ignoreTyping().set(kAXValueAttribute, std::string("?"));
    desktop.focus(*window.field);
    chooseAlpha();

    // Sending the keys proves nothing yet. Both strokes went out, the shortcut and the text, and
    // only the later reads of the field show that they had no effect.
    EXPECT_EQ(desktop.keyStrokes().size(), 2u);
    EXPECT_EQ(desktop.beeps(), 0) << "not before the typed keys had their time";
    // Long enough for the wait on the typed keys to run out. The failure is then reported with a
    // single beep and a single log line, and polling stops.
    desktop.advanceTime(std::chrono::seconds(2));
    EXPECT_EQ(desktop.beeps(), 1);
    EXPECT_EQ(desktop.logLines().size(), 1u);
    EXPECT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::notWritten);
    EXPECT_EQ(desktop.pendingTimers(), 0u) << "no check is left waiting";
}

}  // namespace
}  // namespace vantorel
