// From the trigger keystroke to the program's menu placed under the field on
// a headless sway, KWin or a nested GNOME Shell (bench/run-desktop): the
// real program and the sample application as native Wayland clients, a
// history of 30 entries. On sway the key goes out through wtype; T0 is when
// wtype has ended, at most one round trip with sway after the key went out.
// On KWin and GNOME Shell, nested in the X server, it goes out through
// xdotool there; T0 when xdotool has ended (the served application has the
// key a few milliseconds before: xdotool takes about 10 ms to run). The menu
// counts as shown at the first of the compositor's answers that has the menu
// window where it finally stays. sway's tree is read every half millisecond
// over its IPC socket, our GNOME Shell extension over D-Bus; KWin answers a
// script a few milliseconds after it is loaded, and that round trip bounds
// how finely KWin's figure is taken. sway draws the menu in the frame after
// its answer; the nested GNOME Shell answers between its frames, each of
// which keeps its main loop busy for 6 to 20 ms (the copy of the frame to
// the X server it is nested in), so there the answer comes after the frame
// that drew the menu: on GNOME the menu drawn in full is timed as well.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

// GNOME Shell only, nested in our X server: a row of pixels across the
// middle of the menu, read off that server every millisecond without asking
// the Shell anything. The menu counts as drawn when the row is the one it
// has once fully shown (taken after the warm-up), which also waits out any
// effect the Shell opens windows with.
class DrawnWatch {
public:
    DrawnWatch() : display_(XOpenDisplay(nullptr)) {}
    ~DrawnWatch() {
        stop();
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    std::vector<unsigned long> row(const vantorel::Rect& menu) {
        std::vector<unsigned long> pixels;
        const int x = int(menu.origin.x) + 4, y = int(menu.origin.y + menu.size.height / 2);
        const int width = std::max(1, int(menu.size.width) - 8);
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, 1, AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int i = 0; i < width; ++i) pixels.push_back(XGetPixel(image, i, 0));
        XDestroyImage(image);
        return pixels;
    }

    // Watches for `drawn` from now on, in a thread of its own.
    void start(const vantorel::Rect& menu, std::vector<unsigned long> drawn) {
        stop();
        seen_ = false;
        running_ = true;
        thread_ = std::thread([this, menu, drawn = std::move(drawn)] {
            while (running_) {
                const auto now = Clock::now();
                if (row(menu) == drawn) {
                    at_ = now;
                    seen_ = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    std::optional<Clock::time_point> stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        return seen_ ? std::optional<Clock::time_point>(at_) : std::nullopt;
    }

private:
    Display* display_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool seen_ = false;
    Clock::time_point at_;
};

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
    std::vector<double> latencies, warm, drawnLatencies;
    int missed = 0, notDrawn = 0;
    std::optional<DrawnWatch> drawnWatch;
    if (onGnome) drawnWatch.emplace();
    std::optional<vantorel::Rect> menuRect;
    std::vector<unsigned long> drawnRow;
    for (int rep = -args.warmup; rep < args.reps; ++rep) {
        // A committed search, all of it selected; it also re-arms the trigger.
        type({"-M", "ctrl", "-k", "a", "-m", "ctrl"});
        type({"x"});
        type({"-k", "Return"});
        sleepMs(200);
        const bool watching = drawnWatch && drawnWatch->ok() && rep >= 0 && !drawnRow.empty();
        if (watching) drawnWatch->start(*menuRect, drawnRow);
        if (!type({"?"})) return 1;
        const auto t0 = Clock::now();
        const auto shown = placedAt(*compositor, program.pid());
        if (!shown) {
            ++missed;
        } else {
            (rep < 0 ? warm : latencies).push_back(msBetween(t0, *shown));
        }
        if (watching) {
            const auto drawn = drawnWatch->stop();
            if (drawn)
                drawnLatencies.push_back(msBetween(t0, *drawn));
            else
                ++notDrawn;
        } else if (drawnWatch && drawnWatch->ok() && rep == -1 && shown) {
            // The menu as it stays, from the last warm-up.
            if (const auto w = compositor->windowOf(program.pid())) {
                menuRect = w->clientArea;
                drawnRow = drawnWatch->row(*menuRect);
            }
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
    if (drawnWatch) {
        std::string drawnRaw;
        for (double v : drawnLatencies) drawnRaw += " " + fixed(v, 1);
        printNote("wayland_menu on gnome, drawn in full (its middle row of pixels as it stays, read off the X server): " +
                  std::to_string(drawnLatencies.size()) + " repetitions, ms:" + drawnRaw + "; not seen " +
                  std::to_string(notDrawn));
        const double d = drawnLatencies.empty() ? -1 : median(drawnLatencies);
        printResult("wayland_menu_gnome_drawn.ms", fixed(d, 1), "-", "-", "<50_ms", d >= 0 && d < 50 ? "yes" : "NO");
    }
    program.stop(SIGTERM);
    served.stop(SIGTERM);
    return missed == 0 ? 0 : 1;
}
