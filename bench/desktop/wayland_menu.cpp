// From the trigger keystroke to the program's menu placed under the field on
// a headless sway, KWin or a nested GNOME Shell (bench/run-desktop): the
// real program and the sample application as native Wayland clients, a
// history of 30 entries. On sway the key goes out through wtype; T0 is when
// wtype has ended, at most one round trip with sway after the key went out.
// On KWin and GNOME Shell, nested in the X server, it goes out through
// xdotool there; T0 when xdotool has ended. The menu counts as shown at the
// first of the compositor's answers that has the menu window where it
// finally stays: it is drawn in the frame after that. sway's tree is read
// every half millisecond over its IPC socket, our GNOME Shell extension
// over D-Bus; KWin answers a script a few milliseconds after it is loaded,
// and that round trip bounds how finely KWin's figure is taken.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_bench_support.h"
#include "wayland/window_locator.h"

namespace {

using namespace vantorel::bench;
namespace wayland = vantorel::linux_desktop::wayland;

struct Args {
    int reps = 20;
    int warmup = 2;
    std::string program = VANTOREL_PROGRAM;
    std::string sampleApp = VANTOREL_SAMPLE_APP;
};

Args parse(int argc, char** argv) {
    Args a;
    Options("wayland_menu", "vantorel_wayland_menu_bench [--reps N] [--warmup N] [--program PATH] [--sample-app PATH]")
        .number("--reps", a.reps, 1)
        .number("--warmup", a.warmup, 0)
        .text("--program", a.program)
        .text("--sample-app", a.sampleApp)
        .parse(argc, argv);
    return a;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool run(const std::vector<std::string>& argv) {
    Child tool(argv);
    const int status = tool.stop(0, std::chrono::seconds(10));
    return status == 0;
}

// KWin and GNOME Shell run nested in the X server, which types into them.
bool nestedInX = false;

// Keys as wtype takes them: text, or "-k" and a key name; Ctrl+A alone as
// "-M ctrl -k a -m ctrl".
bool type(const std::vector<std::string>& args) {
    if (!nestedInX) {
        std::vector<std::string> argv{"/usr/bin/wtype", "-s", "300"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    if (args.size() == 5 && args[0] == "-M") return run({"/usr/bin/xdotool", "key", "ctrl+" + args[2]});
    if (args.size() == 2 && args[0] == "-k") return run({"/usr/bin/xdotool", "key", args[1]});
    std::vector<std::string> argv{"/usr/bin/xdotool", "type", "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

struct Seen {
    Clock::time_point at;
    vantorel::Rect rect;
};

bool same(const vantorel::Rect& a, const vantorel::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// The time the program's window first stood where it then stayed for 150 ms.
std::optional<Clock::time_point> placedAt(wayland::WindowLocator& compositor, pid_t program) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    std::optional<Seen> settled;
    while (Clock::now() < deadline) {
        const auto w = compositor.windowOf(program);
        const auto now = Clock::now();
        if (w && (!settled || !same(settled->rect, w->clientArea))) settled = Seen{now, w->clientArea};
        if (settled && now - settled->at > std::chrono::milliseconds(150)) return settled->at;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    const char* socket = std::getenv("SWAYSOCK");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool onKWin = !socket && desktop && std::string(desktop) == "KDE";
    const bool onGnome = !socket && desktop && std::string(desktop) == "GNOME";
    nestedInX = onKWin || onGnome;
    std::unique_ptr<wayland::WindowLocator> compositor = socket    ? wayland::makeSwayLocator(socket)
                                                         : onKWin  ? wayland::makeKWinLocator()
                                                         : onGnome ? wayland::makeGnomeLocator()
                                                                   : nullptr;
    if (!compositor) {
        std::fprintf(stderr, "wayland_menu: not under sway, KWin or GNOME Shell with our extension "
                             "(headless-desktop run --wayland sway|kwin|gnome)\n");
        return 1;
    }
    const std::string where = onKWin ? "kwin" : onGnome ? "gnome" : "sway";
    const ScratchDir dir("vantorel-wayland-menu");
    const auto config = dir.path() / "config";
    RegistryWatch registry;
    if (!registry.ok()) {
        std::fprintf(stderr, "wayland_menu: no accessibility bus (%s)\n", registry.error().c_str());
        return 1;
    }
    Child served({args.sampleApp});
    writeProgramSettings(config, 30);
    const auto since = Clock::now();
    Child program({args.program}, {"XDG_CONFIG_HOME=" + config.string()});
    if (!registry.waitRegistered(program.pid(), "object:text-changed", since, std::chrono::seconds(20))) {
        std::fprintf(stderr, "wayland_menu: the program did not attach to the sample application\n");
        return 1;
    }
    sleepMs(300);
    std::vector<double> latencies, warm;
    int missed = 0;
    for (int rep = -args.warmup; rep < args.reps; ++rep) {
        // A committed search, all of it selected; it also re-arms the trigger.
        type({"-M", "ctrl", "-k", "a", "-m", "ctrl"});
        type({"x"});
        type({"-k", "Return"});
        sleepMs(200);
        if (!type({"?"})) return 1;
        const auto t0 = Clock::now();
        const auto shown = placedAt(*compositor, program.pid());
        if (!shown) {
            ++missed;
        } else {
            (rep < 0 ? warm : latencies).push_back(msBetween(t0, *shown));
        }
        type({"-k", "Escape"});
        sleepMs(300);
    }
    std::string raw, first;
    for (double v : latencies) raw += " " + fixed(v, 1);
    for (double v : warm) first += " " + fixed(v, 1);
    printNote("wayland_menu on " + where + ", 30 entries: " + std::to_string(latencies.size()) +
              " repetitions, ms:" + raw + "; warm-up (not counted):" + first + "; misses " + std::to_string(missed) +
              " (the menu's wait for its place, 150 ms of stillness, is not counted)");
    const double m = latencies.empty() ? -1 : median(latencies);
    printResult("wayland_menu_" + where + ".ms", fixed(m, 1), "-", "-", "<50_ms", m >= 0 && m < 50 ? "yes" : "NO");
    program.stop(SIGTERM);
    served.stop(SIGTERM);
    return missed == 0 ? 0 : 1;
}
