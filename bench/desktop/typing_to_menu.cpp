// From the trigger keystroke to the program's menu on the screen: the real
// program and the sample application inside a headless desktop
// (bench/run-desktop), with a history of 30 entries and then of 1,000, the
// first the floor of the second. The key goes out through XTEST on our own X
// connection at T0; the menu counts as shown when the X server reports it
// mapped (MapNotify on the root window, read off a connection that does
// nothing else). With --compare, another build of the program (the one before
// a change) is measured the same way after each, in the same run.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop_bench_support.h"

namespace {

using namespace vantorel::bench;

struct Args {
    int reps = 20;
    int warmup = 2;
    std::string program = VANTOREL_PROGRAM;
    std::string compare;
    std::string sampleApp = VANTOREL_SAMPLE_APP;
};

Args parse(int argc, char** argv) {
    Args a;
    Options("typing_to_menu",
            "vantorel_typing_to_menu_bench [--reps N] [--warmup N] [--program PATH] [--compare PATH] "
            "[--sample-app PATH]")
        .number("--reps", a.reps, 1)
        .number("--warmup", a.warmup, 0)
        .text("--program", a.program)
        .text("--compare", a.compare)
        .text("--sample-app", a.sampleApp)
        .parse(argc, argv);
    return a;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    const ScratchDir dir("vantorel-typing");
    const auto config = dir.path() / "config";

    XWatch x;
    RegistryWatch registry;
    if (!x.ok() || !registry.ok()) {
        std::fprintf(stderr, "typing_to_menu: no X display or accessibility bus (%s)\n", registry.error().c_str());
        return 1;
    }

    Child served({args.sampleApp});
    const auto window = x.waitMapped(served.pid(), false, std::chrono::seconds(15));
    if (!window) {
        std::fprintf(stderr, "typing_to_menu: the sample application showed no window\n");
        return 1;
    }
    sleepMs(1000);  // its accessibility registration, which comes after the window

    std::vector<double> medians, compared;
    int missed = 0;
    std::vector<std::string> programs = {args.program};
    if (!args.compare.empty()) programs.push_back(args.compare);
    for (const int entries : {30, 1000}) {
        for (const std::string& path : programs) {
            const bool isCompared = &path != &programs.front();
            writeProgramSettings(config, entries);
            const auto since = Clock::now();
            Child program({path}, {"XDG_CONFIG_HOME=" + config.string()});
            if (!registry.waitRegistered(program.pid(), "object:text-changed", since, std::chrono::seconds(20))) {
                std::fprintf(stderr, "typing_to_menu: the program did not attach to the sample application\n");
                return 1;
            }
            sleepMs(300);

            std::vector<double> latencies;
            std::vector<double> warm;
            for (int rep = -args.warmup; rep < args.reps; ++rep) {
                x.focus(window->window);
                // A committed search, all of it selected, as after any search; the
                // change also re-arms the trigger after the last menu.
                x.key("a", true);
                x.key("x");
                x.key("Return");
                sleepMs(200);
                x.drain();
                x.queueKey("question");
                const auto t0 = Clock::now();
                x.flush();
                const auto menu = x.waitMapped(program.pid(), true, std::chrono::seconds(3));
                if (!menu) {
                    ++missed;
                    x.key("Escape");
                    sleepMs(300);
                    continue;
                }
                const double ms = msBetween(t0, menu->at);
                (rep < 0 ? warm : latencies).push_back(ms);
                sleepMs(50);
                x.key("Escape");
                if (!x.waitUnmapped(menu->window, std::chrono::seconds(3))) ++missed;
                sleepMs(150);
            }

            const double m = median(latencies);
            auto& into = isCompared ? compared : medians;
            into.push_back(latencies.empty() ? -1 : m);
            std::string raw;
            for (double v : latencies) raw += " " + fixed(v, 1);
            std::string first;
            for (double v : warm) first += " " + fixed(v, 1);
            printNote(std::string(isCompared ? "compared (" + path + ") " : "") + "typing_to_menu with " +
                      std::to_string(entries) + " entries: " + std::to_string(latencies.size()) + " repetitions, ms:" +
                      raw + "; warm-up (not counted):" + first + "; misses " + std::to_string(missed));
            program.stop(SIGTERM);
        }
    }

    const double small = medians[0], large = medians[1];
    printResult("typing_to_menu.ms", fixed(small, 1), "-", "-", "<50_ms", small >= 0 && small < 50 ? "yes" : "NO");
    printResult("typing_to_menu_1000.ms", fixed(large, 1), fixed(small, 1), small > 0 ? fixed(large / small, 2) : "-",
                "<10_ms", large >= 0 && large < 10 ? "yes" : "NO");
    if (compared.size() == 2) {
        printResult("typing_to_menu.compared.ms", fixed(compared[0], 1), "-", "-", "(reported)", "-");
        printResult("typing_to_menu_1000.compared.ms", fixed(compared[1], 1), fixed(compared[0], 1),
                    compared[0] > 0 ? fixed(compared[1] / compared[0], 2) : "-", "(reported)", "-");
    }
    served.stop(SIGTERM);
    return missed == 0 ? 0 : 1;
}
