// Start-up time, memory after a settled idle, and CPU used while idle: the
// program (with the sample application running), the smallest Qt Widgets
// program, and copyq for reference. Inside a headless desktop
// (bench/run-desktop). The sample application runs throughout, so that every
// one of them shares libraries with the same neighbours.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_bench_support.h"

namespace {

using namespace vantorel::bench;

// Command-line settings with their defaults. parse fills one in and main keeps it const, so the
// launch lambdas can read it by reference throughout.
struct Args {
    int startupReps = 11;
    int idleReps = 3;
    int settleS = 5;
    int idleS = 30;
    std::string program = VANTOREL_PROGRAM;
    std::string sampleApp = VANTOREL_SAMPLE_APP;
    std::string minimal = VANTOREL_MINIMAL_QT;
    std::string copyq = "/usr/bin/copyq";
    std::string served = "qt";  // which sample is served: names the start-up rows
    // Used as a flag: anything but 0 skips the idle runs and ends main after the start-up rows,
    // before memory and CPU.
    int startupOnly = 0;
    int entries = 10;  // the history in the program's settings file
};

// The options are bound to the fields of a, so the defaults written in Args stand for whatever the
// command line leaves out.
Args parse(int argc, char** argv) {
    Args a;
    Options("footprint",
            "vantorel_footprint_bench [--startup-reps N] [--idle-reps N] [--settle-s S] [--idle-s S] "
            "[--program PATH] [--sample-app PATH] [--served LABEL] [--startup-only 1] [--entries N] [--minimal PATH] "
            "[--copyq PATH|none]")
        .number("--startup-reps", a.startupReps, 1)
        .number("--idle-reps", a.idleReps, 1)
        .number("--settle-s", a.settleS, 0)
        .number("--idle-s", a.idleS, 1)
        .text("--program", a.program)
        .text("--sample-app", a.sampleApp)
        .text("--minimal", a.minimal)
        .text("--copyq", a.copyq)  // "none" leaves it out
        .text("--served", a.served)
        .number("--startup-only", a.startupOnly, 0)
        .number("--entries", a.entries, 0)
        .parse(argc, argv);
    return a;
}

// Start-ups whose calls are counted, with monitors on both buses.
constexpr int kCountedStarts = 5;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One started subject: its main process, how it is stopped, how long it took.
struct Launch {
    // On the heap so that its address survives the Launch being moved: copyq's stop function keeps
    // a plain pointer to it.
    std::unique_ptr<Child> child;
    // NaN means that the subject did not come up in time. The warm-up gives up on that; later
    // rounds leave the sample out.
    double startupMs = std::nan("");
    double firstListenerMs = std::nan("");  // the program's first event type, for the break-down
    std::optional<CallCount> calls;          // the program's calls until it was attached
    // Left empty by subjects that can simply be signalled; finish then falls back on stopTree.
    std::function<void()> stop;
};

// The name is more than a label: it is the key of the sample maps, the end of each row's name, and
// what main compares with "minimal_qt" and "vantorel" to choose the floor and the limits. Change
// it in all those places together.
struct Subject {
    std::string name;
    std::function<Launch()> launch;
};

// Ends `root` and whatever it started that is still there.
void stopTree(Child& root, std::vector<pid_t> tree) {
    // `tree` is what the caller saw earlier; what is there now is added to it without duplicates.
    // This has to come before root is stopped: once a parent has ended, its children are handed to
    // another process and can no longer be found from root's pid.
    for (pid_t p : processTree(root.pid()))
        if (std::find(tree.begin(), tree.end(), p) == tree.end()) tree.push_back(p);
    // A result of -1 means that root had not ended within the 10 seconds; it is then killed
    // outright, with 5 more seconds to go.
    if (root.stop(SIGTERM, std::chrono::seconds(10)) == -1) root.stop(SIGKILL, std::chrono::seconds(5));
    // Signal 0 sends nothing and just asks whether the process exists. Survivors get a SIGTERM and
    // are not waited for here; the pause in finish gives them a moment.
    for (pid_t p : tree)
        if (p != root.pid() && kill(p, 0) == 0) kill(p, SIGTERM);
}

}  // namespace

// Runs in phases: one uncounted warm-up of each subject, the timed start-ups, the counted
// start-ups under the bus monitors, the idle runs, then the rows. Exit status 1 means that the
// set-up or the warm-up failed. A target that is not met shows as NO in its row and leaves the
// status at 0.
int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    // Declared ahead of the children and the launches, so it is destroyed after them: their
    // settings and data folders lie inside.
    const ScratchDir dir("vantorel-footprint");
    const auto config = dir.path() / "config";
    // Written once, before the first launch. Later starts of the program find the same folder
    // through XDG_CONFIG_HOME, along with whatever earlier starts left there.
    writeProgramSettings(config, args.entries);

    // Both watchers exist before the first child starts, and the launch lambdas hold references to
    // them, so they must outlive `subjects`.
    XWatch x;
    RegistryWatch registry;
    // The start-ups are timed with nobody monitoring the buses: a monitor is
    // sent a copy of every message, which slows each round trip about
    // twofold. The calls are counted in start-ups of their own, afterwards.
    std::unique_ptr<BusMonitor> a11yMonitor, sessionMonitor;
    if (!x.ok() || !registry.ok()) {
        std::fprintf(stderr, "footprint: no X display or accessibility bus (%s)\n", registry.error().c_str());
        return 1;
    }
    Child served({args.sampleApp});
    if (!x.waitMapped(served.pid(), false, std::chrono::seconds(15))) {
        std::fprintf(stderr, "footprint: the sample application showed no window\n");
        return 1;
    }
    sleepMs(1000);  // its accessibility registration, which comes after the window

    std::vector<Subject> subjects;
    // Up means that its window is mapped. The clock starts after drain, so drain's own time is not
    // counted, and before the process is created, so that cost is. The end is the time stored with
    // the mapping, not the moment the wait returns.
    subjects.push_back({"minimal_qt", [&] {
                            Launch l;
                            x.drain();
                            const auto t0 = Clock::now();
                            l.child = std::make_unique<Child>(std::vector<std::string>{args.minimal});
                            if (auto m = x.waitMapped(l.child->pid(), false, std::chrono::seconds(20)))
                                l.startupMs = msBetween(t0, m->at);
                            return l;
                        }});
    // Up means that the program has registered for text changes, which takes it as far as the
    // search field; a window would say nothing about that. The lambda serves the timed, counted
    // and idle starts alike.
    subjects.push_back(
        {"vantorel", [&] {
             Launch l;
             const auto t0 = Clock::now();
             l.child = std::make_unique<Child>(std::vector<std::string>{args.program},
                                               std::vector<std::string>{"XDG_CONFIG_HOME=" + config.string()});
             if (auto at = registry.waitRegistered(l.child->pid(), "object:text-changed", t0, std::chrono::seconds(20))) {
                 l.startupMs = msBetween(t0, *at);
                 // The monitors are captured by reference and are null during the timed start-ups,
                 // so calls stays empty then. They are created and reset as a pair, which is why
                 // testing one is enough. The count covers the stretch from t0 to the registration
                 // that ended the start-up.
                 if (a11yMonitor) l.calls = countCalls(*a11yMonitor, *sessionMonitor, l.child->pid(), t0, *at);
             }
             // Asked second and with no waiting time: this registration came earlier or not at
             // all, so the registry watch has to remember what it saw since t0.
             if (auto first = registry.waitRegistered(l.child->pid(), "", t0, std::chrono::milliseconds(0)))
                 l.firstListenerMs = msBetween(t0, *first);
             return l;
         }});
    // copyq keeps its data under HOME and the XDG folders: throw-away ones,
    // made once, so that its first-run set-up happens in the warm-up.
    std::vector<std::string> copyqEnv;
    // With "none", or when no such file exists, copyq is no subject at all: it has no launches and
    // no rows.
    if (args.copyq != "none" && std::filesystem::exists(args.copyq)) {
        const auto home = dir.path() / "copyq";
        for (const char* d : {"home", "config", "data", "cache", "runtime"})
            std::filesystem::create_directories(home / d);
        // The XDG rules want the runtime folder open to its owner alone, and create_directories
        // leaves the mode to the umask.
        chmod((home / "runtime").c_str(), 0700);
        copyqEnv = {"HOME=" + (home / "home").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                    "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                    "XDG_RUNTIME_DIR=" + (home / "runtime").string()};
        // Up means that the server answers a client. The figure therefore includes the running
        // time of the client that got the answer.
        subjects.push_back({"copyq", [&] {
                                Launch l;
                                const auto t0 = Clock::now();
                                l.child = std::make_unique<Child>(std::vector<std::string>{args.copyq}, copyqEnv);
                                // A client started at once waits for the server and returns as soon as
                                // it is answered; one that gives up is followed by another.
                                while (msBetween(t0, Clock::now()) < 20000 && l.child->running()) {
                                    // The 20 seconds of the loop are checked between clients, not
                                    // during one: a client started at 19 s may itself wait 20 s
                                    // more, so a failing start can last until about 39 s.
                                    Child client({args.copyq, "eval", "1"}, copyqEnv);
                                    const int status = client.stop(0, std::chrono::seconds(20));
                                    // -1 stands for a client that did not end in time and must be
                                    // ruled out first, as the WIF macros would read it as a real
                                    // wait status.
                                    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                                        l.startupMs = msBetween(t0, *client.endedAt());
                                        break;
                                    }
                                }
                                Child* server = l.child.get();
                                // The environment and the path are copied into the function, the
                                // server is held by pointer: stop must be called while the Launch
                                // still owns its child.
                                l.stop = [server, this_env = copyqEnv, copyq = args.copyq] {
                                    // The tree is noted before the server is asked to leave;
                                    // afterwards, what it started could no longer be traced back
                                    // to it. The polite exit gets 10 seconds for the client and 5
                                    // for the server, then stopTree signals whatever is left of
                                    // the list.
                                    const auto tree = processTree(server->pid());
                                    Child quit({copyq, "exit"}, this_env);
                                    quit.stop(0, std::chrono::seconds(10));
                                    server->stop(0, std::chrono::seconds(5));
                                    stopTree(*server, tree);
                                };
                                return l;
                            }});
    }

    // Every launch goes through here, failed ones too; a subject left running would disturb the
    // figures of the next. The pause lets the desktop settle after the processes have gone.
    auto finish = [](Launch& l) {
        if (l.stop)
            l.stop();
        else
            stopTree(*l.child, processTree(l.child->pid()));
        sleepMs(300);
    };

    // Each once before counting: caches filled, first-run set-up done.
    for (auto& s : subjects) {
        // Nothing from this round is recorded. A subject that fails here ends the bench, whereas a
        // failure in a later round costs one sample.
        Launch l = s.launch();
        if (std::isnan(l.startupMs)) {
            std::fprintf(stderr, "footprint: %s did not come up\n", s.name.c_str());
            finish(l);
            return 1;
        }
        finish(l);
    }

    // All of these are keyed by subject name and hold one value per successful run, in the order
    // of the runs.
    std::map<std::string, std::vector<double>> idleScheduledMs, idleRuns;
    std::map<std::string, std::vector<double>> startup, firstListener, rss, pss, uss, idleCpu, startCpu;
    std::vector<CallCount> calls;
    // The order rotates, so that no subject always follows the same one.
    for (int rep = 0; rep < args.startupReps; ++rep)
        for (size_t i = 0; i < subjects.size(); ++i) {
            // With three subjects, round 0 runs 0 1 2, round 1 runs 1 2 0 and round 2 runs 2 0 1,
            // so the first place passes from one to the next.
            auto& s = subjects[(i + static_cast<size_t>(rep)) % subjects.size()];
            Launch l = s.launch();
            if (!std::isnan(l.startupMs)) startup[s.name].push_back(l.startupMs);
            if (!std::isnan(l.firstListenerMs)) firstListener[s.name].push_back(l.firstListenerMs);
            finish(l);
        }
    // From here on the program's launch finds the monitors and counts calls. They must not be
    // created before the timed rounds are over.
    a11yMonitor = std::make_unique<BusMonitor>("a11y");
    sessionMonitor = std::make_unique<BusMonitor>("");
    if (!a11yMonitor->ok() || !sessionMonitor->ok()) {
        std::fprintf(stderr, "footprint: cannot watch the buses (%s%s)\n", a11yMonitor->error().c_str(),
                     sessionMonitor->error().c_str());
        return 1;
    }
    for (auto& s : subjects) {
        if (s.name != "vantorel") continue;
        for (int rep = 0; rep < kCountedStarts; ++rep) {
            Launch l = s.launch();
            // The start-up time of these runs is dropped, since the monitors slow it. A start that
            // did not reach its registration has no calls and adds nothing.
            if (l.calls) calls.push_back(*l.calls);
            finish(l);
        }
    }
    // Gone before the idle runs, so that copies of the bus traffic cost nothing while memory and
    // CPU are read.
    a11yMonitor.reset();
    sessionMonitor.reset();
    for (int rep = 0; rep < (args.startupOnly ? 0 : args.idleReps); ++rep)
        for (size_t i = 0; i < subjects.size(); ++i) {
            auto& s = subjects[(i + static_cast<size_t>(rep)) % subjects.size()];
            Launch l = s.launch();
            // No memory or CPU is taken from a subject that did not come up, but it still has to
            // be stopped.
            if (std::isnan(l.startupMs)) {
                finish(l);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::seconds(args.settleS));
            // Listed once, after settling, and used for both readings: the differences are then
            // over the same processes. One that starts during the idle stretch is not in them.
            auto tree = processTree(l.child->pid());
            const Memory mem = memoryOf(tree);
            // CPU is read in two ways around the same sleep: in clock ticks, which the verdict
            // uses, and by the scheduler, which also tells how often a thread ran.
            const double before = cpuMsOf(tree);
            const Scheduled scheduledBefore = scheduledOf(tree);
            std::this_thread::sleep_for(std::chrono::seconds(args.idleS));
            const double after = cpuMsOf(tree);
            const Scheduled scheduledAfter = scheduledOf(tree);
            idleScheduledMs[s.name].push_back(scheduledAfter.cpuMs - scheduledBefore.cpuMs);
            idleRuns[s.name].push_back(static_cast<double>(scheduledAfter.runs - scheduledBefore.runs));
            rss[s.name].push_back(static_cast<double>(mem.rssKiB));
            pss[s.name].push_back(static_cast<double>(mem.pssKiB));
            uss[s.name].push_back(static_cast<double>(mem.privateKiB));
            idleCpu[s.name].push_back(after - before);
            // The reading at the start of the idle stretch covers the start-up and the settling
            // time together.
            startCpu[s.name].push_back(before);
            finish(l);
        }

    // Joins the samples in the order they were taken, with spaces: 12 and 13.5 at one decimal
    // become "12.0 13.5".
    auto raw = [](const std::vector<double>& v, int decimals) {
        std::string out;
        for (double d : v) out += (out.empty() ? "" : " ") + fixed(d, decimals);
        return out;
    };
    const std::string base = "minimal_qt";
    // Prints one row per subject against the median of minimal_qt, then its samples as a note.
    // Just the program is held to `limit`, a factor of that floor: at 1.3 and a floor of 100 ms,
    // 125 ms gives 1.25 and yes, 131 ms gives 1.31 and NO. A limit of NaN makes the row a plain
    // report.
    auto ratioRow = [&](const std::string& figure, std::map<std::string, std::vector<double>>& values, double limit,
                        int decimals) {
        // The medians are taken separately and then divided; runs are not paired. Indexing a map
        // adds an empty entry for a missing name, hence the reference that is not const.
        const double floor = median(values[base]);
        for (const auto& s : subjects) {
            const double v = median(values[s.name]);
            const std::string name = "footprint." + figure + "." + s.name;
            if (s.name == base) {
                printResult(name, fixed(v, decimals), "-", "-", "(floor)", "-");
            } else if (s.name == "vantorel" && !std::isnan(limit)) {
                printResult(name, fixed(v, decimals), fixed(floor, decimals), fixed(v / floor, 2),
                            "<=" + fixed(limit, 2) + "x_floor", v <= limit * floor ? "yes" : "NO");
            } else {
                printResult(name, fixed(v, decimals), fixed(floor, decimals), fixed(v / floor, 2),
                            s.name == "vantorel" ? "(reported)" : "(reference)", "-");
            }
            printNote(name + ": " + raw(values[s.name], decimals));
        }
    };
    // The defaults give plain "startup_ms". Serving "gtk" with 100 entries gives
    // "startup_ms_gtk_100_entries", so runs with different settings do not share a row name.
    std::string startupFigure = args.served == "qt" ? "startup_ms" : "startup_ms_" + args.served;
    if (args.entries != 10) startupFigure += "_" + std::to_string(args.entries) + "_entries";
    ratioRow(startupFigure, startup, 1.3, 1);
    if (!firstListener["vantorel"].empty())
        printNote("footprint." + startupFigure + ".vantorel: its first event listener (the launch of applications) after " +
                  fixed(median(firstListener["vantorel"]), 1) + " ms (median), then the field's after " +
                  fixed(median(startup["vantorel"]), 1));
    if (!calls.empty()) {
        // The path the program walks: application, window, tool bar, group, field.
        constexpr int kPathLevels = 5;
        // Median over the counted starts of whatever `pick` takes from each; push_back turns the
        // integer counts into doubles.
        auto med = [&](auto pick) {
            std::vector<double> v;
            for (const auto& c : calls) v.push_back(pick(c));
            return median(v);
        };
        const double waits = med([](const CallCount& c) { return c.waits; });
        const std::string suffix = args.served == "qt" ? "" : "_" + args.served;
        printResult("footprint.attach_calls" + suffix + ".vantorel", fixed(med([](const CallCount& c) { return c.total(); }), 0),
                    "-", "-", "(reported)", "-");
        // Zero prints no path row. Otherwise the median is set against the 5 levels: 5 waits give
        // 1.00 and yes, 6 give 1.20 and NO.
        const double pathWaits = med([](const CallCount& c) { return c.pathWaits; });
        printResult("footprint.attach_waits" + suffix + ".vantorel", fixed(waits, 0), "-", "-", "(reported)", "-");
        // The walk goes over a connection of the application's own where the
        // toolkit offers one (GTK): no monitor sees it.
        if (pathWaits > 0)
            printResult("footprint.attach_path_waits" + suffix + ".vantorel", fixed(pathWaits, 0),
                        std::to_string(kPathLevels), fixed(pathWaits / kPathLevels, 2), "<=1_per_level",
                        pathWaits <= kPathLevels ? "yes" : "NO");
        printNote("footprint.attach_calls" + suffix + ".vantorel: median to the served application " +
                  fixed(med([](const CallCount& c) { return c.toApplications; }), 0) + ", to the registry " +
                  fixed(med([](const CallCount& c) { return c.toRegistry; }), 0) + ", to the bus daemons " +
                  fixed(med([](const CallCount& c) { return c.toBusDaemon; }), 0) + ", other session-bus calls " +
                  fixed(med([](const CallCount& c) { return c.toSession; }), 0) + " (and " +
                  fixed(med([](const CallCount& c) { return c.unwaited; }), 0) +
                  " match rules sent without waiting); waits (stretches with a call out and no answer) " + fixed(waits, 0) +
                  ", of which from the first look at the application's children on " + fixed(pathWaits, 0) +
                  ", against " + std::to_string(kPathLevels) + " levels of the path");
        std::string order;
        // The order is that of the last start alone; a median has no order to show.
        for (const auto& c : calls.back().calls) order += (order.empty() ? "" : ", ") + c;
        printNote("footprint.attach_calls" + suffix + ".vantorel: the last start's calls in order: " + order);
    }
    // The idle rounds were skipped, so the maps behind the rows below are empty.
    if (args.startupOnly) {
        served.stop(SIGTERM);
        return 0;
    }
    ratioRow("rss_kib", rss, 1.25, 0);
    ratioRow("pss_kib", pss, 1.25, 0);
    // Pss moves with whatever else on the machine maps the same libraries;
    // the private part does not, so it is there to read Pss by.
    ratioRow("uss_kib", uss, std::nan(""), 0);

    // Idle CPU comes in clock ticks; beyond the floor by at most one tick is
    // the same within what can be measured.
    const double tick = cpuTickMs();
    const double floorCpu = median(idleCpu[base]);
    for (const auto& s : subjects) {
        const double v = median(idleCpu[s.name]);
        const std::string name = "footprint.idle_cpu_ms_" + std::to_string(args.idleS) + "s." + s.name;
        // A negative difference brings its own sign, so the plus is added from zero up: 30 against
        // 20 gives "+10_ms", 10 against 20 gives "-10_ms".
        const std::string beyond = (v - floorCpu >= 0 ? "+" : "") + fixed(v - floorCpu, 0) + "_ms";
        if (s.name == base)
            printResult(name, fixed(v, 0), "-", "-", "(floor)", "-");
        else if (s.name == "vantorel")
            printResult(name, fixed(v, 0), fixed(floorCpu, 0), beyond,
                        "+0_ms_within_1_tick_(" + fixed(tick, 0) + "_ms)", v - floorCpu <= tick ? "yes" : "NO");
        else
            printResult(name, fixed(v, 0), fixed(floorCpu, 0), beyond, "(reference)", "-");
        printNote(name + ": " + raw(idleCpu[s.name], 0) +
                  " (CPU used until the idle began: " + raw(startCpu[s.name], 0) + "); by the scheduler's count " +
                  raw(idleScheduledMs[s.name], 3) + " ms in " + raw(idleRuns[s.name], 0) + " runs of a thread");
    }
    printNote("footprint: start-up median of " + std::to_string(args.startupReps) + ", memory and idle CPU median of " +
              std::to_string(args.idleReps) + " (memory read " + std::to_string(args.settleS) +
              " s after start-up; idle " + std::to_string(args.idleS) +
              " s); a subject's figures sum its process tree");

    // Stopped last, as it had to be there through all the runs above.
    served.stop(SIGTERM);
    return 0;
}
