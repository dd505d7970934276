/*
 * Checks the newest-first list of texts: what adding puts on top, moves, refuses and trims, and
 * what loading takes from a stored value. Each case of the table loads a starting list, adds one
 * text and compares the returned flag and the entries left. The flag tells whether the entries
 * changed, not whether the text was recorded.
 */
#include "app/history_list.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;

// Fills the list through load, not add, so that a case can start with duplicates or blank entries
// that add would remove or refuse.
HistoryList listOf(const Entries& entries) {
    PropertyArray stored;
    for (const auto& e : entries) stored.emplace_back(e);
    HistoryList list;
    list.load(PropertyValue(stored), 30);
    return list;
}

struct RecordCase {
    const char* name;
    Entries before;
    int32_t limit;
    std::string text;
    Entries after;
    bool changed;
};

class HistoryRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(HistoryRecordTest, Records) {
    const RecordCase& c = GetParam();
    HistoryList list = listOf(c.before);
    EXPECT_EQ(list.add(c.text, c.limit, "^\\s+$"), c.changed);
    EXPECT_EQ(list.entries(), c.after);
}

const Entries ten{"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10"};

// With a limit of 0, adding to {"gamma"} returns true because gamma goes, while the same call on
// an empty list returns false. A lowered limit cuts at once: ten entries and the new one make 11,
// of which 3 stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRecordTest,
    ::testing::Values(
        RecordCase{"NewestFirst", {"beta"}, 30, "alpha", {"alpha", "beta"}, true},
        RecordCase{"DuplicateMovesToTop", {"beta", "alpha"}, 30, "alpha", {"alpha", "beta"}, true},
        RecordCase{"AlreadyNewest", {"alpha", "beta"}, 30, "alpha", {"alpha", "beta"}, false},
        RecordCase{"EveryDuplicateRemoved", {"a", "b", "a"}, 30, "a", {"a", "b"}, true},
        RecordCase{"EmptyRefused", {"beta"}, 30, "", {"beta"}, false},
        RecordCase{"ExcludedRefused", {"beta"}, 30, "  ", {"beta"}, false},
        RecordCase{"ExcludedStaysInPlace", {"beta", "  "}, 30, "  ", {"beta", "  "}, false},
        RecordCase{"LimitTrimsOldest", {"gamma", "beta"}, 2, "alpha", {"alpha", "gamma"}, true},
        RecordCase{"LimitZeroEmpties", {"gamma"}, 0, "alpha", {}, true},
        RecordCase{"LimitZeroOnEmpty", {}, 0, "alpha", {}, false},
        RecordCase{"NegativeLimitNeverTrims", {"b", "c"}, -1, "a", {"a", "b", "c"}, true},
        RecordCase{"LoweredLimitAppliesNow", ten, 3, "new", {"new", "e1", "e2"}, true},
        RecordCase{"CaseMatters", {"paris"}, 30, "Paris", {"Paris", "paris"}, true},
        // Precomposed é against e + combining acute: not equal.
        RecordCase{"NoNormalisation", {"caf\xC3\xA9"}, 30, "cafe\xCC\x81", {"cafe\xCC\x81", "caf\xC3\xA9"}, true},
        RecordCase{"WhiteSpaceKept", {}, 30, " a ", {" a "}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryListTest, RecordsItsOwnEntry) {
    HistoryList list = listOf({"a", "b", "c"});
    const std::string& entry = list.at(2);  // removed while being recorded
    // The argument refers to the list's own third entry, so its text has to outlive the removal of
    // that entry.
    list.add(entry, 30, "");
    EXPECT_EQ(list.entries(), (Entries{"c", "a", "b"}));
}

TEST(HistoryListTest, BadExclusionPatternExcludesNothing) {
    HistoryList list;
    // The pattern is an unclosed group, which is no valid regular expression. The text is recorded
    // all the same.
    EXPECT_TRUE(list.add("(", 30, "("));
    EXPECT_TRUE(list.add("x", 30, ""));
    EXPECT_EQ(list.entries(), (Entries{"x", "("}));
}

TEST(HistoryListTest, LoadsStoredListWholeAndUnchecked) {
    Entries stored;
    // The entries 0, 10, 20 and 30 are all "dup", and 40 entries exceed the limit of 30 given to
    // load. Both survive loading; the first add then trims 41 to 30.
    for (int i = 0; i < 40; ++i) stored.push_back(i % 10 == 0 ? "dup" : "s" + std::to_string(i));
    HistoryList list = listOf(stored);
    EXPECT_EQ(list.entries(), stored);
    list.add("new", 30, "");
    EXPECT_EQ(list.count(), 30u);
    EXPECT_EQ(list.at(0), "new");
}

TEST(HistoryListTest, LoadDropsWhatIsNotText) {
    HistoryList list;
    list.load(PropertyValue(PropertyArray{PropertyValue("a"), PropertyValue(int64_t{3}), PropertyValue("b")}), 30);
    EXPECT_EQ(list.entries(), (Entries{"a", "b"}));
    // Texts the store could not save again would stop every later save.
    list.load(PropertyValue(PropertyArray{PropertyValue("a"), PropertyValue("caf\xe9"),
                                          PropertyValue(std::string("n\0ul", 4)), PropertyValue("b")}),
              30);
    // The byte \xe9 starts a UTF-8 sequence that never continues, and the explicit length 4 keeps
    // the NUL inside the other text. The result also shows that load replaces the list: appending
    // would give a, b, a, b.
    EXPECT_EQ(list.entries(), (Entries{"a", "b"}));
    list.load(PropertyValue("not an array"), 30);
    // A value of the wrong type empties the list; the a and b loaded before do not stay.
    EXPECT_TRUE(list.entries().empty());
    list.load(std::nullopt, -5);
    EXPECT_TRUE(list.entries().empty());
}

}  // namespace
}  // namespace vantorel
