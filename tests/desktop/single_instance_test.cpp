// One program per user, however many start at once, and a reopen channel
// that a crowd of idle connections at the open-file limit cannot silence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "../test_support.h"
#include "desktop_support.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

std::string instanceSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime ? std::string(runtime) + "/vantorel/instance" : std::string();
}

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t openFilesOf(pid_t pid) {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

// Whether `pid` has the instance lock file open (only the one instance keeps it).
bool holdsTheLock(pid_t pid) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string target = fs::read_symlink(it->path(), ec).string();
        if (target.size() >= 14 && target.compare(target.size() - 14, 14, "/vantorel/lock") == 0) return true;
    }
    return false;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    fs::path config() const { return dir / "config"; }
    testing::TempDir dir;
};

TEST_F(SingleInstanceTest, OfManySimultaneousStartsExactlyOneRuns) {
    constexpr int kStarts = 6;
    {
        NSUserDefaults settings(testing::settingsFileIn(config()));
        settings.setBool(false, "ShowSettingsOnLaunch");
        settings.synchronize();
    }
    std::vector<std::unique_ptr<ChildProcess>> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{testing::programPath()},
                                                        std::vector<std::string>{"XDG_CONFIG_HOME=" + config().string()}));
    auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](auto& p) { return p->running(); });
    };
    ASSERT_TRUE(testing::waitUntil([&] { return running() <= 1; }, std::chrono::seconds(60)))
        << running() << " of " << kStarts << " still running";
    // Give a second one that believes it runs the time to show itself.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(running(), 1);
    ChildProcess* survivor = nullptr;
    for (auto& p : starts) {
        if (p->running()) {
            survivor = p.get();
            continue;
        }
        const int status = p->stop(0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a later start failed: status " << status;
    }
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(survivor->pid()).empty(); }))
        << "the later starts' reopen requests did not show the settings";
    const int status = survivor->stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Connections that say nothing, as many as the kernel takes at once.
class IdleConnections {
public:
    explicit IdleConnections(size_t count) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, instanceSocket().c_str(), sizeof address.sun_path - 1);
        for (size_t i = 0; i < count; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                continue;  // the queue is full for now
            }
            fds_.push_back(fd);
        }
    }
    ~IdleConnections() {
        for (int fd : fds_) close(fd);
    }
    size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

struct FileLimit {
    const char* name;
    // Open files allowed beyond what the program holds once it is up.
    size_t headroom;
};

class ReopenAtTheFileLimitTest : public SingleInstanceTest, public ::testing::WithParamInterface<FileLimit> {};

TEST_P(ReopenAtTheFileLimitTest, SaysItOnceAndStillTakesAReopen) {
#ifdef __SANITIZE_ADDRESS__
    // UBSan's check of a dynamic type probes memory through a pipe: with no
    // file left it reports faults that are not there. The plain build runs it.
    if (GetParam().headroom < 8) GTEST_SKIP() << "the sanitizers need files of their own";
#endif
    // What the program holds when it is up, measured on a start of its own.
    size_t baseline = 0;
    {
        auto probe = testing::startProgram(config(), {{"ShowSettingsOnLaunch", false}});
        ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(instanceSocket()); }));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        baseline = openFilesOf(probe->pid());
        ASSERT_EQ(probe->stop(SIGTERM), 0);
    }
    ASSERT_GT(baseline, 0u);
    const size_t limit = baseline + GetParam().headroom;
    const fs::path log = dir / "program.log";
    ChildProcess program({"/bin/sh", "-c", "ulimit -n \"$2\" && exec \"$0\" 2>\"$1\"", testing::programPath(),
                          log.string(), std::to_string(limit)},
                         {"XDG_CONFIG_HOME=" + config().string()});
    ASSERT_TRUE(testing::waitUntil([&] { return openFilesOf(program.pid()) >= baseline; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    rlimit mine{};
    getrlimit(RLIMIT_NOFILE, &mine);
    mine.rlim_cur = std::max<rlim_t>(mine.rlim_cur, std::min<rlim_t>(mine.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &mine);
    {
        // Several waves, longer than the program waits for a peer to speak.
        std::vector<std::unique_ptr<IdleConnections>> waves;
        for (int wave = 0; wave < 5; ++wave) {
            waves.push_back(std::make_unique<IdleConnections>(300));
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        size_t connected = 0;
        for (auto& w : waves) connected += w->size();
        EXPECT_GT(connected, limit) << "the crowd must outnumber the open-file limit";
        EXPECT_TRUE(program.running());
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                ChildProcess second({testing::programPath()}, {"XDG_CONFIG_HOME=" + config().string()});
                return second.stop(0, std::chrono::seconds(30)) == 0;
            },
            std::chrono::seconds(30)))
            << "a second start was not taken in while the crowd was there";
    }
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(program.pid()).empty(); }));
    EXPECT_EQ(program.stop(SIGTERM), 0);

    const auto lines = linesOf(log);
    std::ostringstream all;
    for (size_t i = 0; i < std::min<size_t>(lines.size(), 20); ++i) all << lines[i] << "\n";
    EXPECT_LE(lines.size(), 3u) << all.str();
    const auto aboutTheSocket = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("reopen socket") != std::string::npos;
    });
    EXPECT_GE(aboutTheSocket, 1) << "said nothing:\n" << all.str();
    EXPECT_LE(aboutTheSocket, 2) << all.str();
}

INSTANTIATE_TEST_SUITE_P(Limits, ReopenAtTheFileLimitTest,
                         ::testing::Values(FileLimit{"RoomForAFewPeers", 48}, FileLimit{"NoRoomAtAll", 2}),
                         [](const auto& info) { return std::string(info.param.name); });


// A start at an open-file limit too low to run says so in one line and
// exits, holding nothing; a start after it runs.
struct LowLimit {
    const char* name;
    // The shell's ulimit argument: -n sets both limits, -Sn the soft one only.
    const char* ulimit;
    bool runs;
};

class LowFileLimitTest : public SingleInstanceTest, public ::testing::WithParamInterface<LowLimit> {};

TEST_P(LowFileLimitTest, SaysSoInOneLineOrRuns) {
    const LowLimit& c = GetParam();
#ifdef __SANITIZE_ADDRESS__
    if (!c.runs) GTEST_SKIP() << "the sanitizers need files of their own";
#endif
    const fs::path log = dir / "program.log";
    {
        NSUserDefaults settings(testing::settingsFileIn(config()));
        settings.setBool(false, "ShowSettingsOnLaunch");
        settings.synchronize();
    }
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + config().string()};
    ChildProcess program({"/bin/sh", "-c", "ulimit $2 && exec \"$0\" 2>\"$1\"", testing::programPath(), log.string(),
                          c.ulimit},
                         env);
    if (c.runs) {
        ASSERT_TRUE(testing::waitUntil([&] { return holdsTheLock(program.pid()); }));
        // Handed over: it is up and listening.
        ChildProcess second({testing::programPath()}, env);
        ASSERT_EQ(second.stop(0, std::chrono::seconds(30)), 0)
            << "status: " << program.stop(0, std::chrono::seconds(1)) << "; said: "
            << (linesOf(log).empty() ? std::string("nothing") : linesOf(log).front());
        std::ifstream limits("/proc/" + std::to_string(program.pid()) + "/limits");
        const std::string all((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
        const auto at = all.find("Max open files");
        ASSERT_NE(at, std::string::npos);
        std::istringstream row(all.substr(at + std::strlen("Max open files")));
        long soft = 0;
        row >> soft;
        EXPECT_GE(soft, 1024) << "the soft limit was not raised";
        EXPECT_EQ(program.stop(SIGTERM), 0);
        EXPECT_TRUE(linesOf(log).empty());
        return;
    }
    const int status = program.stop(0, std::chrono::seconds(10));
    if (status == -1) program.stop(SIGKILL);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const auto lines = linesOf(log);
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? std::string("nothing said") : lines.back());
    EXPECT_EQ(lines[0].rfind("vantorel: the open-file limit is ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("raise it (ulimit -n)"), std::string::npos) << lines[0];

    // It held no lock: the next start is the one instance.
    ChildProcess next({testing::programPath()}, env);
    ASSERT_TRUE(testing::waitUntil([&] { return holdsTheLock(next.pid()); }));
    ChildProcess reopen({testing::programPath()}, env);
    EXPECT_EQ(reopen.stop(0, std::chrono::seconds(30)), 0);
    ASSERT_TRUE(next.running());
    EXPECT_EQ(next.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, LowFileLimitTest,
                         ::testing::Values(LowLimit{"FarTooFew", "-n 12", false},
                                           LowLimit{"SixteenWhereItHung", "-n 16", false},
                                           LowLimit{"SeventeenWhereItHung", "-n 17", false},
                                           LowLimit{"LowSoftLimitIsRaised", "-Sn 16", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The X server stops answering while the program waits on it (as it does
// when a descriptor it needs cannot be taken): SIGTERM still ends it, and
// the lock goes with it.
TEST_F(SingleInstanceTest, SignalEndsItWhileItWaitsOnAStoppedXServer) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    // The headless desktop's X server is the first process it started.
    std::ifstream pids(fs::path(runtime).parent_path() / "pids");
    pid_t server = 0;
    pids >> server;
    std::ifstream comm("/proc/" + std::to_string(server) + "/comm");
    std::string name;
    comm >> name;
    ASSERT_EQ(name, "Xvfb") << "pid " << server;

    const fs::path log = dir / "program.log";
    auto program = testing::startProgram(config(), {{"ShowSettingsOnLaunch", false}}, log);
    ASSERT_TRUE(testing::waitUntil([&] { return holdsTheLock(program->pid()); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    {
        struct Resume {
            pid_t pid;
            ~Resume() { kill(pid, SIGCONT); }
        } resume{server};
        ASSERT_EQ(kill(server, SIGSTOP), 0);
        // A reopen request: showing the settings waits on the X server.
        ChildProcess second({testing::programPath()}, {"XDG_CONFIG_HOME=" + config().string()});
        EXPECT_EQ(second.stop(0, std::chrono::seconds(30)), 0);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int status = program->stop(SIGTERM, std::chrono::seconds(20));
        if (status == -1) program->stop(SIGKILL);
        ASSERT_NE(status, -1) << "SIGTERM was not obeyed";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    }
    const auto lines = linesOf(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "vantorel: still running 10 s after being told to end; ending now"),
              1);

    // The lock went with it: the next start runs and takes a reopen request.
    ChildProcess next({testing::programPath()}, {"XDG_CONFIG_HOME=" + config().string()});
    ASSERT_TRUE(testing::waitUntil([&] { return holdsTheLock(next.pid()); })) << "the next start did not run";
    ChildProcess reopen({testing::programPath()}, {"XDG_CONFIG_HOME=" + config().string()});
    EXPECT_EQ(reopen.stop(0, std::chrono::seconds(30)), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(next.pid()).empty(); }))
        << "the next start did not run";
    EXPECT_EQ(next.stop(SIGTERM), 0);
}

// Without a session runtime folder the program falls back to
// /tmp/vantorel-<uid>, where another local user could have been first.
// These run the program as a user of their own, and root plays the other one.
struct FallbackFolder {
    const char* name;
    // Sets up /tmp/vantorel-<uid> (`folder`) for the user `uid`; `spare` is
    // a folder of that user's.
    std::function<void(const fs::path& folder, uid_t uid, const fs::path& spare)> prepare;
    // Empty: the program takes the folder (made private) for its lock.
    const char* refusal;
    // The session runtime folder given, relative to the test's folder; none
    // when empty.
    const char* runtime = "";
};

class FallbackFolderTest : public SingleInstanceTest, public ::testing::WithParamInterface<FallbackFolder> {};

TEST_P(FallbackFolderTest, IsPrivateAndOursOrTheProgramDoesNotStart) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const FallbackFolder& c = GetParam();
    const uid_t uid = 40000 + static_cast<uid_t>(getpid() % 20000);
    const fs::path folder = "/tmp/vantorel-" + std::to_string(uid);
    fs::remove_all(folder);
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{folder};
    // The user's own folder, with a copy of the program it can reach.
    const fs::path home = dir / "home";
    fs::create_directories(home / "config");
    fs::create_directories(dir / "spare");
    fs::copy_file(testing::programPath(), home / "vantorel");
    for (const fs::path& p : {home, home / "config", dir / "spare", home / "vantorel"})
        ASSERT_EQ(chown(p.c_str(), uid, uid), 0) << p;
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "spare").c_str(), 0700);
    if (*c.runtime) {
        fs::create_directories(dir / c.runtime);
        ::chmod((dir / c.runtime).c_str(), 0700);
    }
    c.prepare(folder, uid, dir / "spare");

    const fs::path log = home / "program.log";
    const std::string id = std::to_string(uid);
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                  "/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "HOME=" + home.string()};
    if (*c.runtime) argv.push_back("XDG_RUNTIME_DIR=" + (dir / c.runtime).string());
    for (const std::string& a : {std::string("/bin/sh"), std::string("-c"), std::string("exec \"$0\" 2>\"$1\""),
                                 (home / "vantorel").string(), log.string()})
        argv.push_back(a);
    ChildProcess program(argv);
    if (*c.refusal) {
        const int status = program.stop(0, std::chrono::seconds(10));
        if (status == -1) program.stop(SIGKILL);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        const auto lines = linesOf(log);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? std::string("nothing said") : lines.back());
        EXPECT_EQ(lines[0], "vantorel: " + folder.string() + c.refusal +
                                ": not starting, as a second copy could run beside this one");
        EXPECT_FALSE(fs::exists(folder / "lock"));
        EXPECT_FALSE(fs::exists(dir / "spare" / "lock"));
        return;
    }
    // It takes the lock there; what comes after (a desktop this user may
    // not reach) is not the point here.
    EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(folder / "lock"); }));
    if (program.stop(0, std::chrono::seconds(3)) == -1) program.stop(SIGKILL);
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat((folder / "lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    const auto lines = linesOf(log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("not starting") != std::string::npos; }),
              0);
}

void openFolderOf(const fs::path& folder, uid_t owner) {
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackFolderTest,
    ::testing::Values(
        FallbackFolder{"AnotherUsersOpenFolder", [](const fs::path& f, uid_t, const fs::path&) { openFolderOf(f, 0); },
                       " belongs to another user (uid 0)"},
        FallbackFolder{"ALinkToAFolderOfItsOwn",
                       [](const fs::path& f, uid_t, const fs::path& spare) { fs::create_directory_symlink(spare, f); },
                       " is a symbolic link, not a folder of this user's"},
        FallbackFolder{"AnotherUsersFile", [](const fs::path& f, uid_t, const fs::path&) { std::ofstream(f) << "x"; },
                       " is not a folder"},
        FallbackFolder{"ItsOwnOpenFolderIsMadePrivate",
                       [](const fs::path& f, uid_t uid, const fs::path&) { openFolderOf(f, uid); }, ""},
        FallbackFolder{"MadeWhenMissing", [](const fs::path&, uid_t, const fs::path&) {}, ""},
        // The session's folder is another user's: passed over for the one under /tmp.
        FallbackFolder{"SessionFolderOfAnotherUser", [](const fs::path&, uid_t, const fs::path&) {}, "", "runtime"},
        FallbackFolder{"SessionFolderOfAnotherUserAndAnotherUsersOpenFolder",
                       [](const fs::path& f, uid_t, const fs::path&) { openFolderOf(f, 0); },
                       " belongs to another user (uid 0)", "runtime"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
