#include "app/regex_match.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

class RegexMatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(RegexMatchTest, FindsAnywhereWithoutOptions) {
    const Case& c = GetParam();
    EXPECT_EQ(regexMatches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
    // Asked again, from the cache: the same answer.
    EXPECT_EQ(regexMatches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text << " (cached)";
}

INSTANTIATE_TEST_SUITE_P(Cases, RegexMatchTest,
                         ::testing::Values(Case{"b", "abc", true},              // unanchored
                                           Case{"^b", "abc", false},            // anchored only when asked
                                           Case{"ABC", "abc", false},           // case-sensitive
                                           Case{"^$", "", true},                // empty text is searched
                                           Case{"x", "", false},                //
                                           Case{"", "", false},                 // empty pattern never compiles
                                           Case{"", "abc", false},              //
                                           Case{"(ab", "ab", false},            // unbalanced: no match
                                           Case{"[", "[", false},               //
                                           Case{"^.b$", "\xF0\x9F\x98\x80" "b", true},  // one code point, two units
                                           Case{"^\\?$", "?", true},            //
                                           Case{"^\\?$", "??", false},          //
                                           Case{"^\\s+$", " \t", true},         //
                                           Case{"NG Pattern", "an NG Pattern here", true}));

TEST(RegexMatchCacheTest, ManyPatternsChangeNoResult) {
    // More distinct patterns than the cache keeps, good and bad mixed, twice over.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            const std::string good = "^x" + std::to_string(i) + "$";
            const std::string bad = "(" + std::to_string(i);
            EXPECT_TRUE(regexMatches(good, "x" + std::to_string(i)));
            EXPECT_FALSE(regexMatches(good, "x" + std::to_string(i + 1)));
            EXPECT_FALSE(regexMatches(bad, bad));
        }
    }
}

}  // namespace
}  // namespace vantorel

#include "test_support.h"

namespace vantorel {
namespace {

// Catastrophic backtracking must end: no match, said once per pattern.
TEST(RegexMatchTimeLimitTest, RunawayMatchCountsAsNoMatchAndIsLoggedOnce) {
    testing::TempDir dir;
    memory::MemoryDesktop desktop(dir / "defaults.plist");
    const std::string runaway = "(a+)+$";
    const std::string text = std::string(40, 'a') + "!";
    EXPECT_FALSE(regexMatches(runaway, text));
    EXPECT_FALSE(regexMatches(runaway, text));
    ASSERT_EQ(desktop.logLines().size(), 1u);
    EXPECT_NE(desktop.logLines()[0].find("(a+)+$"), std::string::npos);
    // The same pattern still works where it is quick.
    EXPECT_TRUE(regexMatches(runaway, "aaa"));
    EXPECT_EQ(desktop.logLines().size(), 1u);
}

}  // namespace
}  // namespace vantorel
