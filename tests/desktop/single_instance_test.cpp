// One program per user, however many start at once, and a reopen channel
// that a crowd of idle connections at the open-file limit cannot silence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

}  // namespace
}  // namespace vantorel
