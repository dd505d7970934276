// The program while the accessibility bus, or its registry, goes away and
// comes back. This process never talks to the accessibility bus through
// libatspi (which cannot survive the loss itself): it watches the program
// from outside, through its log and its stored history. Run in a desktop of
// its own, as it takes that desktop's bus down.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/user_defaults.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using testing::ChildProcess;

// The folder of the headless desktop this runs in, whose pids file lists
// what its stop ends.
std::filesystem::path desktopDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime ? std::filesystem::path(runtime).parent_path() : std::filesystem::path();
}

void stopWithTheDesktop(pid_t pid) { std::ofstream(desktopDir() / "pids", std::ios::app) << pid << "\n"; }

GDBusConnection* sessionBus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

GVariant* call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
               GVariant* args, const char* replyType) {
    return g_dbus_connection_call_sync(bus, dest, path, iface, method, args, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// A call to the registry starts one when none runs.
bool registryAnswers(GDBusConnection* a11y) {
    GVariant* reply =
        call(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties",
             "Get", g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t child; in >> child;) out.push_back(child);
    return out;
}

bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(") ");
    return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

class AccessibilityBusOutage : public ::testing::Test {
protected:
    std::filesystem::path historyFile() const { return testing::settingsFileIn(dir / "config"); }
    std::filesystem::path logFile() const { return dir / "program.log"; }
    std::vector<std::string> programEnv() const { return {"XDG_CONFIG_HOME=" + (dir / "config").string()}; }

    void startProgram() {
        program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}}, logFile());
    }
    void startServed(const std::string& path) {
        served = std::make_unique<ChildProcess>(std::vector<std::string>{path});
        ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    }

    Entries storedHistory() const { return testing::storedHistoryIn(historyFile()); }
    // Typed again until the program, which may still be attaching, has it
    // on disk.
    bool commitUntilStored(const std::string& text, const Entries& expected) {
        for (int attempt = 0; attempt < 15; ++attempt) {
            if (!testing::focusWindowOf(served->pid()) || !testing::pressKey("ctrl+a") || !testing::typeText(text) ||
                !testing::pressKey("Return"))
                return false;
            if (testing::waitUntil([&] { return storedHistory() == expected; }, std::chrono::milliseconds(1500)))
                return true;
        }
        return false;
    }
    int linesSaying(const std::string& words) const {
        std::ifstream in(logFile());
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(words) != std::string::npos;
        return n;
    }
    std::string log() const {
        std::ifstream in(logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A second start hands a reopen to the running one and ends at once.
    bool reopenAnswers() {
        ChildProcess second({testing::programPath()}, programEnv());
        const int status = second.stop(0, std::chrono::seconds(5));
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    testing::TempDir dir;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(AccessibilityBusOutage, ARestartedRegistryIsSaidOnceAndRecordingGoesOn) {
    startProgram();
    startServed(testing::gtkSampleAppPath());
    ASSERT_TRUE(commitUntilStored("before", {"before"})) << log();

    GDBusConnection* a11y = testing::accessibilityBus();
    ASSERT_TRUE(a11y);
    const pid_t registry = testing::processOwning(a11y, "org.a11y.atspi.Registry");
    ASSERT_GT(registry, 0);
    kill(registry, SIGKILL);
    ASSERT_TRUE(testing::waitUntil([&] { return gone(registry); }));
    ASSERT_TRUE(testing::waitUntil([&] { return registryAnswers(a11y); })) << "a new registry did not start";
    stopWithTheDesktop(testing::processOwning(a11y, "org.a11y.atspi.Registry"));
    g_object_unref(a11y);

    EXPECT_TRUE(testing::waitUntil([&] { return linesSaying("accessibility registry") > 0; })) << log();
    EXPECT_TRUE(commitUntilStored("after", {"after", "before"})) << log();
    EXPECT_EQ(linesSaying("accessibility registry"), 1) << log();
    EXPECT_TRUE(program->running());
}

TEST_F(AccessibilityBusOutage, ALostBusIsSaidOnceAndANewOneIsAttachedWithNothingLost) {
    startProgram();
    startServed(testing::sampleAppPath());
    ASSERT_TRUE(commitUntilStored("before", {"before"})) << log();
    const pid_t programPid = program->pid();

    GDBusConnection* session = sessionBus();
    ASSERT_TRUE(session);
    const pid_t launcher = testing::processOwning(session, "org.a11y.Bus");
    ASSERT_GT(launcher, 0);
    const auto daemons = childrenOf(launcher);
    ASSERT_FALSE(daemons.empty());
    for (pid_t d : daemons) kill(d, SIGKILL);
    kill(launcher, SIGKILL);
    ASSERT_TRUE(testing::waitUntil([&] { return gone(launcher); }));

    ASSERT_TRUE(testing::waitUntil([&] { return linesSaying("accessibility bus went away") > 0; })) << log();
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(reopenAnswers()) << "the program must keep answering without a bus";
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(programPid).empty(); })) << "settings shown";

    ChildProcess newLauncher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"});
    stopWithTheDesktop(newLauncher.pid());
    ASSERT_TRUE(
        testing::waitUntil([&] { return testing::processOwning(session, "org.a11y.Bus") == newLauncher.pid(); }));
    for (pid_t d : childrenOf(newLauncher.pid())) stopWithTheDesktop(d);
    g_object_unref(session);
    ASSERT_TRUE(testing::waitUntil([&] { return linesSaying("new accessibility bus is up") > 0; })) << log();
    // The reopen above put the settings window up; the fresh start puts it back.
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(programPid).empty(); })) << log();

    // The applications that were on the old bus come back as they start again.
    served.reset();
    startServed(testing::sampleAppPath());
    EXPECT_TRUE(commitUntilStored("after", {"after", "before"})) << log();
    EXPECT_EQ(program->pid(), programPid);
    EXPECT_EQ(linesSaying("accessibility bus went away"), 1) << log();
    EXPECT_TRUE(reopenAnswers());

    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(storedHistory(), (Entries{"after", "before"}));
}

}  // namespace
}  // namespace vantorel
