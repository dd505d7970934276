/*
 * Exercises a text write that is checked by reading the field back, with typing as the fallback
 * when the field does not show the entry. FakeField answers the write's questions from a scripted
 * FakeDesktop and records there what was typed and reported. Delayed checks wait in the
 * FakeDesktop's queue until runUntilIdle() runs them on a simulated clock, so no test sleeps. A
 * test therefore builds the write, drains the queue, and then looks at the outcome and the
 * records. The FakeDesktop has to outlive the write, because the field holds a reference to it.
 */
#include "app/checked_write.h"

#include <gtest/gtest.h>

#include <deque>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// A field whose answers are set by the case, with a clock that only moves
// when the test runs what is due.
struct FakeDesktop {
    std::optional<std::string> value;  // what a read answers before any typing
    bool focused = true;
    int focusChecksUntilFocused = 0;  // checks answered "not focused" first, while focused
    bool canType = true;
    int readsUntilTyped = 1;                      // reads after typing before the typed text shows; -1: never
    std::optional<std::string> showsAfterTyping;  // default: exactly what was typed

    std::vector<std::string> typed;
    std::vector<std::string> reports;
    int focusChecks = 0;
    int readsAfterTyping = 0;
    // Starts at zero, so after a run it is the simulated time that has passed since the write was
    // created.
    std::chrono::milliseconds now{0};
    struct Pending {
        std::chrono::milliseconds due;
        std::function<void()> action;
        bool cancelled = false;
    };
    // Ownership is shared between this queue and the cancel functions returned by after(), so
    // cancelling stays valid even once the entry has left the queue.
    std::deque<std::shared_ptr<Pending>> pending;

    // Takes entries in the order they were queued, not by due time, so they must be queued in due
    // order for the clock to run forwards. An action may queue a further check, which the same
    // loop then picks up. Cancelled entries are dropped without moving the clock.
    void runUntilIdle() {
        while (!pending.empty()) {
            auto next = pending.front();
            pending.pop_front();
            if (next->cancelled) continue;
            now = next->due;
            next->action();
        }
    }
};

class FakeField : public WriteBackField {
public:
    explicit FakeField(FakeDesktop& d) : d_(d) {}
    std::optional<std::string> readValue() override {
        // Reads before any typing are not counted, so readsAfterTyping starts at the first read
        // that could show the typed text.
        if (d_.typed.empty()) return d_.value;
        ++d_.readsAfterTyping;
        // With readsUntilTyped at 5, reads 1 to 4 after typing still give the old value and the
        // fifth gives the new one.
        if (d_.readsUntilTyped < 0 || d_.readsAfterTyping < d_.readsUntilTyped) return d_.value;
        return d_.showsAfterTyping ? d_.showsAfterTyping : std::optional<std::string>(d_.typed.back());
    }
    bool hasKeyboardFocus() override {
        ++d_.focusChecks;
        // The count has already gone up by one, so a limit of 10 makes checks 1 to 10 answer no
        // and the eleventh yes.
        return d_.focused && d_.focusChecks > d_.focusChecksUntilFocused;
    }
    bool selectAllAndType(const std::string& text) override {
        // A refusal leaves no record, so an empty typed list covers both "never tried" and "could
        // not type".
        if (!d_.canType) return false;
        d_.typed.push_back(text);
        return true;
    }
    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> action) override {
        auto p = std::make_shared<FakeDesktop::Pending>(FakeDesktop::Pending{d_.now + delay, std::move(action)});
        d_.pending.push_back(p);
        return [p] { p->cancelled = true; };
    }
    void reportNotWritten(const std::string& logLine) override { d_.reports.push_back(logLine); }

private:
    FakeDesktop& d_;
};

struct WriteCase {
    const char* name;
    std::string entry;
    FakeDesktop desktop;
    WriteBackOutcome outcome;
    // Whether text reached the field as keystrokes, which is separate from success:
    // TypingNeverArrives expects typing and still ends as notWritten.
    bool typed;
};

FakeDesktop desktop(std::optional<std::string> value, bool focused = true, bool canType = true, int readsUntilTyped = 1,
                    std::optional<std::string> showsAfterTyping = std::nullopt) {
    FakeDesktop d;
    d.value = std::move(value);
    d.focused = focused;
    d.canType = canType;
    d.readsUntilTyped = readsUntilTyped;
    d.showsAfterTyping = std::move(showsAfterTyping);
    return d;
}

class CheckedWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CheckedWriteTest, ChecksTheWriteAndFallsBackToTyping) {
    const WriteCase& c = GetParam();
    // The parameter is const and the fake changes as it runs, so the test works on a copy.
    // Declared before the write, it is also destroyed after it.
    FakeDesktop d = c.desktop;
    CheckedWrite write(c.entry, std::make_unique<FakeField>(d));
    d.runUntilIdle();
    EXPECT_EQ(write.outcome(), c.outcome);
    // Exactly one attempt is allowed; typing the entry a second time would fail here.
    ASSERT_EQ(d.typed.size(), c.typed ? 1u : 0u);
    if (c.typed) {
        EXPECT_EQ(d.typed.front(), c.entry);
    }
    // Typing happens only into a field that had the focus when asked.
    if (!d.typed.empty()) {
        EXPECT_GE(d.focusChecks, 1);
    }
    const bool reported = c.outcome == WriteBackOutcome::notWritten;
    ASSERT_EQ(d.reports.size(), reported ? 1u : 0u);
    if (reported) {
        EXPECT_EQ(d.reports.front().find(c.entry), std::string::npos) << "the log shows the entry";
    }
}

// The comparison is exact: "paris" for "Paris" counts as not written and leads to typing, and
// "pari" after typing ends as notWritten. An unreadable field is left alone as unchecked, since
// there is nothing to compare with.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedWriteTest,
    ::testing::Values(
        WriteCase{"WriteTook", "paris", desktop("paris"), WriteBackOutcome::written, false},
        WriteCase{"WriteTookNonAscii", "Straße 😀", desktop("Straße 😀"), WriteBackOutcome::written, false},
        // Reported success, old text still there: typed, and the typing arrives.
        WriteCase{"IgnoredWriteIsTyped", "paris", desktop("?"), WriteBackOutcome::typed, true},
        WriteCase{"TypingArrivesLate", "paris", desktop("?", true, true, 5), WriteBackOutcome::typed, true},
        WriteCase{"CaseDiffersIsNotTaken", "Paris", desktop("paris"), WriteBackOutcome::typed, true},
        WriteCase{"NoFocusTypesNothing", "paris", desktop("?", false), WriteBackOutcome::notWritten, false},
        // The keyboard comes back to the field a moment after the menu closed.
        WriteCase{"FocusBackLateIsTyped", "paris", [] {
                      FakeDesktop d = desktop("?");
                      // Typing happens only if the write keeps asking for at least eleven checks,
                      // so a shorter focus wait or a longer poll interval can break this case.
                      d.focusChecksUntilFocused = 10;
                      return d;
                  }(), WriteBackOutcome::typed, true},
        WriteCase{"NoSyntheticInput", "paris", desktop("?", true, false), WriteBackOutcome::notWritten, false},
        WriteCase{"TypingNeverArrives", "paris", desktop("?", true, true, -1), WriteBackOutcome::notWritten, true},
        WriteCase{"TypingArrivesChanged", "paris", desktop("?", true, true, 1, "pari"), WriteBackOutcome::notWritten,
                  true},
        WriteCase{"NewLineIsNotTyped", "two\nlines", desktop("?"), WriteBackOutcome::notWritten, false},
        WriteCase{"TabIsNotTyped", "a\tb", desktop("?"), WriteBackOutcome::notWritten, false},
        WriteCase{"UnreadableFieldIsNotChecked", "paris", desktop(std::nullopt), WriteBackOutcome::unchecked, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedWriteTest, WaitsLongerForLongerEntriesThenGivesUp) {
    for (const size_t length : {5u, 300u}) {
        FakeDesktop d = desktop("?", true, true, -1);
        CheckedWrite write(std::string(length, 'x'), std::make_unique<FakeField>(d));
        d.runUntilIdle();
        // The allowance grows with the entry: kTypingWait plus 5 or 300 times the wait per
        // character, cast to milliseconds to match the fake clock.
        const auto limit = CheckedWrite::kTypingWait + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           CheckedWrite::kTypingWaitPerCharacter * length);
        EXPECT_GE(d.now, limit) << length;
        // Checks happen at poll steps, so the last one may fall past the limit; two intervals of
        // slack allow for that.
        EXPECT_LT(d.now, limit + 2 * CheckedWrite::kPollInterval) << length;
        EXPECT_EQ(write.outcome(), WriteBackOutcome::notWritten);
    }
}

// The focus never arrives here, so the clock measures the focus wait by itself, with no typing
// wait added.
TEST(CheckedWriteTest, WaitsForTheFocusForABoundedTimeAndTypesNothingWithout) {
    FakeDesktop d = desktop("?", false);
    CheckedWrite write("paris", std::make_unique<FakeField>(d));
    d.runUntilIdle();
    EXPECT_GE(d.now, CheckedWrite::kFocusWait);
    EXPECT_LT(d.now, CheckedWrite::kFocusWait + 2 * CheckedWrite::kPollInterval);
    EXPECT_TRUE(d.typed.empty());
    EXPECT_EQ(write.outcome(), WriteBackOutcome::notWritten);
}

TEST(CheckedWriteTest, EndingTheWriteEarlyStopsTheChecks) {
    FakeDesktop d = desktop("?", true, true, -1);
    {
        CheckedWrite write("paris", std::make_unique<FakeField>(d));
        EXPECT_EQ(write.outcome(), WriteBackOutcome::pending);
        ASSERT_EQ(d.pending.size(), 1u);
    }
    // Destroying the write marks its check as cancelled but leaves the entry in the queue, so
    // front() is still valid here.
    ASSERT_TRUE(d.pending.front()->cancelled);
    d.runUntilIdle();  // the cancelled check must not touch the gone write
    EXPECT_EQ(d.readsAfterTyping, 0);
    EXPECT_TRUE(d.reports.empty());
}

TEST(TypableTextTest, ControlCharactersAreNot) {
    EXPECT_TRUE(typableText("plain text, ünïcode 😀"));
    EXPECT_TRUE(typableText(""));
    EXPECT_FALSE(typableText("a\nb"));
    EXPECT_FALSE(typableText("a\rb"));
    // The explicit length keeps the NUL and the "b"; without it the string would end after "a".
    EXPECT_FALSE(typableText(std::string("a\0b", 3)));
    EXPECT_FALSE(typableText("a\x7f"));
    // In UTF-8 this character is the two bytes C2 85, so a test for bytes below 0x20 would miss
    // it. Rejecting bytes 80 to 9F is no answer either: the emoji accepted above is F0 9F 98 80.
    EXPECT_FALSE(typableText("a\u0085b"));  // next line, a C1 control
}

}  // namespace
}  // namespace vantorel
