// The program itself against the sample application, under the headless
// desktop: searches typed and committed with the keyboard end up in the
// stored history; the menu pops up under the field and writes the choice.
#include <gtest/gtest.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "../test_support.h"
#include "desktop_support.h"
#include "sample_field.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "ui_element/attributes.h"
#include "ui_element/element_lookup.h"
#include "ui_element/hit_testing.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using testing::ChildProcess;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "probe.plist", &error);
        ASSERT_TRUE(desktop) << error;
    }
    void TearDown() override {
        program.reset();
        served.reset();
        desktop.reset();
    }

    std::filesystem::path historyFile() const { return testing::settingsFileIn(dir / "config"); }

    // The settings window would take the keyboard from the served
    // application at every start; the tests that want it ask for it.
    void startProgram(bool showSettingsOnLaunch = false) {
        program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", showSettingsOnLaunch}});
    }
    // Up when the program has attached: it then answers on the bus too.
    void startServed() {
        served = std::make_unique<ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
        ASSERT_TRUE(testing::pumpUntil([&] { return searchField().has_value(); }))
            << "the sample application did not come up";
        ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    }
    std::optional<AXUIElement> searchField() { return testing::firstSearchFieldOf(served->pid()); }
    std::string fieldValue() { return testing::searchFieldTextOf(served->pid()); }
    void search(const std::string& text) {
        ASSERT_TRUE(testing::typeText(text));
        ASSERT_TRUE(testing::pressKey("Return"));
        ASSERT_TRUE(testing::pumpUntil([&] { return fieldValue() == text; }));
    }
    // Stops the program as a session would and reads what it stored.
    Entries stopProgramAndReadHistory() {
        const int status = program->stop(SIGTERM);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return testing::storedHistoryIn(historyFile());
    }
    // Give the program time to attach and to take in what was typed: the
    // history is written within a second of a recording.
    bool historyOnDiskIs(const Entries& expected) {
        return testing::waitUntil([&] { return testing::storedHistoryIn(historyFile()) == expected; });
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(EndToEnd, RecordsSearchesWhenStartedBeforeTheServedApplication) {
    startProgram();
    startServed();
    search("first");
    ASSERT_TRUE(historyOnDiskIs({"first"}));
    search("second");
    EXPECT_EQ(stopProgramAndReadHistory(), (Entries{"second", "first"}));
}

TEST_F(EndToEnd, RecordsSearchesWhenStartedAfterAndAcrossARelaunch) {
    startServed();
    startProgram();
    // Until the program has attached, a commit would be lost; wait for it by
    // committing until one is on disk.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            search("early");
            NSUserDefaults stored(historyFile());
            return stored.arrayForKey("historyTextArray").has_value();
        },
        std::chrono::seconds(15)));

    ASSERT_NE(served->stop(SIGTERM), -1);
    startServed();
    search("after relaunch");
    ASSERT_TRUE(historyOnDiskIs({"after relaunch", "early"}));
    EXPECT_EQ(stopProgramAndReadHistory(), (Entries{"after relaunch", "early"}));
}

TEST_F(EndToEnd, ExitsCleanlyWhileTheServedApplicationHangs) {
    startProgram();
    startServed();
    search("kept");
    ASSERT_TRUE(historyOnDiskIs({"kept"}));
    served->signal(SIGSTOP);
    // A second instance makes the program look at every served application,
    // the hanging one included.
    ChildProcess second(std::vector<std::string>{testing::sampleAppPath()});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stopProgramAndReadHistory(), Entries{"kept"});
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5))
        << "calls into the hung application are bounded";
    served->signal(SIGCONT);
}

std::optional<Rect> shownMenu(pid_t program) { return testing::shownMenuOf(program); }

TEST_F(EndToEnd, TriggerPopsTheMenuUnderTheFieldAndWritesTheChoice) {
    startProgram();
    startServed();
    // The program may still be starting (slower under the sanitizers): a
    // search made before it attached is lost, so commit until one is on disk.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            search("alpha");
            return testing::waitUntil([&] { return !testing::storedHistoryIn(historyFile()).empty(); },
                                      std::chrono::seconds(2));
        },
        std::chrono::seconds(20)));
    search("beta");
    ASSERT_TRUE(historyOnDiskIs({"beta", "alpha"}));

    Point field{0, 0};
    Size fieldSize{0, 0};
    ASSERT_EQ(getPositionSize(*searchField(), field, fieldSize), 0);

    ASSERT_TRUE(testing::typeText("?"));  // replaces the selected search
    std::optional<Rect> menu;
    ASSERT_TRUE(testing::pumpUntil([&] { return (menu = shownMenu(program->pid())).has_value(); }))
        << "no menu came up";
    // One point left of the field's edge and one below the point 2 under it.
    EXPECT_NEAR(menu->origin.x, field.x - 1, 1.0);
    EXPECT_NEAR(menu->origin.y, field.y + fieldSize.height + 2 + 1, 1.0);

    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alpha"; })) << fieldValue();
    EXPECT_TRUE(historyOnDiskIs({"alpha", "beta"}));

    // Escape closes the menu with nothing changed and the keyboard back in the field.
    ASSERT_TRUE(testing::pressKey("ctrl+a"));
    ASSERT_TRUE(testing::typeText("?"));
    ASSERT_TRUE(testing::pumpUntil([&] { return shownMenu(program->pid()).has_value(); }));
    ASSERT_TRUE(testing::pressKey("Escape"));
    ASSERT_TRUE(testing::pumpUntil([&] { return !shownMenu(program->pid()).has_value(); }));
    ASSERT_TRUE(testing::typeText("z"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "?z"; })) << fieldValue();
    EXPECT_EQ(stopProgramAndReadHistory(), (Entries{"alpha", "beta"}));
}

// The very first key into the sample application's fresh field is the
// trigger: nothing typed before it.
TEST_F(EndToEnd, FirstTriggerIntoAFreshFieldOpensTheMenu) {
    {
        NSUserDefaults settings(historyFile());
        settings.setObject(PropertyArray{PropertyValue("kept")}, "historyTextArray");
        settings.synchronize();
    }
    startProgram();
    // Whether the program has attached is not to be seen from here: a
    // served application that started too early is started afresh, so that
    // "?" is always the first key its field gets.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        if (served) {
            ASSERT_NE(served->stop(SIGTERM), -1);
        }
        startServed();
        ASSERT_EQ(fieldValue(), "");
        ASSERT_TRUE(testing::typeText("?"));
        shown = testing::pumpUntil([&] { return shownMenu(program->pid()).has_value(); }, std::chrono::seconds(3));
    }
    ASSERT_TRUE(shown) << "the first \"?\" opened no menu";
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "kept"; })) << fieldValue();
    EXPECT_EQ(stopProgramAndReadHistory(), Entries{"kept"});
}

TEST_F(EndToEnd, SecondStartShowsTheSettingsAndAnEditedTriggerAppliesAtOnce) {
    startProgram();
    startServed();
    search("alpha");
    ASSERT_TRUE(historyOnDiskIs({"alpha"}));
    EXPECT_TRUE(testing::settingsWindowOf(program->pid()).empty()) << "not asked to show the settings at start";

    ChildProcess second({testing::programPath()}, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
    const int status = second.stop(0, std::chrono::seconds(10));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string window;
    ASSERT_TRUE(testing::waitUntil([&] { return !(window = testing::settingsWindowOf(program->pid())).empty(); }))
        << "the running instance did not show its settings";
    EXPECT_TRUE(program->running());

    // The pattern field has the keyboard when the window does.
    ASSERT_TRUE(testing::xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(testing::pressKey("ctrl+a"));
    ASSERT_TRUE(testing::typeText("^!$"));
    ASSERT_TRUE(testing::pressKey("Return"));
    ASSERT_TRUE(
        testing::waitUntil([&] { return NSUserDefaults(historyFile()).stringForKey("showMenuText") == "^!$"; }));

    ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    // Qt gives up its active window a moment after the keyboard has left it
    // and closes any pop-up then: a menu opened before that would go with it.
    ASSERT_TRUE(testing::pumpUntil([&] {
        Value active;
        return AXUIElementCopyAttributeValue(AXUIElementCreateApplication(program->pid()), kAXFocusedWindowAttribute,
                                             active) == AXError::noValue;
    })) << "the settings window still counts as active";
    ASSERT_TRUE(testing::pressKey("ctrl+a"));
    ASSERT_TRUE(testing::typeText("!"));
    EXPECT_TRUE(testing::pumpUntil([&] { return shownMenu(program->pid()).has_value(); }))
        << "the new trigger opened no menu";
    ASSERT_TRUE(testing::pressKey("Escape"));
    EXPECT_EQ(stopProgramAndReadHistory(), Entries{"alpha"});
}

// One element of the program's own window, as assistive technologies see it.
struct Shown {
    std::string role, title, value;
    Point centre;
};

std::string textOf(const AXUIElement& e, const char* attribute) {
    auto v = copyValueOfExistingAttribute(attribute, e);
    return v && v->is<std::string>() ? *v->get<std::string>() : "";
}

void collect(const AXUIElement& e, std::vector<Shown>& out, int depth = 0) {
    Point p{0, 0};
    Size size{0, 0};
    getPositionSize(e, p, size);
    out.push_back({textOf(e, kAXRoleAttribute), textOf(e, kAXTitleAttribute), textOf(e, kAXValueAttribute),
                   {p.x + size.width / 2, p.y + size.height / 2}});
    if (depth > 8) return;
    auto children = copyValueOfExistingAttribute(kAXChildrenAttribute, e);
    if (children && children->is<Array>())
        for (const Value& child : *children->get<Array>())
            if (child.is<AXUIElement>()) collect(*child.get<AXUIElement>(), out, depth + 1);
}

// What the program has logged once a line holding `word` is there; all it
// logged when none comes.
std::string logOnceItSays(const std::filesystem::path& log, const std::string& word) {
    std::string logged;
    testing::waitUntil([&] {
        std::ifstream in(log);
        logged.assign(std::istreambuf_iterator<char>(in), {});
        return logged.find(word) != std::string::npos;
    });
    return logged;
}

// A limit past 32 bits is said as it is stored, never as what 32 bits make of it.
TEST_F(EndToEnd, ALimitPast32BitsIsLoggedWhole) {
    {
        NSUserDefaults settings(historyFile());
        settings.setInteger(int64_t{1} << 32, "maxHistoryNum");
        settings.synchronize();
    }
    const auto log = dir / "program.log";
    program = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", testing::programPath(), log.string()},
        std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir / "config").string()});
    const std::string logged = logOnceItSays(log, "maxHistoryNum");
    EXPECT_NE(logged.find("the stored maxHistoryNum 4294967296 is in force: more than the 0 to 1000"),
              std::string::npos)
        << logged;
}

TEST_F(EndToEnd, TheSettingsWindowTellsTheTruthAndQuits) {
    {
        NSUserDefaults settings(historyFile());
        settings.setInteger(-5, "maxHistoryNum");
        settings.setObject(PropertyArray{PropertyValue("kept")}, "historyTextArray");
        settings.synchronize();
    }
    const auto log = dir / "program.log";
    // No accessibility settings program on the path, whatever this machine
    // has installed; our window on the bus.
    const auto emptyPath = dir / "no-programs";
    std::filesystem::create_directories(emptyPath);
    program = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", testing::programPath(), log.string()},
        std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir / "config").string(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                 "PATH=" + emptyPath.string()});
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(program->pid()).empty(); }));

    std::vector<Shown> shown;
    auto find = [&](const std::string& role, const std::string& start) -> const Shown* {
        for (const Shown& s : shown)
            if (s.role == role && (s.title.rfind(start, 0) == 0 || s.value.rfind(start, 0) == 0)) return &s;
        return nullptr;
    };
    ASSERT_TRUE(testing::pumpUntil([&] {
        shown.clear();
        collect(AXUIElementCreateApplication(program->pid()), shown);
        return find("AXButton", "Quit") != nullptr;
    })) << "the settings window is not on the accessibility bus";

    EXPECT_TRUE(find("AXWindow", "Vantorel Settings")) << "a frame";
    int controls = 0;
    for (const Shown& s : shown) {
        // The running applications offered show only while something else runs.
        if (s.role == "AXList" && s.title == "Running applications") continue;
        if (s.role == "AXTextField" || s.role == "AXIncrementor" || s.role == "AXCheckBox" || s.role == "AXButton" ||
            s.role == kAXComboBoxRole || s.role == "AXList") {
            ++controls;
            EXPECT_FALSE(s.title.empty()) << "an unnamed " << s.role;
        }
    }
    EXPECT_EQ(controls, 20) << "pattern, limit, four switches, five buttons, the served applications' list and the "
                               "combo box with its field and its list; the added search fields' list, its three "
                               "buttons, and the search-field words";
    EXPECT_TRUE(find("AXList", "Served applications"));
    EXPECT_TRUE(find("AXList", "Added search fields"));
    EXPECT_TRUE(find("AXButton", "Add a field\u2026"));
    EXPECT_TRUE(find("AXTextField", "Search-field words"));
    EXPECT_TRUE(find(kAXComboBoxRole, "Application to serve"));
    const Shown* limit = find("AXIncrementor", "Searches to keep");
    ASSERT_TRUE(limit);
    for (const Shown& s : shown) {
        EXPECT_EQ(s.title.find("Enable access for assistive devices"), std::string::npos) << "a macOS phrase";
        EXPECT_EQ(s.value.find("Enable access for assistive devices"), std::string::npos) << "a macOS phrase";
    }
    EXPECT_TRUE(find("AXStaticText", "Assistive technologies are ")) << "the desktop's name for the switch";
    // Nothing served runs here: the window says so, rather than that a field is seen.
    EXPECT_TRUE(find("AXStaticText", "None of the applications you serve is running.")) << "the status line";
    for (const Shown& s : shown) EXPECT_EQ(s.value.find("can see the search field"), std::string::npos) << s.value;

    const std::string logged = logOnceItSays(log, "maxHistoryNum");
    ASSERT_NE(logged.find("maxHistoryNum"), std::string::npos) << logged;
    EXPECT_NE(logged.find("the stored maxHistoryNum -5 is in force: no limit (the settings window sets 0 to 1000)\n"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("maxHistoryNum"), logged.rfind("maxHistoryNum")) << "said once";

    // Without a settings program the window says so.
    const Shown* open = find("AXButton", "Open Accessibility Settings");
    ASSERT_TRUE(open);
    EXPECT_EQ(mouseClick("left", 1, "", float(open->centre.x), float(open->centre.y), 0.05f), 0);
    EXPECT_TRUE(testing::pumpUntil([&] {
        shown.clear();
        collect(AXUIElementCreateApplication(program->pid()), shown);
        return find("AXStaticText", "No accessibility settings program was found") != nullptr;
    }));

    const Shown* quit = find("AXButton", "Quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(mouseClick("left", 1, "", float(quit->centre.x), float(quit->centre.y), 0.05f), 0);
    const int status = program->stop(0, std::chrono::seconds(10));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(testing::storedHistoryIn(historyFile()), Entries{"kept"});
    EXPECT_EQ(NSUserDefaults(historyFile()).integerForKey("maxHistoryNum"), -5) << "the program wrote no setting";
}

TEST_F(EndToEnd, AHundredThousandSearchesStayUsable) {
    const std::string longest(5000, 'w');
    {
        NSUserDefaults settings(historyFile());
        PropertyArray history{PropertyValue(longest + " newest")};
        for (int i = 0; i < 100000; ++i) history.emplace_back("search " + std::to_string(i));
        settings.setObject(history, "historyTextArray");
        settings.setInteger(-1, "maxHistoryNum");
        settings.synchronize();
    }
    startProgram();
    startServed();
    // Loading the history takes a moment; commit until the program has attached.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            search("one more");
            auto stored = NSUserDefaults(historyFile()).arrayForKey("historyTextArray");
            return stored && stored->size() == 100002;
        },
        std::chrono::seconds(30)))
        << "the recording is written through";

    ASSERT_TRUE(testing::typeText("?"));
    std::optional<Rect> menu;
    ASSERT_TRUE(
        testing::pumpUntil([&] { return (menu = shownMenu(program->pid())).has_value(); }, std::chrono::seconds(20)));
    EXPECT_LE(menu->size.height, 800) << "the menu fits the screen and scrolls";
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == longest + " newest"; }))
        << "the whole entry is written back, not the elided title: " << fieldValue().size();
    const Entries stored = stopProgramAndReadHistory();
    ASSERT_EQ(stored.size(), 100002u);
    EXPECT_EQ(stored[0], longest + " newest");
    EXPECT_EQ(stored[1], "one more");
}

TEST_F(EndToEnd, ReopenAnswersWhileTheServedApplicationHangsWithTheMenuUp) {
    startProgram();
    startServed();
    search("alpha");
    ASSERT_TRUE(historyOnDiskIs({"alpha"}));
    ASSERT_TRUE(testing::typeText("?"));
    ASSERT_TRUE(testing::pumpUntil([&] { return shownMenu(program->pid()).has_value(); }));
    served->signal(SIGSTOP);
    // Choosing writes into the hanging application: the write is bounded.
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    ChildProcess second({testing::programPath()}, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
    const int status = second.stop(0, std::chrono::seconds(20));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(program->pid()).empty(); }))
        << "the running instance shows its settings although the served application hangs";
    served->signal(SIGCONT);
    ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    ASSERT_TRUE(testing::pressKey("ctrl+a"));
    search("after the hang");
    EXPECT_TRUE(historyOnDiskIs({"after the hang", "alpha"}));
    EXPECT_EQ(stopProgramAndReadHistory(), (Entries{"after the hang", "alpha"}));
}

TEST_F(EndToEnd, AKilledProgramKeepsWhatItRecorded) {
    startProgram();
    startServed();
    search("kept through a kill");
    ASSERT_TRUE(historyOnDiskIs({"kept through a kill"}));
    program->stop(SIGKILL);
    NSUserDefaults stored(historyFile());
    EXPECT_EQ(stored.arrayForKey("historyTextArray"), PropertyArray{PropertyValue("kept through a kill")});
    EXPECT_FALSE(stored.boolForKey("ShowSettingsOnLaunch")) << "the settings file is intact";
    startProgram();
    ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    ASSERT_TRUE(testing::pressKey("ctrl+a"));
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            search("next start");
            auto h = NSUserDefaults(historyFile()).arrayForKey("historyTextArray");
            return h && h->size() == 2;
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(stopProgramAndReadHistory(), (Entries{"next start", "kept through a kill"}));
}

enum class Reply { notConnected, refused, taken };
void PrintTo(Reply r, std::ostream* os) {
    *os << (r == Reply::taken ? "taken" : r == Reply::refused ? "refused" : "not connected");
}

// Connects to the running instance's socket as it stands and writes `line`;
// run as `uid` when given (in a child, so this process keeps its identity).
// That user keeps root's right to pass any folder, so the connection reaches
// the program and only the program's own check of its peer can refuse it.
Reply sendToInstance(const std::string& line, std::optional<uid_t> uid = std::nullopt) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return Reply::notConnected;
    const std::string path = std::string(runtime) + "/vantorel/instance";
    const pid_t child = fork();
    if (child == 0) {
        if (uid) {
            if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 || setgid(*uid) != 0 ||
                setuid(*uid) != 0)
                _exit(3);
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
            if (syscall(SYS_capget, &header, caps) != 0) _exit(3);
            caps[0].effective |= (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
            if (syscall(SYS_capset, &header, caps) != 0 || getuid() != *uid) _exit(3);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const timeval patience{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
        const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        char answer[16] = {};
        const ssize_t n = read(fd, answer, sizeof answer - 1);
        _exit(written && n > 0 && std::strncmp(answer, "ok", 2) == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) ADD_FAILURE() << "could not become user " << uid.value_or(0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 1) return Reply::notConnected;
    return WEXITSTATUS(status) == 0 ? Reply::taken : Reply::refused;
}

TEST_F(EndToEnd, TheReopenChannelTakesOnlyAReopenFromTheSameUser) {
    startProgram();
    startServed();
    search("alpha");
    ASSERT_TRUE(historyOnDiskIs({"alpha"}));
    EXPECT_EQ(sendToInstance("show me everything\n"), Reply::refused) << "not a reopen request";
    EXPECT_EQ(sendToInstance(std::string(100000, 'x')), Reply::refused);
    if (geteuid() == 0) {
        EXPECT_EQ(sendToInstance("reopen\n", 65534), Reply::refused) << "another user";
    }
    EXPECT_TRUE(testing::settingsWindowOf(program->pid()).empty());
    EXPECT_TRUE(program->running());
    EXPECT_EQ(sendToInstance("reopen\n"), Reply::taken);
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(program->pid()).empty(); }));
    EXPECT_EQ(stopProgramAndReadHistory(), Entries{"alpha"});
}

}  // namespace
}  // namespace vantorel
