// What typing in an application the program does not serve costs that
// application, the accessibility bus daemon and the registry: mousepad
// (GTK 3) typed at with xdotool, with no assistive client at all, with the
// program running and nothing it serves running, after a served application
// has come and gone, and while one runs; with --compare, the same for a
// second build of the program (the one before a change), in the same run.
// The conditions alternate, round after round; each round starts a fresh
// mousepad, so that what an earlier condition registered with its bridge is
// gone. Inside a headless desktop (bench/run-desktop).
#include <gio/gio.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_bench_support.h"
#include "testing_support/accessibility_bus.h"

namespace {

using namespace vantorel::bench;

struct Args {
    int rounds = 5;
    int keys = 1000;
    int delayMs = 8;  // xdotool's pause between keys
    std::string program = VANTOREL_PROGRAM;
    std::string compare;  // another build of the program, measured alongside
    std::string sampleApp = VANTOREL_SAMPLE_APP;
    std::string editor = "/usr/bin/mousepad";
};

Args parse(int argc, char** argv) {
    Args a;
    Options("unserved_typing",
            "vantorel_unserved_typing_bench [--rounds N] [--keys N] [--delay-ms N] [--program PATH] "
            "[--compare PATH] [--sample-app PATH] [--editor PATH]")
        .number("--rounds", a.rounds, 1)
        .number("--keys", a.keys, 10)
        .number("--delay-ms", a.delayMs, 0)
        .text("--program", a.program)
        .text("--compare", a.compare)
        .text("--sample-app", a.sampleApp)
        .text("--editor", a.editor)
        .parse(argc, argv);
    return a;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

enum class Served { noProgram, nothing, afterServed, served };
struct Condition {
    std::string name;
    std::string program;  // empty: no assistive client
    Served served;
};

// Our own connection to the accessibility bus, for the processes behind names.
class A11yBus {
public:
    A11yBus() : bus_(vantorel::testing::accessibilityBus()) {}
    ~A11yBus() {
        if (bus_) g_object_unref(bus_);
    }
    bool ok() const { return bus_ != nullptr; }

    pid_t processOf(const std::string& name) { return vantorel::testing::processOwning(bus_, name); }
    // Whether `pid` has an application on the registry's desktop.
    bool onDesktop(pid_t pid) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
            "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return false;
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        bool found = false;
        g_variant_get(reply, "(a(so))", &iter);
        while (!found && g_variant_iter_next(iter, "(&s&o)", &name, &path)) found = processOf(name) == pid;
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return found;
    }

private:
    GDBusConnection* bus_ = nullptr;
};

struct Sample {
    double editorMs = 0, busMs = 0, registryMs = 0, programMs = 0;
};

double perThousand(double ms, int keys) { return ms * 1000.0 / keys; }

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    const ScratchDir dir("vantorel-unserved-typing");
    const auto config = dir.path() / "config";
    writeProgramSettings(config, 10);

    XWatch x;
    RegistryWatch registry;
    A11yBus a11y;
    if (!x.ok() || !registry.ok() || !a11y.ok()) {
        std::fprintf(stderr, "unserved_typing: no X display or accessibility bus (%s)\n", registry.error().c_str());
        return 1;
    }
    const pid_t busDaemon = a11y.processOf("org.freedesktop.DBus");
    const pid_t registryd = a11y.processOf("org.a11y.atspi.Registry");
    if (busDaemon <= 0 || registryd <= 0) {
        std::fprintf(stderr, "unserved_typing: the accessibility bus daemon or registry has no process\n");
        return 1;
    }

    std::string text;
    const std::string words = "the quick brown fox jumps over a lazy dog ";
    while (static_cast<int>(text.size()) < args.keys) text += words;
    text.resize(args.keys);

    std::vector<Condition> conditions = {{"no_client", "", Served::noProgram},
                                         {"nothing_served", args.program, Served::nothing},
                                         {"after_served", args.program, Served::afterServed},
                                         {"served", args.program, Served::served}};
    if (!args.compare.empty()) {
        conditions.push_back({"compared_nothing_served", args.compare, Served::nothing});
        conditions.push_back({"compared_served", args.compare, Served::served});
    }
    std::map<std::string, std::vector<Sample>> samples;
    bool failed = false;
    for (int round = 0; round < args.rounds + 1 && !failed; ++round) {
        for (const Condition& c : conditions) {
            Child editor({args.editor});
            const auto window = x.waitMapped(editor.pid(), false, std::chrono::seconds(15));
            bool up = window.has_value();
            for (int i = 0; up && i < 100 && !a11y.onDesktop(editor.pid()); ++i) sleepMs(100);
            if (!up || !a11y.onDesktop(editor.pid())) {
                std::fprintf(stderr, "unserved_typing: %s showed no window or never came onto the desktop\n",
                             args.editor.c_str());
                failed = true;
                break;
            }
            std::unique_ptr<Child> program, served;
            if (c.served != Served::noProgram) {
                const auto t0 = Clock::now();
                program = std::make_unique<Child>(std::vector<std::string>{c.program},
                                                  std::vector<std::string>{"XDG_CONFIG_HOME=" + config.string()});
                if (c.served != Served::nothing) {
                    served = std::make_unique<Child>(std::vector<std::string>{args.sampleApp});
                    if (!registry.waitRegistered(program->pid(), "object:text-changed", t0, std::chrono::seconds(20))) {
                        std::fprintf(stderr, "unserved_typing: the program never attached to the sample\n");
                        failed = true;
                        break;
                    }
                    if (c.served == Served::afterServed) {
                        served->stop(SIGTERM, std::chrono::seconds(10));
                        served.reset();
                    }
                }
                // Its start-up, and what it gives up once the served one quit.
                sleepMs(c.served == Served::afterServed ? 3000 : 2000);
            } else {
                sleepMs(500);
            }
            x.focus(window->window);
            sleepMs(300);
            const auto programPids = [&] { return program ? processTree(program->pid()) : std::vector<pid_t>{}; };
            const Scheduled e0 = scheduledOf({editor.pid()}), b0 = scheduledOf({busDaemon}),
                            r0 = scheduledOf({registryd}), p0 = scheduledOf(programPids());
            const bool typed = runCommand({"/usr/bin/xdotool", "type", "--delay", std::to_string(args.delayMs), text},
                                          std::chrono::seconds(120));
            // What the keys queued up is handled before the count is read.
            sleepMs(1000);
            const Scheduled e1 = scheduledOf({editor.pid()}), b1 = scheduledOf({busDaemon}),
                            r1 = scheduledOf({registryd}), p1 = scheduledOf(programPids());
            if (!typed) {
                std::fprintf(stderr, "unserved_typing: xdotool failed\n");
                failed = true;
            }
            // The first round warms up the caches of every condition.
            if (round > 0)
                samples[c.name].push_back(
                    {perThousand(e1.cpuMs - e0.cpuMs, args.keys), perThousand(b1.cpuMs - b0.cpuMs, args.keys),
                     perThousand(r1.cpuMs - r0.cpuMs, args.keys), perThousand(p1.cpuMs - p0.cpuMs, args.keys)});
            served.reset();
            if (program) program->stop(SIGTERM, std::chrono::seconds(10));
            if (editor.stop(SIGTERM, std::chrono::seconds(5)) == -1) editor.stop(SIGKILL, std::chrono::seconds(5));
            sleepMs(300);
        }
    }
    if (failed) return 1;

    auto med = [&](const std::string& c, double Sample::*field) {
        std::vector<double> v;
        for (const auto& s : samples[c]) v.push_back(s.*field);
        return median(v);
    };
    auto raw = [&](const std::string& c, double Sample::*field) {
        std::string out;
        for (const auto& s : samples[c]) out += (out.empty() ? "" : " ") + fixed(s.*field, 1);
        return out;
    };
    struct Figure {
        const char* name;
        double Sample::*field;
        std::string target;  // for the program with nothing served: within 2%, or 1 ms per 1,000 keys
    };
    const Figure figures[] = {{"editor_cpu_ms", &Sample::editorMs, "<=1.02x"},
                              {"bus_cpu_ms", &Sample::busMs, "<=1.02x"},
                              {"registry_cpu_ms", &Sample::registryMs, "<=1.02x"}};
    for (const auto& f : figures) {
        const double floor = med("no_client", f.field);
        const std::string base = std::string("unserved_typing.") + f.name + ".";
        printResult(base + "no_client", fixed(floor, 1), "-", "-", "(floor)", "-");
        for (const Condition& c : conditions) {
            if (c.served == Served::noProgram) continue;
            const double v = med(c.name, f.field);
            // Beside a floor of next to nothing (the bus and the registry
            // with no client), the difference is what tells.
            const bool tiny = floor < 1.0;
            const std::string ratio =
                tiny ? (v >= floor ? "+" : "") + fixed(v - floor, 1) + "_ms" : fixed(v / floor, 2);
            const bool met = v <= floor * 1.02 || v - floor < 1.0;
            const bool targeted = c.name == "nothing_served";
            printResult(base + c.name, fixed(v, 1), fixed(floor, 1), ratio, targeted ? f.target : "(reported)",
                        targeted ? (met ? "yes" : "NO") : "-");
        }
        for (const Condition& c : conditions)
            printNote(base + c.name + ": per 1,000 keys, each round: " + raw(c.name, f.field));
    }
    for (const Condition& c : conditions) {
        if (c.served == Served::noProgram) continue;
        printResult("unserved_typing.program_cpu_ms." + c.name, fixed(med(c.name, &Sample::programMs), 1), "-", "-",
                    "(reported)", "-");
        printNote("unserved_typing.program_cpu_ms." + c.name + ": " + raw(c.name, &Sample::programMs));
    }
    printNote("unserved_typing: " + std::to_string(args.keys) + " keys typed into " + args.editor +
              " with xdotool (--delay " + std::to_string(args.delayMs) + "), " + std::to_string(args.rounds) +
              " rounds after one of warm-up, the conditions alternating in each; CPU from schedstat over the typing "
              "and 1 s after it, per 1,000 keys; a fresh editor each time" +
              (args.compare.empty() ? "" : "; compared_*: " + args.compare));
    return 0;
}
