// Calls into the served application per change of its search field, and the
// time from a notification's delivery to the handler's decision, against as
// many plain libatspi round trips to the same field in the same run. Runs
// inside a headless desktop (bench/run-desktop): the sample application, the
// real watcher and handler, a delegate that only counts.
#include <atspi/atspi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/application_watcher.h"
#include "app/search_field_delegate.h"
#include "desktop_bench_support.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "ui_element/element_lookup.h"

namespace {

using namespace vantorel;
using bench::Clock;
using bench::msBetween;

// What a key press does to the field. The kind decides which outcome press expects and which
// targets main applies.
enum class Kind { nonMatch, commit, clear, trigger };
// These words become part of the row names, so changing one renames its rows.
const char* nameOf(Kind k) {
    switch (k) {
        case Kind::nonMatch:
            return "non_match";
        case Kind::commit:
            return "commit";
        case Kind::clear:
            return "clear";
        case Kind::trigger:
            return "trigger";
    }
    return "?";
}

// Stands in for the program's side of the watcher. It counts the decisions and opens no menu and
// stores no history, so the time of a handler call holds the decision and not the work that would
// follow.
class CountingDelegate : public SearchFieldDelegate {
public:
    // Hands out a reference to the member, so the pattern that main sets later is the one the
    // watcher gets.
    const std::optional<std::string>& triggerPattern() const override { return showMenuString; }
    void showHistoryMenuWithX(int32_t, int32_t, int32_t, ApplicationWatcher&) override { ++menus; }
    void addHistory(const std::string& text) override {
        ++recorded;
        lastRecorded = text;
    }
    std::optional<std::string> showMenuString;
    int menus = 0;
    int recorded = 0;
    std::string lastRecorded;
};

// One call of the handler, whatever the notification; press later picks those that are value
// changes.
struct Delivery {
    std::string notification;
    int64_t calls;
    // The handler alone: the probe is over before this clock starts.
    double ms;
    double probeMs;  // the round trip made before the handler, when probing
};

// Borrowed from main's `owned`, and set before the watcher exists, since the handler reads its
// call counter through it.
linux_desktop::LinuxDesktop* desktop = nullptr;
// Grows for the whole run. press remembers its size before a key and takes what was added after
// that as the key's own.
std::vector<Delivery> deliveries;
// Only to explain the figures, in cycles of their own: one plain round trip
// at delivery, before the handler, tells how busy the served application
// still is; the handler then runs against an application that has caught up.
AtspiText* probeField = nullptr;
// Set by main at the start of a cycle; the handler reads it to decide whether to probe, press to
// choose where samples go.
bool probing = false;

double roundTripsMs(AtspiText* field, int k);

// The real watcher, its handling wrapped: what it costs, from its call to its return.
class CountingWatcher : public ApplicationWatcher {
public:
    using ApplicationWatcher::ApplicationWatcher;

protected:
    void handleNotification(const AXUIElement& element, const std::string& notification) override {
        // Made before both the clock and the call counter are read, so the probe is in neither
        // figure. NaN marks a delivery without one.
        const double probe = probing ? roundTripsMs(probeField, 1) : std::nan("");
        const auto start = Clock::now();
        // The counter is a running total, so the handler's calls are a difference: 40 before and
        // 42 after give 2.
        const int64_t before = desktop->remoteCalls();
        ApplicationWatcher::handleNotification(element, notification);
        const int64_t after = desktop->remoteCalls();
        const auto end = Clock::now();
        deliveries.push_back({notification, after - before, msBetween(start, end), probe});
    }
};

void pumpFor(std::chrono::milliseconds d) {
    const auto until = Clock::now() + d;
    // iterate(false) does not block; when it had nothing to do, a sleep of 200 microseconds keeps
    // the loop from spinning. The time is checked between iterations, so one long handler can
    // carry it past `d`.
    while (Clock::now() < until)
        if (!linux_desktop::LinuxDesktop::iterate(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

template <typename F>
bool pumpUntil(F done, std::chrono::milliseconds timeout) {
    // The condition is tested before the deadline and once more at it, so something that came true
    // in the last iteration still counts.
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return done();
        if (!linux_desktop::LinuxDesktop::iterate(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::optional<AXUIElement> searchField(pid_t served) {
    // Walks down from the application: window, tool bar, group, search field. A missing step gives
    // nullopt, which is normal while the application is still starting; main keeps asking until
    // the walk succeeds.
    auto windows = copyElementsInChildren(AXUIElementCreateApplication(served), kAXRoleAttribute, Value(kAXWindowRole));
    if (!windows || windows->empty()) return std::nullopt;
    auto toolbar = copyElementInChildren(windows->front(), kAXRoleAttribute, Value(kAXToolbarRole));
    if (!toolbar) return std::nullopt;
    auto group = copyElementInChildren(*toolbar, kAXRoleAttribute, Value(kAXGroupRole));
    if (!group) return std::nullopt;
    // Told apart by its subrole; the steps above go by role.
    return copyElementInChildren(*group, kAXSubroleAttribute, Value(kAXSearchFieldSubrole));
}

// The field as libatspi itself sees it, found without the program's code:
// the first editable text of the application.
AtspiText* rawField(pid_t served) {
    // The objects libatspi returns here are owned references, so each path below either keeps one
    // or gives it back.
    AtspiAccessible* root = atspi_get_desktop(0);
    AtspiAccessible* app = nullptr;
    const gint apps = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < apps && !app; ++i) {
        AtspiAccessible* a = atspi_accessible_get_child_at_index(root, i, nullptr);
        // Applications are matched by process id. The match keeps its reference and ends the loop;
        // the others are released at once.
        if (a && static_cast<pid_t>(atspi_accessible_get_process_id(a, nullptr)) == served)
            app = a;
        else if (a)
            g_object_unref(a);
    }
    g_object_unref(root);
    if (!app) return nullptr;
    // An explicit stack instead of recursion. It owns a reference to every node on it.
    std::vector<AtspiAccessible*> stack{app};
    AtspiText* found = nullptr;
    while (!stack.empty()) {
        AtspiAccessible* node = stack.back();
        stack.pop_back();
        // There is no early exit after a hit: the remaining nodes are still popped, unexamined, so
        // that their references are released.
        if (!found) {
            AtspiStateSet* states = atspi_accessible_get_state_set(node);
            AtspiText* text = atspi_accessible_get_text_iface(node);
            // The reference passes to the caller, and main releases it after the last cycle. It
            // keeps the object alive although the node's own reference is dropped below.
            if (text && states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE))
                found = text;
            else if (text)
                g_object_unref(text);
            if (states) g_object_unref(states);
            const gint n = found ? 0 : atspi_accessible_get_child_count(node, nullptr);
            // Pushed from last to first, so that the first child is popped next: children 0 1 2 go
            // on as 2 1 0. That makes the hit the first in document order.
            for (gint i = n - 1; i >= 0; --i)
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr))
                    stack.push_back(child);
        }
        g_object_unref(node);
    }
    return found;
}

// `k` round trips in a row to the field, each one reply-for-request.
double roundTripsMs(AtspiText* field, int k) {
    // One time for the whole series, not per trip: with k = 3 the result is the sum of three.
    const auto start = Clock::now();
    for (int i = 0; i < k; ++i) {
        GError* error = nullptr;
        atspi_text_get_character_count(field, &error);
        // The error is freed so that the next call starts with a clean pointer. A failed call is
        // not reported and its time counts like the others.
        if (error) g_error_free(error);
    }
    return msBetween(start, Clock::now());
}

struct Args {
    // Measured cycles; one more runs ahead of them as a warm-up.
    int cycles = 30;
    // Run after the measured ones; 0 leaves the probing out.
    int probeCycles = 10;
    int floorSamples = 10;  // per cycle and per number of round trips
    std::string sampleApp = VANTOREL_SAMPLE_APP;
};

Args parse(int argc, char** argv) {
    Args a;
    bench::Options("round_trips",
                   "vantorel_round_trips_bench [--cycles N] [--probe-cycles N] [--floor-samples N] [--sample-app PATH]")
        .number("--cycles", a.cycles, 1)
        .number("--probe-cycles", a.probeCycles, 0)
        .number("--floor-samples", a.floorSamples, 1)
        .text("--sample-app", a.sampleApp)
        .parse(argc, argv);
    return a;
}

// The longest series the floor is sampled for. main clamps a median call count to 1 up to this, so
// that the floor it looks up has been sampled.
constexpr int kMaxTrips = 6;

// The value below which `share` of the values lie (nearest rank).
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    // For 30 values and a share of 0.95 this is ceil(28.5) = 29, the 29th smallest, at index 28.
    // The clamp keeps a share of 0 at the first value. The values come in as a copy, so sorting
    // does not disturb the caller's.
    const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace

// Sets up the desktop, the served application and the watcher, types the same keys cycle after
// cycle, then prints the figures. The exit status tells whether the changes were noticed and
// decided as expected; a missed time or call target shows in its row alone.
int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    const bench::ScratchDir dir("vantorel-round-trips");

    std::string error;
    auto owned = linux_desktop::LinuxDesktop::create(
        {bundleProgramIdentity(), linux_desktop::LinuxDesktop::defaultResourceDir(bundleProgramIdentity().name),
         dir.path() / "settings.plist", 2000}, &error);
    if (!owned) {
        std::fprintf(stderr, "round_trips: %s\n", error.c_str());
        return 1;
    }
    // The watcher's handler needs this from its first notification on.
    desktop = owned.get();
    CountingDelegate delegate;
    // The program's own trigger, from its strings table.
    delegate.showMenuString = desktop->localizedString("ShowMenuText", std::nullopt);
    // Used when the strings table has no entry. It matches a field holding a single question mark,
    // which is what the key "question" types.
    if (!delegate.showMenuString) delegate.showMenuString = "^\\?$";

    bench::Child served({args.sampleApp});
    // The application counts as up when the watcher's own kind of lookup can reach its search
    // field, not when a window appears.
    if (!served.started() ||
        !pumpUntil([&] { return searchField(served.pid()).has_value(); }, std::chrono::seconds(15))) {
        std::fprintf(stderr, "round_trips: the sample application did not come up\n");
        return 1;
    }
    {
        std::string windows;
        // xdotool prints one window id per line, and the first is taken.
        bench::runCommand(
            {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(served.pid())},
            std::chrono::seconds(10), &windows);
        const std::string first = windows.substr(0, windows.find('\n'));
        // xdotool's key command, as press uses it, types into whatever has the keyboard, so the
        // focus must be right before the first key, and before the watcher looks for an
        // application to attach to.
        if (first.empty() || !bench::runCommand({"/usr/bin/xdotool", "windowfocus", "--sync", first})) {
            std::fprintf(stderr, "round_trips: cannot give the sample application the keyboard\n");
            return 1;
        }
    }

    CountingWatcher watcher(delegate);
    watcher.setup_axObserverCallback();
    // Attached to another application, or to none, the watcher would yield figures that say
    // nothing about this field.
    if (!watcher.observer || watcher.pid != served.pid()) {
        std::fprintf(stderr, "round_trips: the watcher did not attach to the sample application\n");
        return 1;
    }

    AtspiText* field = rawField(served.pid());
    if (!field) {
        std::fprintf(stderr, "round_trips: no editable text in the sample application\n");
        return 1;
    }

    struct Sample {
        Kind kind;
        int cycle;
        Delivery delivery;
    };
    // Deliveries from the probed cycles are kept apart, as their handler meets an application that
    // has just answered.
    std::vector<Sample> samples, probed;
    probeField = field;
    std::map<Kind, std::vector<double>> perChange;  // notifications per change
    // Counted in all cycles, the warm-up and the probed ones included.
    int missed = 0, wrongDecisions = 0;
    // Keyed by the number of trips in a row, with the time of the whole series as the value. By
    // default each key gets 10 values per cycle, 300 in 30 cycles.
    std::map<int, std::vector<double>> floors;
    std::map<int, std::vector<double>> coldFloors;

    // Types one key, waits for what follows from it, checks the decision and files the samples.
    // The counters are read before the key is sent, so that even a delivery made while xdotool
    // still runs belongs to this key.
    auto press = [&](const std::string& key, Kind kind, int cycle) {
        const size_t before = deliveries.size();
        const int menusBefore = delegate.menus;
        const int recordedBefore = delegate.recorded;
        // Started as a child and not waited for in place: pumping goes on, so a notification is
        // handled when it arrives and not after the tool has ended.
        bench::Child tool({"/usr/bin/xdotool", "key", key});
        pumpUntil([&] { return !tool.running(); }, std::chrono::seconds(10));
        // Every notification of this change, and then a quiet spell.
        pumpUntil([&] { return deliveries.size() > before; }, std::chrono::seconds(2));
        // A new delivery restarts the 60 ms: with deliveries at 0 and 50 ms the wait ends at about
        // 110 ms. Without it, a late notification would be charged to the next key.
        size_t seen = deliveries.size();
        auto lastChange = Clock::now();
        while (msBetween(lastChange, Clock::now()) < 60) {
            pumpFor(std::chrono::milliseconds(2));
            if (deliveries.size() != seen) {
                seen = deliveries.size();
                lastChange = Clock::now();
            }
        }
        if (deliveries.size() == before) ++missed;
        // A trigger must open a menu, a commit must record an entry and a non-match must do
        // neither. Clearing the field is accepted whatever it leads to.
        const bool decided = kind == Kind::trigger  ? delegate.menus > menusBefore
                             : kind == Kind::commit ? delegate.recorded > recordedBefore
                             : kind == Kind::nonMatch
                                 ? delegate.menus == menusBefore && delegate.recorded == recordedBefore
                                 : true;
        if (!decided) ++wrongDecisions;
        // Leaves after the two checks above, so the warm-up can still fail the run but adds no
        // samples.
        if (cycle < 0) return;  // warm-up
        if (!probing) perChange[kind].push_back(static_cast<double>(deliveries.size() - before));
        // perChange counts notifications of all types, while the samples take value changes alone.
        for (size_t i = before; i < deliveries.size(); ++i)
            if (deliveries[i].notification == kAXValueChangedNotification)
                (probing ? probed : samples).push_back({kind, cycle, deliveries[i]});
    };

    // With the defaults, cycle -1 is the warm-up, 0 to 29 are measured and 30 to 39 are probed.
    for (int cycle = -1; cycle < args.cycles + args.probeCycles; ++cycle) {
        probing = cycle >= args.cycles;
        // The order matters: x and y make a text to commit, and the field must be empty again
        // before the question mark, so that the trigger is all it holds.
        press("x", Kind::nonMatch, cycle);
        press("y", Kind::nonMatch, cycle);
        press("Return", Kind::commit, cycle);
        press("BackSpace", Kind::clear, cycle);  // the selected search goes: the field is empty
        press("question", Kind::trigger, cycle);
        press("BackSpace", Kind::clear, cycle);
        if (cycle < 0 || probing) continue;
        // The floor, between the changes, so that it sees the same moment of the run.
        pumpFor(std::chrono::milliseconds(5));
        // The lengths alternate within a sample, so a slow moment falls on all of them and not on
        // one.
        for (int s = 0; s < args.floorSamples; ++s)
            for (int k = 1; k <= kMaxTrips; ++k) floors[k].push_back(roundTripsMs(field, k));
        // The same after a quiet spell, as a keystroke finds every process.
        for (int s = 0; s < 2; ++s)
            for (int k = 1; k <= 3; ++k) {
                // The pause comes before each series, so even the second and third start from
                // quiet.
                pumpFor(std::chrono::milliseconds(30));
                coldFloors[k].push_back(roundTripsMs(field, k));
            }
    }
    // Released after the last key. probeField still holds the same address, so no event may be
    // pumped with probing on from here.
    g_object_unref(field);

    auto met = [](bool ok) { return std::string(ok ? "yes" : "NO"); };
    for (Kind kind : {Kind::nonMatch, Kind::commit, Kind::trigger, Kind::clear}) {
        std::vector<double> calls, times;
        for (const auto& s : samples)
            if (s.kind == kind) {
                calls.push_back(static_cast<double>(s.delivery.calls));
                times.push_back(s.delivery.ms);
            }
        // A kind that brought no value change has no median, and so no rows.
        if (calls.empty()) continue;
        const double medianCalls = bench::median(calls);
        // The floor is as many plain trips as the handler typically made: a median of 2 calls is
        // set against two trips, 2.5 is rounded to three, and 0 is raised to one.
        const int trips = std::clamp(static_cast<int>(std::lround(medianCalls)), 1, kMaxTrips);
        const double floor = bench::median(floors[trips]);
        const double decision = bench::median(times);
        // Calls allowed per notification: one more for the trigger than for the others.
        const int callTarget = kind == Kind::trigger ? 3 : 2;
        const std::string name = std::string("round_trips.") + nameOf(kind);
        const bool reported = kind == Kind::clear;  // not among the targets
        bench::printResult(name + ".remote_calls", bench::fixed(medianCalls, 1), "-", "-",
                           reported ? "(reported)" : "<=" + std::to_string(callTarget),
                           reported ? "-" : met(medianCalls <= callTarget));
        // The verdict compares with 1.5 times the floor: at a floor of 0.400 ms, 0.600 ms is the
        // most that passes.
        bench::printResult(name + ".decision_ms", bench::fixed(decision, 3), bench::fixed(floor, 3),
                           bench::fixed(decision / floor, 2), reported ? "(reported)" : "<=1.5x_floor",
                           reported ? "-" : met(decision <= 1.5 * floor));
        if (kind == Kind::commit) {
            // A commit's decision waits on an application still busy with its
            // Return: the spread matters as much as the middle.
            const double p95 = percentile(times, 0.95);
            // The 95th percentile is set against that of the floor, not its median, so both sides
            // include their slow moments.
            const double floor95 = percentile(floors[trips], 0.95);
            bench::printResult(name + ".decision_p95_ms", bench::fixed(p95, 3), bench::fixed(floor95, 3),
                               bench::fixed(p95 / floor95, 2), "<=1.5x_floor_p95", met(p95 <= 1.5 * floor95));
            bench::printNote(name + ": the decision over " + std::to_string(times.size()) +
                             " commits: median " + bench::fixed(decision, 3) + " ms, 95th percentile " +
                             bench::fixed(p95, 3) + " ms; the floor's (" + std::to_string(floors[trips].size()) +
                             " samples) median " + bench::fixed(floor, 3) + " ms, 95th percentile " +
                             bench::fixed(floor95, 3) + " ms");
        }
        // Sorted so that front and back are the smallest and the largest; the medians and the
        // percentile were taken above.
        std::sort(calls.begin(), calls.end());
        std::sort(times.begin(), times.end());
        bench::printNote(name + ": " + std::to_string(calls.size()) + " notifications (" +
                         bench::fixed(bench::median(perChange[kind]), 1) + " per change, median); calls min " +
                         bench::fixed(calls.front(), 0) + " max " + bench::fixed(calls.back(), 0) +
                         "; decision ms min " + bench::fixed(times.front(), 3) + " max " +
                         bench::fixed(times.back(), 3) + "; floor = " + std::to_string(trips) +
                         " x atspi_text_get_character_count in a row; the same after 30 ms of quiet " +
                         bench::fixed(bench::median(coldFloors[trips]), 3) + " ms (decision " +
                         bench::fixed(decision / bench::median(coldFloors[trips]), 2) + "x that)");
        std::vector<double> probes, settled;
        for (const auto& s : probed)
            if (s.kind == kind) {
                probes.push_back(s.delivery.probeMs);
                settled.push_back(s.delivery.ms);
            }
        // Empty without probe cycles. The settled decision is compared with the same floor as the
        // main figure, which shows how much of that figure was waiting for a busy application.
        if (!probes.empty())
            bench::printNote(name + ": with one plain round trip first (" + std::to_string(probes.size()) +
                             " notifications, not in the figures): that round trip " +
                             bench::fixed(bench::median(probes), 3) + " ms, then the decision " +
                             bench::fixed(bench::median(settled), 3) + " ms (" +
                             bench::fixed(bench::median(settled) / floor, 2) + "x the floor)");
    }
    bench::printNote(
        "round_trips: one plain round trip " + bench::fixed(bench::median(floors[1]), 3) + " ms (median of " +
        std::to_string(floors[1].size()) + "), after 30 ms of quiet " + bench::fixed(bench::median(coldFloors[1]), 3) +
        " ms (median of " + std::to_string(coldFloors[1].size()) + "); changes without a notification " +
        std::to_string(missed) + "; changes with an unexpected decision " + std::to_string(wrongDecisions));

    // The observer and the element are let go while the desktop still exists. The watcher itself
    // lives until main returns, after owned.reset(), and must hold nothing of the desktop by then.
    watcher.removeAXObserverCallback();
    watcher.sfElement = AXUIElement();
    owned.reset();
    return missed == 0 && wrongDecisions == 0 ? 0 : 1;
}
