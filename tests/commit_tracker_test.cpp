/*
 * Replays scripted sequences of edits, select-alls, Return presses and focus losses against a
 * fresh CommitTracker and checks which texts it says to record. One test body feeds a case's
 * events in order, so what the tracker remembers of earlier steps decides its later answers. A
 * text is collected when the call for its event returns true, and the collected list must match
 * the expected one in order and count, repeats included.
 */
#include "app/commit_tracker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace vantorel {
namespace {

enum class Step { change, selectAll, returnKey, leave };

// The text is the field's whole content at that step, not the key typed: typing "ab" is a change
// to "a" and then a change to "ab".
struct Event {
    Step step;
    std::string text;
};

struct CommitCase {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> recorded;
};
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class CommitTrackerTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTrackerTest, RecordsWhatWasCommitted) {
    CommitTracker tracker;
    std::vector<std::string> recorded;
    for (const Event& e : GetParam().events) {
        // Starts false for each event, because textChanged gives no answer: an edit alone records
        // nothing.
        bool record = false;
        switch (e.step) {
        case Step::change: tracker.textChanged(e.text); break;
        case Step::selectAll: record = tracker.selectedAll(e.text); break;
        case Step::returnKey: record = tracker.returnPressed(e.text); break;
        case Step::leave: record = tracker.focusLeft(e.text); break;
        }
        if (record) recorded.push_back(e.text);
    }
    EXPECT_EQ(recorded, GetParam().recorded);
}

using S = Step;
// LeavingAfterEditCommitsAgain, traced: Return records "a", the change to "ab" opens a new commit,
// and leaving records "ab". An empty text depends on the step: select-all passes it on, Return and
// leaving do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitTrackerTest,
    ::testing::Values(
        CommitCase{"ReturnCommits", {{S::change, "a"}, {S::change, "ab"}, {S::returnKey, "ab"}}, {"ab"}},
        CommitCase{"ReturnOnUntouchedTextCommits", {{S::returnKey, "kept"}}, {"kept"}},
        CommitCase{"ReturnOnEmptyCommitsNothing", {{S::change, ""}, {S::returnKey, ""}}, {}},
        CommitCase{"ReturnTwiceRecordsOnce", {{S::change, "ab"}, {S::returnKey, "ab"}, {S::returnKey, "ab"}}, {"ab"}},
        // The sample's own commit: Return, then the application selects all.
        CommitCase{"ReturnThenSelectAllRecordsOnce",
                   {{S::change, "ab"}, {S::returnKey, "ab"}, {S::change, "ab"}, {S::selectAll, "ab"}}, {"ab"}},
        CommitCase{"SelectAllThenReturnRecordsOnce", {{S::selectAll, "ab"}, {S::returnKey, "ab"}}, {"ab"}},
        CommitCase{"SelectAllTwiceRecordsOnce", {{S::selectAll, "ab"}, {S::change, "ab"}, {S::selectAll, "ab"}}, {"ab"}},
        CommitCase{"SelectAllOfEmptyPassesOn", {{S::selectAll, ""}}, {""}},
        CommitCase{"LeavingChangedFieldCommits", {{S::change, "a"}, {S::leave, "a"}}, {"a"}},
        CommitCase{"LeavingUntouchedFieldCommitsNothing", {{S::leave, "kept"}}, {}},
        CommitCase{"LeavingEmptiedFieldCommitsNothing", {{S::change, "a"}, {S::change, ""}, {S::leave, ""}}, {}},
        CommitCase{"LeavingAfterReturnCommitsNothing", {{S::change, "a"}, {S::returnKey, "a"}, {S::leave, "a"}}, {"a"}},
        CommitCase{"LeavingAfterEditCommitsAgain",
                   {{S::change, "a"}, {S::returnKey, "a"}, {S::change, "ab"}, {S::leave, "ab"}}, {"a", "ab"}},
        // Another text in between: the same search made again is recorded,
        // so that it moves back to the top of the history.
        CommitCase{"SameTextAfterAnotherCommitsAgain",
                   {{S::change, "a"}, {S::returnKey, "a"}, {S::change, "ab"}, {S::change, "a"}, {S::returnKey, "a"}},
                   {"a", "a"}},
        CommitCase{"LeaveTwiceRecordsOnce", {{S::change, "a"}, {S::leave, "a"}, {S::leave, "a"}}, {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
