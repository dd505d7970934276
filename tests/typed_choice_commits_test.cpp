// A chosen entry typed key by key into a field that ignores the
// accessibility write: what the field shows while the keys arrive is not
// the user's search, however much it looks like a commit. Once the
// write-back is over, the same signs count again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/checked_write.h"
#include "history_menu_fixture.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using Key = MenuTracking::Key;
using memory::MenuInput;

// One sign of a commit, played in the served field with `text` in it.
struct CommitSignCase {
    const char* name;
    std::function<void(memory::MemoryDesktop&, testing::ServedWindow&, const std::string& text)> play;
};
void PrintTo(const CommitSignCase& c, std::ostream* os) { *os << c.name; }

void show(memory::MemoryDesktop& desktop, memory::MemoryNode& field, const std::string& text, Range selection) {
    testing::typeInto(field, text, selection);
    desktop.postNotification(field, kAXValueChangedNotification);
}

class TypedChoiceTest : public testing::HistoryMenuFixture, public ::testing::WithParamInterface<CommitSignCase> {
protected:
    // The user types the trigger into the field that has the keyboard, and
    // picks "alpha", the second entry, from the menu that pops up.
    void chooseAlphaThroughTheWatcher() {
        window.field->ignoreWrites(kAXValueAttribute).ignoreTyping();
        delegate.setup_axObserverCallback();
        desktop.focus(*window.field);
        show(desktop, *window.field, "x", {1, 0});
        desktop.scriptMenuInput({MenuInput::pressed(Key::down), MenuInput::pressed(Key::down),
                                 MenuInput::pressed(Key::returnKey)});
        show(desktop, *window.field, "?", {1, 0});
        ASSERT_EQ(desktop.popUps().size(), 1u);
        ASSERT_EQ(desktop.keyStrokes().size(), 2u) << "select all, then the entry";
        EXPECT_EQ(desktop.keyStrokes()[1].text, "alpha");
        ASSERT_NE(delegate.writeBack(), nullptr);
        ASSERT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::pending);
    }
};

TEST_P(TypedChoiceTest, PartlyTypedEntryIsNoCommitAndTheFieldCountsAgainAfterwards) {
    seed({"beta", "alpha"});
    ASSERT_NO_FATAL_FAILURE(chooseAlphaThroughTheWatcher());
    ASSERT_EQ(history(), (Entries{"alpha", "beta"})) << "the choice is recorded when it is made";

    // The keys arrive one by one; the application shows each step.
    for (const std::string partial : {"a", "agend"}) {
        GetParam().play(desktop, window, partial);
        EXPECT_EQ(history(), (Entries{"alpha", "beta"})) << "'" << partial << "' was recorded while typing";
        ASSERT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::pending);
    }
    show(desktop, *window.field, "alpha", {5, 0});
    desktop.advanceTime(CheckedWrite::kPollInterval);
    ASSERT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::typed);
    EXPECT_EQ(history(), (Entries{"alpha", "beta"}));

    // The user's own next search in the same field.
    GetParam().play(desktop, window, "gamma");
    EXPECT_EQ(history(), (Entries{"gamma", "alpha", "beta"})) << "the field is watched again";
}

// The typed entry never arrives: once that is reported, the field is the
// user's again as well.
TEST_P(TypedChoiceTest, FieldCountsAgainAfterTheTypedEntryFailedToArrive) {
    seed({"beta", "alpha"});
    ASSERT_NO_FATAL_FAILURE(chooseAlphaThroughTheWatcher());
    GetParam().play(desktop, window, "a");
    desktop.advanceTime(std::chrono::seconds(2));
    ASSERT_EQ(delegate.writeBack()->outcome(), WriteBackOutcome::notWritten);
    EXPECT_EQ(history(), (Entries{"alpha", "beta"}));

    GetParam().play(desktop, window, "gamma");
    EXPECT_EQ(history(), (Entries{"gamma", "alpha", "beta"}));
}

INSTANTIATE_TEST_SUITE_P(
    Signs, TypedChoiceTest,
    ::testing::Values(
        // A browser's selection read a moment behind its text: the text
        // looks wholly selected.
        CommitSignCase{"WholeTextSelected",
                       [](auto& d, auto& w, const std::string& text) {
                           show(d, *w.field, text, {0, static_cast<int64_t>(text.size())});
                       }},
        // The keyboard goes to the window and back to the field.
        CommitSignCase{"KeyboardLeavesAndComesBack",
                       [](auto& d, auto& w, const std::string& text) {
                           show(d, *w.field, text, {static_cast<int64_t>(text.size()), 0});
                           d.focus(*w.window);
                           d.focus(*w.field);
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
