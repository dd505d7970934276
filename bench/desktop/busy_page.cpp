// The served sample typed into while Chromium, not served, loads a page of
// 100,000 list items in another window (a local page this writes; it builds
// its list anew every few seconds, so that the browser stays busy through the
// run; the list fills anew every --refill-s seconds). Per repetition: a search committed (the time from Return to the
// history file written, less the program's own write delay) and the trigger
// typed (the time to the menu mapped on the X server). Meanwhile a thread
// asks the program's own accessibility root for its role every 5 ms: Qt
// answers it from the program's main thread, so each answer's delay beyond
// the plain round trip is that loop's lateness. With --compare, another build
// of the program (the one before a change) the same way, in the same run.
// Run by hand inside a headless desktop (scripts/headless-desktop run --
// vantorel_busy_page_bench ...); bench/run-desktop leaves it out, as the
// browser takes minutes and gigabytes over it.
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_bench_support.h"
#include "testing_support/accessibility_bus.h"

namespace {

using namespace vantorel::bench;

struct Args {
    int reps = 20;
    int items = 100000;
    int refillS = 15;
    std::string program = VANTOREL_PROGRAM;
    std::string compare;
    std::string sampleApp = VANTOREL_SAMPLE_APP;
    std::string browser = "/usr/bin/chromium";
};

Args parse(int argc, char** argv) {
    Args a;
    Options("busy_page",
            "vantorel_busy_page_bench [--reps N] [--items N] [--refill-s N] [--program PATH] [--compare PATH] [--sample-app PATH] "
            "[--browser PATH]")
        .number("--reps", a.reps, 1)
        .number("--items", a.items, 1)
        .number("--refill-s", a.refillS, 1)
        .text("--program", a.program)
        .text("--compare", a.compare)
        .text("--sample-app", a.sampleApp)
        .text("--browser", a.browser)
        .parse(argc, argv);
    return a;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// The list starts empty, so that the page's tree can be read at once; it is
// filled some seconds later and filled anew every `refillS` seconds.
void writePage(const std::filesystem::path& file, int items, int refillS) {
    std::ofstream out(file, std::ios::trunc);
    out << "<!DOCTYPE html><html><head><title>Busy page</title></head><body>\n"
           "<input type=\"search\" placeholder=\"Search\" aria-label=\"Search\">\n<ul id=\"list\"></ul>\n"
           "<script>\nfunction fill() {\n  const list = document.getElementById('list');\n"
           "  const f = document.createDocumentFragment();\n"
           "  const stamp = Date.now();\n"
           "  for (let i = 0; i < "
        << items
        << "; ++i) { const li = document.createElement('li'); li.textContent = 'item ' + i + ' ' + stamp; "
           "f.appendChild(li); }\n"
           "  list.replaceChildren(f);\n}\nsetTimeout(fill, 4000);\nsetInterval(fill, "
        << refillS * 1000 << ");\n</script></body></html>\n";
}

// The connections `pid` holds on the bus.
std::vector<std::string> namesOf(GDBusConnection* bus, pid_t pid) {
    std::vector<std::string> out;
    GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
    if (!names) return out;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':') continue;
        GVariant* owner = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, nullptr);
        if (!owner) continue;
        guint32 p = 0;
        g_variant_get(owner, "(u)", &p);
        g_variant_unref(owner);
        if (static_cast<pid_t>(p) == pid) out.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return out;
}

// The connection of `pid` whose accessibility root answers: the program's
// own Qt bridge. Empty when none does.
std::string rootAnsweredBy(GDBusConnection* bus, pid_t pid) {
    for (const std::string& name : namesOf(bus, pid)) {
        GVariant* role = g_dbus_connection_call_sync(bus, name.c_str(), "/org/a11y/atspi/accessible/root",
                                                     "org.a11y.atspi.Accessible", "GetRole", nullptr,
                                                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                                                     nullptr);
        if (!role) continue;
        g_variant_unref(role);
        return name;
    }
    return "";
}

// Reads the browser's tree down to the page's list, as any assistive client
// that looks at the page does: the toolkit makes its objects then, and from
// then on tells of every change to them (the list's 100,000 children, at
// each fill). The objects read, 0 when the browser has no tree on the bus.
int readTreeOf(GDBusConnection* bus, pid_t browser) {
    int read = 0;
    for (const std::string& name : namesOf(bus, browser)) {
        std::vector<std::string> level{"/org/a11y/atspi/accessible/root"};
        for (int depth = 0; depth < 20 && !level.empty(); ++depth) {
            std::vector<std::string> next;
            for (const std::string& path : level) {
                GVariant* children = g_dbus_connection_call_sync(
                    bus, name.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                    G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
                if (!children) continue;
                GVariantIter* iter = nullptr;
                const gchar* owner = nullptr;
                const gchar* child = nullptr;
                g_variant_get(children, "(a(so))", &iter);
                std::vector<std::string> found;
                while (g_variant_iter_next(iter, "(&s&o)", &owner, &child)) found.emplace_back(child);
                g_variant_iter_free(iter);
                g_variant_unref(children);
                read += static_cast<int>(found.size());
                // A long list is read, not walked.
                if (found.size() <= 50) next.insert(next.end(), found.begin(), found.end());
            }
            level = std::move(next);
        }
    }
    return read;
}

// Asks `name`'s root for its role every 5 ms and keeps how long each answer took.
class LoopProbe {
public:
    LoopProbe(GDBusConnection* bus, std::string name) : bus_(bus), name_(std::move(name)) {
        thread_ = std::thread([this] { run(); });
    }
    ~LoopProbe() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<double> answers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

private:
    void run() {
        auto next = Clock::now();
        while (running_) {
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
            const auto start = Clock::now();
            GVariant* role = g_dbus_connection_call_sync(bus_, name_.c_str(), "/org/a11y/atspi/accessible/root",
                                                         "org.a11y.atspi.Accessible", "GetRole", nullptr,
                                                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
                                                         nullptr);
            const double ms = msBetween(start, Clock::now());
            if (role) g_variant_unref(role);
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.push_back(role ? ms : 30000.0);
            // A late answer pushes the next probe on, as a timer of the loop is pushed.
            if (Clock::now() > next) next = Clock::now();
        }
    }

    GDBusConnection* bus_;
    std::string name_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::vector<double> answers_;
    std::thread thread_;
};

bool fileHolds(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(text) != std::string::npos;
}

struct Figures {
    std::vector<double> commits, menus, loop;
    int missedCommits = 0, missedMenus = 0;
};

// The program's history write waits this long after a recording.
constexpr double kHistoryWriteDelayMs = 1000;

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    const ScratchDir dir("vantorel-busy-page");
    const auto config = dir.path() / "config";
    const auto page = dir.path() / "page.html";
    writePage(page, args.items, args.refillS);

    XWatch x;
    RegistryWatch registry;
    GDBusConnection* bus = vantorel::testing::accessibilityBus();
    if (!x.ok() || !registry.ok() || !bus) {
        std::fprintf(stderr, "busy_page: no X display or accessibility bus (%s)\n", registry.error().c_str());
        return 1;
    }
    Child served({args.sampleApp});
    const auto window = x.waitMapped(served.pid(), false, std::chrono::seconds(15));
    if (!window) {
        std::fprintf(stderr, "busy_page: the sample application showed no window\n");
        return 1;
    }
    sleepMs(1000);

    std::vector<std::string> programs = {args.program};
    if (!args.compare.empty()) programs.push_back(args.compare);
    std::vector<Figures> results;
    for (const std::string& path : programs) {
        Figures f;
        writeProgramSettings(config, 30);
        const auto since = Clock::now();
        Child program({path}, {"XDG_CONFIG_HOME=" + config.string()});
        if (!registry.waitRegistered(program.pid(), "object:text-changed", since, std::chrono::seconds(20))) {
            std::fprintf(stderr, "busy_page: the program did not attach to the sample application\n");
            return 1;
        }
        std::string root;
        for (int tries = 0; root.empty() && tries < 20; ++tries) {
            root = rootAnsweredBy(bus, program.pid());
            if (root.empty()) sleepMs(500);
        }
        if (root.empty()) {
            std::fprintf(stderr, "busy_page: the program's own accessibility root does not answer\n");
            return 1;
        }
        const auto home = dir.path() / ("browser-" + std::to_string(results.size()));
        std::filesystem::create_directories(home / "cache");
        Child browser({args.browser, "--force-renderer-accessibility", "--user-data-dir=" + (home / "profile").string(),
                       "--no-first-run", "--no-default-browser-check", "--no-sandbox", "--password-store=basic",
                       "file://" + page.string()},
                      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                       "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_DATA_HOME=" + (home / "data").string()});
        if (!x.waitMapped(browser.pid(), false, std::chrono::seconds(30))) {
            std::fprintf(stderr, "busy_page: the browser showed no window\n");
            return 1;
        }
        sleepMs(2000);  // the page loads and its tree reaches the bus
        // The page's tree (the box and the empty list) comes a moment after its window.
        int objects = 0;
        for (const auto until = Clock::now() + std::chrono::seconds(20); objects < 10 && Clock::now() < until;
             sleepMs(500))
            objects = readTreeOf(bus, browser.pid());

        LoopProbe probe(bus, root);
        const auto settings = config / "vantorel" / "com.vantorel.Vantorel.plist";
        for (int rep = 0; rep < args.reps; ++rep) {
            x.focus(window->window);
            sleepMs(100);
            const std::string text = "busy" + std::to_string(rep) + "q";
            x.key("a", true);
            for (char c : text) x.key(std::string(1, c));
            x.key("Return");
            const auto t0 = Clock::now();
            std::optional<Clock::time_point> written;
            while (Clock::now() - t0 < std::chrono::seconds(10)) {
                if (fileHolds(settings, "<string>" + text + "</string>")) {
                    written = Clock::now();
                    break;
                }
                sleepMs(2);
            }
            if (written)
                f.commits.push_back(std::max(0.0, msBetween(t0, *written) - kHistoryWriteDelayMs));
            else
                ++f.missedCommits;

            x.drain();
            x.queueKey("question");
            const auto t1 = Clock::now();
            x.flush();
            const auto menu = x.waitMapped(program.pid(), true, std::chrono::seconds(5));
            if (!menu) {
                ++f.missedMenus;
                x.key("Escape");
                sleepMs(300);
                continue;
            }
            f.menus.push_back(msBetween(t1, menu->at));
            sleepMs(50);
            x.key("Escape");
            x.waitUnmapped(menu->window, std::chrono::seconds(3));
            sleepMs(150);
        }
        probe.stop();
        f.loop = probe.answers();
        const Memory memory = memoryOf({program.pid()});
        browser.stop(SIGTERM);
        program.stop(SIGTERM);
        sleepMs(500);

        const bool compared = &path != &programs.front();
        std::string raw;
        for (double v : f.commits) raw += " " + fixed(v, 0);
        std::string rawMenus;
        for (double v : f.menus) rawMenus += " " + fixed(v, 1);
        printNote(std::string(compared ? "compared (" + path + ") " : "") + "busy_page, " +
                  std::to_string(args.items) + " items: commits recorded after, ms:" + raw + " (missed " +
                  std::to_string(f.missedCommits) + "); menus, ms:" + rawMenus + " (missed " +
                  std::to_string(f.missedMenus) + "); loop probes " + std::to_string(f.loop.size()) +
                  ", median " + fixed(percentile(f.loop, 0.5), 2) + " ms; browser objects read " +
                  std::to_string(objects) + "; the program's resident memory at the end " +
                  std::to_string(memory.rssKiB / 1024) + " MiB");
        results.push_back(std::move(f));
    }

    auto report = [&](const Figures& f, const std::string& suffix, bool judged) {
        const double commitMax = f.commits.empty() ? -1 : *std::max_element(f.commits.begin(), f.commits.end());
        const double menu95 = percentile(f.menus, 0.95);
        const double loopMax = f.loop.empty() ? -1 : *std::max_element(f.loop.begin(), f.loop.end());
        const double loop99 = percentile(f.loop, 0.99);
        const bool commitsMet = f.missedCommits == 0 && commitMax >= 0 && commitMax < 1000;
        const bool menusMet = f.missedMenus == 0 && menu95 >= 0 && menu95 < 100;
        printResult("busy_page.commit_max" + suffix + ".ms", fixed(commitMax, 0), "-", "-",
                    judged ? "<1000_ms" : "(reported)", judged ? (commitsMet ? "yes" : "NO") : "-");
        printResult("busy_page.menu_p95" + suffix + ".ms", fixed(menu95, 1), fixed(percentile(f.menus, 0.5), 1),
                    "-", judged ? "<100_ms" : "(reported)", judged ? (menusMet ? "yes" : "NO") : "-");
        printResult("busy_page.loop_max" + suffix + ".ms", fixed(loopMax, 1), fixed(percentile(f.loop, 0.5), 2),
                    "-", judged ? "<20_ms" : "(reported)", judged ? (loopMax < 20 ? "yes" : "NO") : "-");
        printResult("busy_page.loop_p99" + suffix + ".ms", fixed(loop99, 1), fixed(percentile(f.loop, 0.5), 2), "-",
                    judged ? "<20_ms" : "(reported)", judged ? (loop99 < 20 ? "yes" : "NO") : "-");
    };
    report(results[0], "", true);
    if (results.size() > 1) report(results[1], ".compared", false);
    served.stop(SIGTERM);
    g_object_unref(bus);
    return 0;
}
