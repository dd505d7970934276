// How long the search for text fields below a window takes when the window
// holds some 5,000 accessible objects: a GTK 3 window with the Collection
// match and with the level-by-level reads that toolkits without it get, and a
// Qt 6 window (no Collection). Runs inside a headless desktop
// (bench/run-desktop).
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop_bench_support.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "ui_element/element_lookup.h"

namespace {

using namespace vantorel;
using bench::Clock;

// True once `done` holds. It runs before and after each batch of events and once more past the
// deadline, so a condition met during the last sleep still counts, and a zero timeout tests it
// exactly once. `done` must bear repeated calls.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) return true;
        // Stops early when iterate reports nothing more. The cap of 20 keeps a steady stream of
        // events from holding off `done` and the deadline.
        for (int i = 0; i < 20 && linux_desktop::LinuxDesktop::iterate(false); ++i) {
        }
        if (done()) return true;
        linux_desktop::LinuxDesktop::iterate(false);
        g_usleep(20000);
    }
    return done();
}

// The first window in the application's children, or an empty element when there is none yet; main
// polls it until it converts to true.
AXUIElement windowOf(pid_t pid) {
    auto windows = copyElementsInChildren(AXUIElementCreateApplication(pid), kAXRoleAttribute, Value(kAXWindowRole));
    return windows && !windows->empty() ? windows->front() : AXUIElement();
}

// Strict comparisons, so areas that only share an edge do not meet: with `a` from x 0 to 100 and
// `b` starting at 100, 100 < 100 fails. A rectangle without area meets nothing, which is how an
// object with no extents drops out of the count.
bool meets(const AtspiRect& a, const AtspiRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

// The extents of `a` on the screen; empty when it has none.
AtspiRect extentsOf(AtspiAccessible* a) {
    AtspiRect r{0, 0, 0, 0};
    if (AtspiComponent* c = atspi_accessible_get_component_iface(a)) {
        if (AtspiRect* e = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            r = *e;
            g_free(e);
        }
        // The interface getter hands out a reference of its own, released here apart from the
        // caller's on `a`.
        g_object_unref(c);
    }
    return r;
}

// The object paths below `a`, read with plain libatspi calls (once, untimed);
// `onScreen` counts the editable texts among them that are showing and lie
// in `window`'s area.
void pathsBelow(AtspiAccessible* a, const AtspiRect& window, std::vector<std::string>& paths, int& onScreen,
                int depth = 0) {
    // Bounds the recursion should a tree lead back into itself. Children are still listed at depth
    // 40, so paths reach 41 levels below the starting object.
    if (depth > 40) return;
    // A failed call gives -1, and the loop below then does not run.
    const gint n = atspi_accessible_get_child_count(a, nullptr);
    for (gint i = 0; i < n; ++i)
        if (AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr)) {
            // Copied into a string, so the path stays usable after the object is released; parents
            // come before their children.
            paths.push_back(ATSPI_OBJECT(c)->path);
            const AtspiRole role = atspi_accessible_get_role(c, nullptr);
            if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT) {
                AtspiStateSet* states = atspi_accessible_get_state_set(c);
                if (states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING) &&
                    atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) && meets(window, extentsOf(c)))
                    ++onScreen;
                if (states) g_object_unref(states);
            }
            pathsBelow(c, window, paths, onScreen, depth + 1);
            g_object_unref(c);
        }
}

// Nothing unless both position and size can be read and hold the expected types. The conditions
// run in order, so a failed position read saves the request for the size.
std::optional<Rect> frameOf(const AXUIElement& e) {
    Value position, size;
    Point p;
    Size s;
    if (AXUIElementCopyAttributeValue(e, kAXPositionAttribute, position) != AXError::success ||
        !AXValueGetValue(position, AXValueType::cgPoint, p) ||
        AXUIElementCopyAttributeValue(e, kAXSizeAttribute, size) != AXError::success ||
        !AXValueGetValue(size, AXValueType::cgSize, s))
        return std::nullopt;
    return Rect{p, s};
}

// How many of `fields` the user can see: not hidden, as the search-field
// rule reads it, and in the window's area.
size_t onScreenAmong(const Array& fields, const AXUIElement& window) {
    // Read once for all fields; without a window frame the result is 0.
    const auto w = frameOf(window);
    size_t n = 0;
    for (const Value& v : fields)
        if (const AXUIElement* field = v.get<AXUIElement>()) {
            Value hidden;
            // A field whose hidden state cannot be read is left out, not taken as visible.
            if (AXUIElementCopyAttributeValue(*field, kAXHiddenAttribute, hidden) != AXError::success) continue;
            const Number* h = hidden.get<Number>();
            const auto f = frameOf(*field);
            if (!h || h->doubleValue() != 0 || !w || !f) continue;
            // The same overlap rule as meets(), added as 0 or 1. For a window from x 0 to 800, a
            // field at 790 that is 50 wide counts (790 < 800 and 0 < 840); one starting at 800
            // does not.
            n += f->origin.x < w->origin.x + w->size.width && w->origin.x < f->origin.x + f->size.width &&
                 f->origin.y < w->origin.y + w->size.height && w->origin.y < f->origin.y + f->size.height &&
                 f->size.width > 0 && f->size.height > 0;
        }
    return n;
}

// The floor for a search that must ask every object something: one GetRole
// per object below the window, all sent before the first answer is awaited
// (at most 256 waiting), on the application's own connection.
double oneRequestPerObjectMs(AtspiAccessible* window, const std::vector<std::string>& paths) {
    AtspiApplication* app = ATSPI_OBJECT(window)->app;
    // A negative result stands for "no floor"; main keeps such values out of the median.
    if (!app || !app->bus || !app->bus_name) return -1;
    std::vector<DBusPendingCall*> waiting;
    size_t answered = 0;
    // Awaits the oldest calls first until only `keep` are still waiting.
    const auto finish = [&](size_t keep) {
        while (waiting.size() > keep) {
            DBusPendingCall* p = waiting.front();
            waiting.erase(waiting.begin());
            dbus_pending_call_block(p);
            if (DBusMessage* m = dbus_pending_call_steal_reply(p)) {
                // Error replies, including the one libdbus makes up on a timeout, are consumed but
                // not counted.
                answered += dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
                dbus_message_unref(m);
            }
            dbus_pending_call_unref(p);
        }
    };
    const auto t0 = Clock::now();
    for (const std::string& path : paths) {
        DBusMessage* m =
            dbus_message_new_method_call(app->bus_name, path.c_str(), "org.a11y.atspi.Accessible", "GetRole");
        DBusPendingCall* pending = nullptr;
        // On a closed connection the send can succeed and still leave `pending` null, hence the
        // separate test.
        if (m && dbus_connection_send_with_reply(app->bus, m, &pending, 2000) && pending) waiting.push_back(pending);
        if (m) dbus_message_unref(m);
        // Waits for a single answer once 256 are out, so the pipeline stays full instead of
        // draining in batches. With 5,000 paths, the 256th to the 5,000th send each wait for one
        // answer (4,745), and the last 255 are collected after the loop.
        if (waiting.size() >= 256) finish(255);
    }
    finish(0);
    const auto t1 = Clock::now();
    // A single object without a proper answer voids the timing, since the figure would no longer
    // stand for one answered request per object.
    return answered == paths.size() ? bench::msBetween(t0, t1) : -1;
}

// The first child of the application whose process is `pid`, or null. The caller owns the
// reference and must release it.
AtspiAccessible* rawWindow(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid)
            found = atspi_accessible_get_child_at_index(app, 0, nullptr);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    int objects = 5000, reps = 11, atEnd = 0;
    std::string gtkProgram = VANTOREL_WIDE_WINDOW_GTK, qtProgram = VANTOREL_WIDE_WINDOW_QT;
    bench::Options("subtree_search", "subtree_search [--objects N] [--reps N] [--at-end 1]")
        .number("--objects", objects, 10)
        .number("--at-end", atEnd, 0)
        .number("--reps", reps, 1)
        .parse(argc, argv);
    const bench::ScratchDir dir("vantorel-subtree-search");
    std::string error;
    auto desktop = linux_desktop::LinuxDesktop::create(
        {bundleProgramIdentity(), linux_desktop::LinuxDesktop::defaultResourceDir(bundleProgramIdentity().name),
         dir.path() / "settings.plist", 2000}, &error);
    if (!desktop) {
        std::fprintf(stderr, "subtree_search: %s\n", error.c_str());
        return 1;
    }
    struct Run {
        const char* name;
        const std::string* program;
        bool collection;
    };
    // Both GTK runs start the same program and differ only in the Collection switch, so the gap
    // between them comes from the way of searching.
    const Run runs[] = {{"gtk_collection", &gtkProgram, true},
                        {"gtk_level_by_level", &gtkProgram, false},
                        {"qt_level_by_level", &qtProgram, false}};
    int status = 0;
    for (const Run& run : runs) {
        bench::Child app({*run.program, "--objects", std::to_string(objects), "--at-end", std::to_string(atEnd)});
        AXUIElement window;
        if (!app.started() || !pumpUntil([&] { return bool(window = windowOf(app.pid())); }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "subtree_search: %s did not come up\n", run.program->c_str());
            status = 1;
            continue;
        }
        // Settled: the whole tree is on the bus once the search entry is found.
        desktop->setCollectionMatch(false);
        Array fields;
        pumpUntil(
            [&] {
                // Each attempt starts empty, so the size tested reflects that attempt alone.
                fields.clear();
                return AXUIElementCopyTextFieldsInSubtree(window, {}, fields) == AXError::success && fields.size() > 1;
            },
            std::chrono::seconds(10));
        AtspiAccessible* raw = rawWindow(app.pid());
        std::vector<std::string> paths;
        int onScreen = 0;
        if (raw) pathsBelow(raw, extentsOf(raw), paths, onScreen);
        const int below = raw ? static_cast<int>(paths.size()) : -1;

        // Set only now, because the settling searches above run level by level in every run.
        desktop->setCollectionMatch(run.collection);
        std::vector<double> times, floors;
        size_t found = 0, onScreenFound = 0;
        int64_t calls = 0;
        // Makes reps + 1 passes and drops the first: 11 repetitions mean 12 searches and 11 times.
        for (int i = 0; i <= reps; ++i) {
            Array f;
            const int64_t before = desktop->remoteCalls();
            const auto t0 = Clock::now();
            const AXError e = AXUIElementCopyTextFieldsInSubtree(window, {}, f);
            const auto t1 = Clock::now();
            // Ends this run only. Times gathered so far are still reported, and the exit status
            // becomes 1.
            if (e != AXError::success) {
                std::fprintf(stderr, "subtree_search: %s: the search failed\n", run.name);
                status = 1;
                break;
            }
            // The floor alternates with the search, so that both see the same load.
            const double floor = raw ? oneRequestPerObjectMs(raw, paths) : -1;
            if (i == 0) continue;  // warm-up
            times.push_back(bench::msBetween(t0, t1));
            if (floor >= 0) floors.push_back(floor);
            found = f.size();
            // Taken before onScreenAmong, whose attribute reads would otherwise fall into the
            // difference.
            calls = desktop->remoteCalls() - before;
            onScreenFound = onScreenAmong(f, window);
        }
        if (raw) g_object_unref(raw);
        // The median and the minimum and maximum below need at least one time.
        if (times.empty()) continue;
        const double ms = bench::median(times);
        // One missing floor drops the whole column to "-", as the two medians would otherwise
        // cover different repetitions. It also keeps the placeholder 0 below from being printed or
        // divided by.
        const bool hasFloor = floors.size() == times.size();
        const double floor = hasFloor ? bench::median(floors) : 0;
        // The ratio is search over floor: 60 ms against 40 ms prints 1.50x. The target is strict,
        // so a median of exactly 100 ms prints "no".
        bench::printResult(std::string("subtree_search.") + run.name + "_ms", bench::fixed(ms, 2),
                           hasFloor ? bench::fixed(floor, 2) : "-", hasFloor ? bench::fixed(ms / floor, 2) + "x" : "-",
                           "<100_ms", ms < 100 ? "yes" : "no");
        bench::printNote(std::string("subtree_search.") + run.name + ": median of " + std::to_string(times.size()) +
                         " searches below a window of " + std::to_string(below) + " objects, " +
                         std::to_string(found) + " text fields found (" + std::to_string(onScreenFound) + " of the " +
                         std::to_string(onScreen) + " on screen), " + std::to_string(calls) +
                         " requests per search (min " + bench::fixed(*std::min_element(times.begin(), times.end()), 2) +
                         " ms, max " + bench::fixed(*std::max_element(times.begin(), times.end()), 2) +
                         " ms); floor: one GetRole per object, " + std::to_string(paths.size()) +
                         " pipelined, median of the same runs");
        // Lets go of the element while its application is still running, before the next run
        // starts another.
        window = AXUIElement();
        app.stop(SIGTERM);
    }
    // Non-zero when a window did not come up or a search failed; a missed time target leaves it
    // unchanged.
    return status;
}
