// The history as the delegate keeps it: recorded through to the store, saved
// at termination, and never lost to a crash.
#include "app/vantorel_app_delegate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/user_defaults.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;

// What a fresh process would find in the store.
Entries storedHistory(const std::filesystem::path& file) {
    // A second defaults object built on the file, so values that the shared one holds only in
    // memory do not count as stored.
    NSUserDefaults reread(file);
    Entries out;
    // A missing key gives an empty list, just as an empty array does, and elements that are not
    // strings are skipped.
    if (auto array = reread.arrayForKey(kHistoryTextArrayKey))
        for (const auto& v : *array)
            if (auto* s = std::get_if<std::string>(&v.data)) out.push_back(*s);
    return out;
}

class DelegateTest : public testing::DesktopTest {
protected:
    // The pattern needs at least one whitespace character: "   " matches, but "" does not, so
    // refusing empty text cannot depend on it.
    void SetUp() override { desktop.setLocalizedString("NG Pattern", "^\\s+$"); }
    std::filesystem::path file() const { return dir / "defaults.plist"; }
};

// The promise to the user, not the constant that keeps it.
constexpr std::chrono::milliseconds kPromisedWriteDelay{1000};

TEST_F(DelegateTest, RecordingIsWrittenThroughWithinASecond) {
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    for (int i = 0; i < 50; ++i) delegate.addHistory("burst " + std::to_string(i));
    EXPECT_EQ(desktop.pendingTimers(), 1u) << "a burst is one write";
    EXPECT_TRUE(storedHistory(file()).empty()) << "coalesced, not written at once";

    // Time here is simulated: moving it forward fires the pending write without a real wait.
    desktop.advanceTime(kPromisedWriteDelay);
    const Entries stored = storedHistory(file());
    // Of the 50 texts recorded, 30 are kept, with the newest (i = 49) at the front.
    ASSERT_EQ(stored.size(), 30u);
    EXPECT_EQ(stored.front(), "burst 49");
    EXPECT_EQ(desktop.pendingTimers(), 0u);
}

TEST_F(DelegateTest, RefusedRecordingWritesNothing) {
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    delegate.addHistory("");
    delegate.addHistory("   ");
    EXPECT_EQ(desktop.pendingTimers(), 0u);
    // Stricter than checking for an empty stored history, which would also pass if a file without
    // the key had been written.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(DelegateTest, SaveAndLoadGiveTheSameList) {
    // Duplicates and excluded texts are stored as they are; loading checks nothing.
    const Entries history{"a\xF0\x9F\x98\x80" "b", "caf\xC3\xA9", "dup", "dup", "  ", "line\nbreak", "\xD7\xA9\xD7\x9C"};
    {
        // Seeds the store directly, because addHistory would refuse the whitespace entry "  ".
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        PropertyArray array(history.begin(), history.end());
        defaults.setObject(array, kHistoryTextArrayKey);
        ASSERT_TRUE(defaults.synchronize());
    }
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    EXPECT_EQ(delegate.historyArray().entries(), history);
    delegate.applicationWillTerminate();
    EXPECT_EQ(storedHistory(file()), history);
}

TEST_F(DelegateTest, TerminationSavesWhatIsPending) {
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    delegate.addHistory("last");
    delegate.applicationWillTerminate();
    // Simulated time never moves in this test, so the write can only come from termination, not
    // from the timer.
    EXPECT_EQ(storedHistory(file()), Entries{"last"});
    EXPECT_EQ(desktop.pendingTimers(), 0u);
}

TEST_F(DelegateTest, MissingExclusionEntryMakesTheKeyThePattern) {
    // Without an entry the lookup yields the key itself, so "NG Pattern" becomes the expression:
    // text containing it is refused, while "   " is now accepted.
    desktop.setLocalizedString("NG Pattern", std::nullopt);
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    delegate.addHistory("an NG Pattern inside");
    delegate.addHistory("   ");
    EXPECT_EQ(delegate.historyArray().entries(), Entries{"   "});
}

TEST(DelegateStoreTest, UnwritableFolderKeepsTheProgramRunningAndLogsOnce) {
    // A regular file where the folder should be: no one, root included, can write there.
    testing::TempDir dir;
    const auto blocker = dir / "blocked";
    { std::ofstream(blocker) << "x"; }
    // A plain TEST with its own desktop, since the store path must lie beneath the blocking file.
    memory::MemoryDesktop desktop(blocker / "defaults.plist");
    desktop.setLocalizedString("NG Pattern", "^\\s+$");

    VantorelAppDelegate delegate;
    delegate.loadHistory();
    delegate.addHistory("one");
    desktop.advanceTime(VantorelAppDelegate::kHistoryWriteDelay);
    delegate.addHistory("two");
    desktop.advanceTime(VantorelAppDelegate::kHistoryWriteDelay);
    delegate.applicationWillTerminate();
    EXPECT_EQ(delegate.historyArray().entries(), (Entries{"two", "one"}));
    // Two elapsed delays and the termination each give a chance to save, yet just one line may be
    // logged.
    EXPECT_EQ(desktop.logLines().size(), 1u);
}

TEST_F(DelegateTest, RecordingSurvivesAKill) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        VantorelAppDelegate delegate;
        delegate.loadHistory();
        delegate.addHistory("before the crash");
        desktop.advanceTime(kPromisedWriteDelay);
        // SIGKILL cannot be caught, so no destructor or exit handler runs in the child; only what
        // the timer already wrote can survive.
        kill(getpid(), SIGKILL);
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms that the child reached the kill, rather than ending early in some other way.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(storedHistory(file()), Entries{"before the crash"});
}

}  // namespace
}  // namespace vantorel
