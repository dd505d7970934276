// What the measurements on the real desktop share: quiet child processes, the
// clock, X windows by process, the accessibility registry's announcements,
// readings from /proc, medians and the lines bench/run-desktop reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing_support/child_process.h"

namespace vantorel::bench {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to);
double median(std::vector<double> values);
std::string fixed(double value, int decimals);

// One result line: `name value floor ratio target met`; "-" for an empty field.
void printResult(const std::string& name, const std::string& value, const std::string& floor, const std::string& ratio,
                 const std::string& target, const std::string& met);
// A line for the record only (raw numbers, how a figure was taken).
void printNote(const std::string& text);

// The drivers' options, each `--name VALUE`. Anything else, or a name
// without its value, prints the usage and exits with status 2.
class Options {
public:
    // `tool` is the program's name for messages; `usage` its usage line.
    Options(std::string tool, std::string usage) : tool_(std::move(tool)), usage_(std::move(usage)) {}
    // A whole number, raised to `minimum` when given lower.
    Options& number(std::string name, int& target, int minimum);
    Options& text(std::string name, std::string& target);
    void parse(int argc, char** argv) const;

private:
    struct Option {
        std::string name;
        int* number;
        int minimum;
        std::string* text;
    };
    std::string tool_, usage_;
    std::vector<Option> options_;
};

// A child process whose output would only mix with the results, and whose
// end is seen within half a millisecond.
class Child : public testing::ChildProcess {
public:
    explicit Child(std::vector<std::string> argv, std::vector<std::string> extraEnv = {})
        : ChildProcess(std::move(argv), std::move(extraEnv), Output::discarded, std::chrono::microseconds(500)) {}
};

// A folder of our own under the temporary folder, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a command to completion; true when it exited with 0.
bool runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                std::string* output = nullptr);

// The process and its descendants, from /proc.
std::vector<pid_t> processTree(pid_t root);
// Rss, Pss and the private part (Private_Clean + Private_Dirty, what no other
// process shares) in KiB from /proc/PID/smaps_rollup, summed over `pids`.
struct Memory {
    int64_t rssKiB = 0;
    int64_t pssKiB = 0;
    int64_t privateKiB = 0;
};
Memory memoryOf(const std::vector<pid_t>& pids);
// utime + stime in ms, summed over `pids`.
double cpuMsOf(const std::vector<pid_t>& pids);
// The length of one clock tick of those counters.
double cpuTickMs();
// The scheduler's own account, finer than ticks: time on a CPU in ms and the
// number of times a thread was run, over the threads of `pids` (schedstat).
struct Scheduled {
    double cpuMs = 0;
    int64_t runs = 0;
};
Scheduled scheduledOf(const std::vector<pid_t>& pids);

// A settings file for the program: no settings window at start, and a
// history of `entries` searches so that the menu has something to show.
void writeProgramSettings(const std::filesystem::path& configHome, int entries);

// An own connection to the X server, listening to what is mapped and
// unmapped at the top level (SubstructureNotify on the root window).
class XWatch {
public:
    XWatch();
    ~XWatch();
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;
    bool ok() const { return display_ != nullptr; }

    struct Mapped {
        Clock::time_point at;  // when the event was read off the connection
        unsigned long window;
    };
    // The next top-level window of `pid` that is mapped (an override-redirect
    // one only, when asked); events that came before are read now.
    std::optional<Mapped> waitMapped(pid_t pid, bool overrideRedirectOnly, std::chrono::milliseconds timeout);
    // Until `window` is unmapped.
    bool waitUnmapped(unsigned long window, std::chrono::milliseconds timeout);
    // Drops what has arrived so far.
    void drain();
    // The process that owns a window (_NET_WM_PID); -1 when it does not say.
    pid_t windowPid(unsigned long window);
    void focus(unsigned long window);

    // Synthetic keys through XTEST, sent at once. `keysym` as XStringToKeysym
    // takes it; a shift is added when the keymap needs one.
    void key(const std::string& keysym, bool control = false);
    // Queues a key without sending it; `flush` sends what is queued.
    void queueKey(const std::string& keysym, bool control = false);
    void flush();

private:
    struct Event;
    bool next(Event& event, Clock::time_point deadline);

    void* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned long pidAtom_ = 0;
};

// The accessibility registry announces each event type a client starts to
// listen to (EventListenerRegistered); this records when each announcement
// arrived, from a private connection to the accessibility bus.
class RegistryWatch {
public:
    RegistryWatch();
    ~RegistryWatch();
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;
    bool ok() const;
    std::string error() const;

    // The first announcement after `since` of an event type holding `type`
    // (compared without case and dashes), from a connection of `pid`.
    std::optional<Clock::time_point> waitRegistered(pid_t pid, const std::string& type, Clock::time_point since,
                                                    std::chrono::milliseconds timeout);

    struct State;  // shared with the bus thread

private:
    std::unique_ptr<State> state_;
};

// Every message on a bus, seen from a monitor connection
// (org.freedesktop.DBus.Monitoring), so that the calls a process makes can be
// counted from outside it. `address` empty: the session bus; "a11y": the
// accessibility bus.
class BusMonitor {
public:
    explicit BusMonitor(const std::string& address);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;
    bool ok() const;
    std::string error() const;

    struct Message {
        Clock::time_point at;
        bool call = false;  // a method call that wants a reply
        bool reply = false;  // a method return or an error
        uint32_t serial = 0, replySerial = 0;
        std::string sender, destination, interface, member;
    };
    // What was seen in [from, to].
    std::vector<Message> between(Clock::time_point from, Clock::time_point to);
    // The process behind a unique name (asked on a connection of our own,
    // remembered); -1 when unknown.
    pid_t processOf(const std::string& uniqueName);
    // Who owns a well-known name now; empty when nobody.
    std::string ownerOf(const std::string& name);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The calls one process made in a stretch of time, as seen by monitors on the
// accessibility and session buses. A wait is one stretch during which the
// process had a call out and no answer yet: requests sent together make one.
struct CallCount {
    int toApplications = 0;  // to any other application's connection
    int toRegistry = 0;
    int toBusDaemon = 0;     // org.freedesktop.DBus on either bus
    int toSession = 0;       // other calls on the session bus (the accessibility status)
    int waits = 0;
    // The waits from the first look at an application's children on: the
    // walk down the path to the field and the field's check.
    int pathWaits = 0;
    int unwaited = 0;  // match rules, sent without waiting: not in the counts above
    std::vector<std::string> calls;  // "destination member", in order, for the record
    int total() const { return toApplications + toRegistry + toBusDaemon + toSession; }
};
// `program` leaves out the connections of the toolkit's own accessibility
// bridge (the ones that embed themselves or ask for the bus's address): they
// run on a thread of their own and nothing waits for them.
CallCount countCalls(BusMonitor& a11y, BusMonitor& session, pid_t program, Clock::time_point from,
                     Clock::time_point to);

}  // namespace vantorel::bench
