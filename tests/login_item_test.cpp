// The program as a login item, and its desktop presence, on the in-memory
// desktop's login-items list.
#include "login_item/login_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bundle.h"
#include "test_support.h"

namespace vantorel {
namespace {

constexpr const char* kProgram = "/opt/vantorel/bin/vantorel";
// Shares the file name with kProgram but not the folder, so a match by name alone would be caught.
constexpr const char* kOtherCopy = "/home/me/old/vantorel";
constexpr const char* kOtherProgram = "/usr/bin/editor";

class LoginItemTest : public testing::DesktopTest {
protected:
    // The query and the setter without a path work on the bundle path, so it has to be in place
    // before either is called.
    void SetUp() override { desktop.setBundlePath(std::string(kProgram)); }
    void TearDown() override { EXPECT_EQ(desktop.loginItems().liveHandles(), 0) << "a list handle outlived a call"; }

    // With `resolves` false the item stays in the list and has an id, but its path cannot be found
    // out, so it does not count as a match.
    memory::MemoryLoginItem& addItem(const std::string& path, bool resolves = true) {
        return desktop.loginItems().add(NSURL::fileURLWithPath(path, false), path, resolves);
    }
    // Ids in list order. Comparing them before and after shows an item that was moved, or removed
    // and added again, which equal paths would hide.
    std::vector<uint64_t> ids() {
        std::vector<uint64_t> out;
        for (const auto& item : desktop.loginItems().items()) out.push_back(item.id);
        return out;
    }
    const std::vector<memory::MemoryLoginItem>& items() { return desktop.loginItems().items(); }
};

// Enabling when an item for the program is already at `position` among others.
class EnableWhilePresentTest : public LoginItemTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(EnableWhilePresentTest, LeavesTheListUnchanged) {
    const std::vector<std::string> others{kOtherProgram, "/usr/bin/mailer", "/usr/bin/clock"};
    // Runs one step past the last of the others so that the program can also be placed at the end.
    // With position 1 the list becomes editor, program, mailer, clock; with position 3 the program
    // comes last.
    for (size_t i = 0; i <= others.size(); ++i) {
        if (i == GetParam()) addItem(kProgram);
        if (i < others.size()) addItem(others[i]);
    }
    const std::vector<uint64_t> before = ids();
    // Proves that the item is recognised where it lies, so the unchanged list below is not due to
    // some other refusal.
    ASSERT_TRUE(isLaunchAutomaticallyOnLogin(NSApp()));

    setLaunchAutomaticallyOnLogin(NSApp(), std::string(kProgram), true);
    setLaunchAutomaticallyOnLogin(NSApp(), true);

    EXPECT_EQ(ids(), before);
}

INSTANTIATE_TEST_SUITE_P(AnyPlace, EnableWhilePresentTest, ::testing::Values(0u, 1u, 3u));

struct AbsentCase {
    const char* name;
    // Lets the test framework print a case by its name instead of the raw bytes of the struct.
    friend void PrintTo(const AbsentCase& c, std::ostream* os) { *os << c.name; }
    std::optional<IconRef> icon;
    std::vector<std::pair<std::string, bool>> existing;  // path, resolves
};

class EnableWhileAbsentTest : public LoginItemTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(EnableWhileAbsentTest, PutsOneNamedItemAtTheHead) {
    const AbsentCase& c = GetParam();
    for (const auto& [path, resolves] : c.existing) addItem(path, resolves);
    const std::vector<uint64_t> before = ids();
    desktop.setDisplayName(kProgram, "Vantorel");
    desktop.setIcon(kProgram, c.icon);
    // An unresolvable item or another copy of the program in the list must not make the query
    // true, or the test would no longer cover enabling while absent.
    ASSERT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));

    setLaunchAutomaticallyOnLogin(NSApp(), true);

    // Has to hold before front() and begin() + 1 are used below, since both need at least one
    // item.
    ASSERT_EQ(items().size(), before.size() + 1);
    const auto& added = items().front();
    EXPECT_EQ(added.url.path, kProgram);
    EXPECT_EQ(added.displayName, "Vantorel");
    EXPECT_EQ(added.icon.has_value(), c.icon.has_value());
    if (c.icon && added.icon) {
        EXPECT_EQ(added.icon->name, c.icon->name);
    }
    const std::vector<uint64_t> after = ids();
    // Dropping the new head must give back the old list, ids and order included.
    EXPECT_EQ(std::vector<uint64_t>(after.begin() + 1, after.end()), before) << "the other items moved";
    EXPECT_TRUE(isLaunchAutomaticallyOnLogin(NSApp()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnableWhileAbsentTest,
    ::testing::Values(AbsentCase{"EmptyListWithIcon", IconRef{"vantorel"}, {}},
                      AbsentCase{"EmptyListNoIcon", std::nullopt, {}},
                      AbsentCase{"OthersBefore",
                                 IconRef{"/opt/vantorel/share/vantorel.png"},
                                 {{kOtherProgram, true}, {"/usr/bin/mailer", true}}},
                      // Counts as absent: resolving it would need a mount or the user.
                      AbsentCase{"UnresolvableItemForTheProgram", IconRef{"vantorel"}, {{kProgram, false}}},
                      AbsentCase{"AnotherCopyOfTheProgram", std::nullopt, {{kOtherCopy, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginItemTest, DisablingRemovesOnlyTheFirstMatch) {
    const uint64_t other = addItem(kOtherProgram).id;
    addItem(kProgram);
    const uint64_t second = addItem(kProgram).id;
    const uint64_t last = addItem("/usr/bin/mailer").id;

    setLaunchAutomaticallyOnLogin(NSApp(), false);

    // The list was other, program, program, mailer. The first program item goes and the second
    // stays, which is why the query still answers true.
    EXPECT_EQ(ids(), (std::vector<uint64_t>{other, second, last}));
    EXPECT_TRUE(isLaunchAutomaticallyOnLogin(NSApp()));
}

TEST_F(LoginItemTest, DisablingSkipsItemsThatDoNotResolve) {
    // Placed first on purpose: the search has to pass over it and remove the resolvable item
    // behind it.
    const uint64_t unresolvable = addItem(kProgram, false).id;
    addItem(kProgram);

    setLaunchAutomaticallyOnLogin(NSApp(), std::string(kProgram), false);

    EXPECT_EQ(ids(), (std::vector<uint64_t>{unresolvable}));
    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));
}

struct NoMatchCase {
    const char* name;
    friend void PrintTo(const NoMatchCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::pair<std::string, bool>> existing;
};

class NoMatchTest : public LoginItemTest, public ::testing::WithParamInterface<NoMatchCase> {};

// Disabling without a match must leave the list alone, including an unresolvable item whose stored
// path is the program's own.
TEST_P(NoMatchTest, QueryIsFalseAndDisablingChangesNothing) {
    for (const auto& [path, resolves] : GetParam().existing) addItem(path, resolves);
    const std::vector<uint64_t> before = ids();

    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));
    setLaunchAutomaticallyOnLogin(NSApp(), false);

    EXPECT_EQ(ids(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoMatchTest,
                         ::testing::Values(NoMatchCase{"Empty", {}},
                                           NoMatchCase{"OnlyUnresolvable", {{kProgram, false}}},
                                           NoMatchCase{"AnotherCopy", {{kOtherCopy, true}, {kOtherProgram, true}}},
                                           // Same folder, longer name: no prefix match.
                                           NoMatchCase{"SimilarPath", {{std::string(kProgram) + "-beta", true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginItemTest, WithoutABundlePathNothingIsTouched) {
    addItem(kProgram);
    addItem(kOtherProgram);
    const std::vector<uint64_t> before = ids();
    // Without a bundle path the program's own item can no longer be matched, so the query is false
    // and disabling removes nothing.
    desktop.setBundlePath(std::nullopt);

    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));
    setLaunchAutomaticallyOnLogin(NSApp(), false);
    EXPECT_EQ(ids(), before);
    desktop.loginItems().add(NSURL::fileURLWithPath("/gone", false), "gone");
    // Taken again after the list was extended, so that the comparison sees only what enabling
    // does; no item may be added for a program without a path.
    const std::vector<uint64_t> withGone = ids();
    setLaunchAutomaticallyOnLogin(NSApp(), true);
    EXPECT_EQ(ids(), withGone);
}

TEST_F(LoginItemTest, AnEmptyPathIsNoPath) {
    // An empty string and an absent path are treated alike, and neither adds an item.
    setLaunchAutomaticallyOnLogin(NSApp(), std::string(), true);
    setLaunchAutomaticallyOnLogin(NSApp(), std::nullopt, true);
    EXPECT_TRUE(items().empty());
    desktop.setBundlePath(std::string());
    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));
}

TEST_F(LoginItemTest, TheSetterActsOnThePathItIsGiven) {
    addItem(kOtherCopy);

    setLaunchAutomaticallyOnLogin(NSApp(), std::string(kOtherCopy), false);
    EXPECT_TRUE(items().empty());
    setLaunchAutomaticallyOnLogin(NSApp(), std::string(kOtherCopy), true);

    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front().url.path, kOtherCopy);
    // The query goes by the bundle path, whatever path the setter was last given.
    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp())) << "the running program is elsewhere";
}

TEST_F(LoginItemTest, ShowDockIconTransformsTheProcessOnce) {
    EXPECT_TRUE(desktop.interfaceCalls().empty());
    showDockIcon(NSApp());
    // Compares the whole list, so a second call or one of another kind fails as well.
    EXPECT_EQ(desktop.interfaceCalls(), std::vector<std::string>{"foreground"});
}

}  // namespace
}  // namespace vantorel
