/*
 * Checks that a filter built for one locale returns the indices, in list order, of the entries
 * holding the typed text, with case folded by that locale's rules. Each case of the table makes a
 * new filter, asks it once and compares the texts the indices lead to. The separate tests keep one
 * filter over several queries, since it remembers folded entries between calls. The list passed in
 * must therefore stay in step with it: a removal is made in both, and a reset comes before a
 * different list.
 */
#include "app/history_filter.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;

struct FilterCase {
    const char* name;
    const char* locale;
    Entries entries;
    std::string typed;
    Entries shown;
};

class HistoryFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HistoryFilterTest, ShowsTheEntriesHoldingTheTypedText) {
    const FilterCase& c = GetParam();
    HistoryFilter filter(c.locale);
    Entries shown;
    // The filter gives positions, not texts. at() throws on a position past the end, so a wrong
    // index fails the case instead of reading outside the list.
    for (size_t i : filter.matches(c.typed, c.entries)) shown.push_back(c.entries.at(i));
    EXPECT_EQ(shown, c.shown) << "typed \"" << c.typed << "\" in " << c.locale;
}

// The order matters: BackspaceWidensAgain expects positions in this list, such as 0 and 3 for
// "par" (Paris and PARMA).
const Entries cities{"Paris", "panama", "Lisbon", "PARMA"};

// Folding may change a text's length: ß becomes ss, so "strasse" finds Straße and a lone "ß" finds
// STRASSE.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFilterTest,
    ::testing::Values(FilterCase{"EmptyShowsAllInOrder", "en_US", cities, "", cities},
                      FilterCase{"IgnoresCase", "en_US", cities, "PA", {"Paris", "panama", "PARMA"}},
                      FilterCase{"AnywhereInTheEntry", "en_US", cities, "sbo", {"Lisbon"}},
                      FilterCase{"NarrowsAsMoreIsTyped", "en_US", cities, "par", {"Paris", "PARMA"}},
                      FilterCase{"NoMatch", "en_US", cities, "xyz", {}},
                      FilterCase{"LongerThanEveryEntry", "en_US", cities, "Parisienne", {}},
                      FilterCase{"SharpSMatchesDoubleS", "de_DE", {"Straße", "Strand"}, "strasse", {"Straße"}},
                      FilterCase{"DoubleSMatchesSharpS", "de_DE", {"STRASSE", "Strand"}, "ß", {"STRASSE"}},
                      FilterCase{"CapitalSharpS", "de_DE", {"GROẞ", "groß"}, "gross", {"GROẞ", "groß"}},
                      FilterCase{"FinalSigma", "el_GR", {"ΟΔΟΣ", "οδος", "άλλο"}, "οδος", {"ΟΔΟΣ", "οδος"}},
                      FilterCase{"AccentedCapital", "fr_FR", {"CAFÉ", "cafe"}, "café", {"CAFÉ"}},
                      FilterCase{"AccentsStillCount", "fr_FR", {"café", "cafe"}, "cafe", {"cafe"}},
                      FilterCase{
                          "PrecomposedMatchesCombining", "fr_FR", {"cafe\u0301", "cafe"}, "caf\u00e9", {"cafe\u0301"}},
                      FilterCase{"FullWidthIsPlain", "ja_JP", {"ＰＡＲＩＳ", "Lyon"}, "paris", {"ＰＡＲＩＳ"}},
                      FilterCase{"OutsideTheBasicPlane", "en_US", {"\U00010400x", "y"}, "\U00010428", {"\U00010400x"}},
                      // Turkish: I pairs with dotless ı, İ with i.
                      FilterCase{"TurkishCapitalIIsDotless", "tr_TR", {"ISPARTA", "istanbul"}, "ı", {"ISPARTA"}},
                      FilterCase{"TurkishDotlessIsNotI", "tr_TR", {"ISPARTA", "istanbul"}, "i", {"istanbul"}},
                      FilterCase{"TurkishDottedCapital", "tr_TR", {"İZMİR", "IZMIR"}, "izmir", {"İZMİR"}},
                      FilterCase{"AzerbaijaniAlike", "az_AZ", {"BAKI", "baki"}, "bakı", {"BAKI"}},
                      FilterCase{"EnglishCapitalIIsI", "en_US", {"ISPARTA", "ıspanak"}, "i", {"ISPARTA"}},
                      FilterCase{"EnglishDotlessIsItsOwn", "en_US", {"ISPARTA", "ıspanak"}, "ı", {"ıspanak"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFilterTest, BackspaceWidensAgain) {
    HistoryFilter filter("en_US");
    using Indices = std::vector<size_t>;
    EXPECT_EQ(filter.matches("pa", cities), (Indices{0, 1, 3}));
    EXPECT_EQ(filter.matches("par", cities), (Indices{0, 3}));
    EXPECT_EQ(filter.matches("pari", cities), (Indices{0}));
    // PARMA was dropped by "pari" and has to come back here, so a query cannot be answered from
    // the previous result alone.
    EXPECT_EQ(filter.matches("par", cities), (Indices{0, 3}));
    EXPECT_EQ(filter.matches("", cities), (Indices{0, 1, 2, 3}));
}

TEST(HistoryFilterTest, RemovedEntryIsGoneAndTheRestKeepTheirFolding) {
    HistoryFilter filter("de_DE");
    Entries entries{"Straße", "Strand", "strasse"};
    EXPECT_EQ(filter.matches("ss", entries).size(), 2u);  // folds every entry
    // The filter is told first and the list follows. Strand moves from 1 to 0 and strasse from 2
    // to 1, and the remembered foldings must move with them.
    filter.removeEntry(0);
    entries.erase(entries.begin());
    EXPECT_EQ(filter.matches("ss", entries), (std::vector<size_t>{1}));
    EXPECT_EQ(filter.matches("strand", entries), (std::vector<size_t>{0}));
    filter.removeEntry(7);  // no such entry: nothing happens
    EXPECT_EQ(filter.matches("ss", entries), (std::vector<size_t>{1}));
    // New entries: nothing of the old folding stays.
    filter.reset();
    // Two entries replace two entries, so the size of the list cannot tell the filter that its
    // texts are new; only the reset does.
    entries = {"Strasse", "Straße"};
    EXPECT_EQ(filter.matches("ß", entries), (std::vector<size_t>{0, 1}));
}

TEST(HistoryFilterTest, IllFormedTextDoesNotBreakTheFilter) {
    HistoryFilter filter("en_US");
    // The literal is split because c and d are hex digits too: written together, they would be
    // read as part of the \xff escape.
    const Entries entries{"ab\xff"
                          "cd",
                          "abcd"};
    EXPECT_EQ(filter.matches("CD", entries).size(), 2u);
    EXPECT_EQ(filter.matches("\xff", entries).size(), 1u);  // both read as U+FFFD
}

}  // namespace
}  // namespace vantorel
