/*
 * Measures a desktop program from outside while it runs. Child processes are started quietly,
 * /proc supplies memory and CPU figures, X events tell when windows appear and vanish, and private
 * D-Bus connections record what passes on the buses. Event times share one steady clock, so a key
 * press, a mapped window and a bus signal can be subtracted from each other. The two bus watchers
 * fill a list on GDBus's thread under a mutex, and the caller's thread copies from it; they record
 * nothing from before their construction, so they belong ahead of the program's start. countCalls
 * then merges the records of two monitors into counts for one process.
 */
#include "desktop_bench_support.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <sstream>
#include <thread>

extern char** environ;

namespace vantorel::bench {

// Keeps the fraction, so 1500 microseconds give 1.5, and turns negative when `to` lies before
// `from`.
double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sorts its own copy, so the caller's order stays as it was. With an even count the two middle
// values are averaged: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    // NaN stands for "no value" here; fixed() turns it into "-", so a result line can still be
    // printed for an empty series.
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void printResult(const std::string& name, const std::string& value, const std::string& floor, const std::string& ratio,
                 const std::string& target, const std::string& met) {
    // The fields are separated by single spaces, so a space inside one becomes an underscore ("12
    // ms" turns into "12_ms") and an empty one becomes "-". Without this the later fields would
    // shift for whoever splits the line.
    auto field = [](const std::string& s) {
        std::string out = s.empty() ? "-" : s;
        std::replace(out.begin(), out.end(), ' ', '_');
        return out;
    };
    std::printf("RESULT %s %s %s %s %s %s\n", field(name).c_str(), field(value).c_str(), field(floor).c_str(),
                field(ratio).c_str(), field(target).c_str(), field(met).c_str());
    // Stdout is block-buffered when it goes into a pipe; flushing lets the reader have each line
    // at once and keeps it if the process dies later.
    std::fflush(stdout);
}

void printNote(const std::string& text) {
    std::printf("NOTE %s\n", text.c_str());
    std::fflush(stdout);
}

// Stores the address of `target`, which must stay alive until parse() has run. An option absent
// from the command line leaves its target untouched, so the caller's initial value is the default.
// The unset pointer of the pair is what tells parse() which kind it has.
Options& Options::number(std::string name, int& target, int minimum) {
    options_.push_back({std::move(name), &target, minimum, nullptr});
    return *this;
}

Options& Options::text(std::string name, std::string& target) {
    options_.push_back({std::move(name), nullptr, 0, &target});
    return *this;
}

void Options::parse(int argc, char** argv) const {
    // Ends the process, so the code after a call to it may rely on the option having been found
    // and on a value following it.
    auto fail = [&](const std::string& why) {
        if (!why.empty()) std::fprintf(stderr, "%s: %s\n", tool_.c_str(), why.c_str());
        std::fprintf(stderr, "usage: %s\nRun it inside scripts/headless-desktop (bench/run-desktop does).\n",
                     usage_.c_str());
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto option = std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.name == arg; });
        if (option == options_.end()) fail("");
        if (i + 1 >= argc) fail(arg + " needs a value");
        const std::string value = argv[++i];
        // atoi gives 0 for text that is no number, and the minimum then applies: with a minimum of
        // 1, both "abc" and "-5" store 1. A repeated option keeps its last value.
        if (option->number)
            *option->number = std::max(option->minimum, std::atoi(value.c_str()));
        else
            *option->text = value;
    }
}

// ------------------------------------------------------------------ processes

namespace {

// The result points into `strings`, so these must neither change nor go away while it is in use.
// The closing null is how posix_spawn finds the end of the arguments.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

// The process id keeps runs at the same time apart. Since ids are reused, a folder of that name
// may be left from an earlier run, so it is removed first and the object starts out empty.
// Failures here throw.
ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The overload with an error code does not throw for file system errors, which a destructor
    // must not let out; a folder that cannot be removed simply stays.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// One deadline covers both reading the output and waiting for the exit. False stands for a failed
// start, a timeout, a non-zero status or death by a signal alike. posix_spawn does not search
// PATH, so argv[0] has to be a path to the program.
bool runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::string* output) {
    int fds[2] = {-1, -1};
    if (output && pipe(fds) != 0) return false;
    std::vector<std::string> args = argv;
    auto argp = pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the reading starts; as long as it was
    // open, read() would not report the end of the output.
    if (output) close(fds[1]);
    const auto deadline = Clock::now() + timeout;
    if (output) {
        output->clear();
        char buffer[4096];
        // poll() bounds each wait by the time left, so a child that stays silent cannot hold
        // read() beyond the deadline. The loop ends at end of file, on an error or at the
        // deadline; what was read until then stays in *output even if the function returns false.
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output->append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
    }
    // Looked at only after the pipe has been dealt with, so that a failed start closes both ends
    // too. In that case no one holds the write end and the loop above meets end of file at once.
    if (!spawned) return false;
    int status = 0;
    // Polls once a millisecond, since waitpid has no timeout of its own. Past the deadline the
    // child is killed and then waited for without WNOHANG, which reaps it and leaves no zombie.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ------------------------------------------------------------------ /proc

std::vector<pid_t> processTree(pid_t root) {
    // The result doubles as the work queue: children are appended while the loop walks it, so
    // descendants of any depth are reached and parents come before their children. The loop goes
    // by index because push_back may move the storage. The root is listed even when it has already
    // ended.
    std::vector<pid_t> out{root};
    for (size_t i = 0; i < out.size(); ++i) {
        // A process may end between being listed and being looked at; with the error code the
        // iteration is then empty instead of throwing.
        std::error_code ec;
        const std::filesystem::path tasks = "/proc/" + std::to_string(out[i]) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            // The kernel lists children under the thread that created them, so reading the main
            // thread's file alone would miss those started by other threads.
            std::ifstream children(task.path() / "children");
            pid_t child;
            while (children >> child)
                if (std::find(out.begin(), out.end(), child) == out.end()) out.push_back(child);
        }
    }
    return out;
}

// A process that has ended or cannot be read adds nothing. Pages shared among `pids` are counted
// in full for each of them in Rss, while Pss divides them among their users, so only the latter
// sums up without counting them twice.
Memory memoryOf(const std::vector<pid_t>& pids) {
    Memory total;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string key;
            int64_t kib = 0;
            if (!(fields >> key >> kib)) continue;  // the heading line names the range
            if (key == "Rss:") total.rssKiB += kib;
            if (key == "Pss:") total.pssKiB += kib;
            if (key == "Private_Clean:" || key == "Private_Dirty:") total.privateKiB += kib;
        }
    }
    return total;
}

// With 100 ticks a second this is 10 ms, the smallest step in which cpuMsOf can change.
double cpuTickMs() { return 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)); }

double cpuMsOf(const std::vector<pid_t>& pids) {
    double ticks = 0;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name may hold spaces: count fields after its ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> f;
        std::string x;
        while (fields >> x) f.push_back(x);
        // The list starts at the state, which is field 3 of the line, so index 11 is field 14
        // (utime) and index 12 is field 15 (stime).
        if (f.size() > 12) ticks += std::stod(f[11]) + std::stod(f[12]);  // utime, stime
    }
    return ticks * cpuTickMs();
}

// Reads three numbers per thread: nanoseconds on a CPU, nanoseconds spent waiting for one, and the
// number of runs. The second is read only to get at the third. 5,000,000 ns add 5 ms. Threads that
// have ended are no longer listed, so their share is absent from the sum.
Scheduled scheduledOf(const std::vector<pid_t>& pids) {
    Scheduled total;
    for (pid_t pid : pids) {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream in(task.path() / "schedstat");
            double ns = 0, waited = 0;
            int64_t runs = 0;
            if (in >> ns >> waited >> runs) {
                total.cpuMs += ns / 1e6;
                total.runs += runs;
            }
        }
    }
    return total;
}

void writeProgramSettings(const std::filesystem::path& configHome, int entries) {
    const auto dir = configHome / "vantorel";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    const auto file = dir / "com.vantorel.Vantorel.plist";
    std::ofstream out(file, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>ShowSettingsOnLaunch</key>\n\t<false/>\n";
    // Kept whole through the run's own searches, as far as the limit goes.
    if (entries > 30) out << "\t<key>maxHistoryNum</key>\n\t<integer>" << std::min(entries, 1000) << "</integer>\n";
    out << "\t<key>historyTextArray</key>\n\t<array>\n";
    for (int i = 1; i <= entries; ++i) out << "\t\t<string>earlier search " << i << "</string>\n";
    out << "\t</array>\n</dict>\n</plist>\n";
    out.close();
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ------------------------------------------------------------------ X

struct XWatch::Event {
    XEvent event;
    // When the event was read off the connection, not when it was taken from Xlib's queue; events
    // that came in with the same read share it.
    Clock::time_point at;
};

namespace {

// The listening connection asks nothing of the server, so Xlib reads its
// events only when we poll: the time of that read is the time of arrival.
struct Connections {
    // Carries the root window's events. Once the constructor is done no request goes out on it.
    Display* listen = nullptr;
    // Used for property queries, focus and synthetic keys. Their round trips read whatever is on
    // the socket, and on the listening connection that would queue events without a time being
    // taken.
    Display* control = nullptr;
    // Set just before each read of the listening connection; next() copies it to the events it
    // hands out.
    Clock::time_point lastRead;
};

Connections& connectionsOf(void* p) { return *static_cast<Connections*>(p); }

}  // namespace

// Either both connections open or neither is kept. On failure display_ stays null and ok() says
// so; the other methods use it unchecked, so ok() has to be asked first.
XWatch::XWatch() {
    auto* c = new Connections;
    c->listen = XOpenDisplay(nullptr);
    c->control = XOpenDisplay(nullptr);
    if (!c->listen || !c->control) {
        if (c->listen) XCloseDisplay(c->listen);
        if (c->control) XCloseDisplay(c->control);
        delete c;
        return;
    }
    display_ = c;
    root_ = DefaultRootWindow(c->listen);
    XSelectInput(c->listen, root_, SubstructureNotifyMask);
    // Waits until the server has handled the selection, so that windows mapped after the
    // constructor returns are reported.
    XSync(c->listen, False);
    pidAtom_ = XInternAtom(c->control, "_NET_WM_PID", False);
}

XWatch::~XWatch() {
    if (!display_) return;
    auto& c = connectionsOf(display_);
    XCloseDisplay(c.listen);
    XCloseDisplay(c.control);
    delete &c;
}

// Hands out one event, queued ones first and even when the deadline has passed. The socket is read
// only with the queue empty, so lastRead still belongs to the events being handed out.
bool XWatch::next(Event& out, Clock::time_point deadline) {
    auto& c = connectionsOf(display_);
    for (;;) {
        if (XQLength(c.listen) > 0) {
            XNextEvent(c.listen, &out.event);
            out.at = c.lastRead;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(c.listen), POLLIN, 0};
        // poll() counts whole milliseconds: 2500 microseconds left become 2, and 400 would become
        // 0 and make the loop spin, so at least 1 is used. The wait may thus overrun the deadline
        // by a fraction of a millisecond.
        const int ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(1, left / 1000)));
        if (ready > 0) {
            // The time is taken before the read, so the cost of reading is not added to it. Should
            // the bytes not make up a whole event yet, the loop polls again.
            c.lastRead = Clock::now();
            XEventsQueued(c.listen, QueuedAfterReading);
        }
    }
}

void XWatch::drain() {
    Event e;
    while (next(e, Clock::now())) {
    }
}

// Asks on the control connection and gives -1 when the property is absent, of another type or the
// window is gone. Xlib's default error handler would end the process on such an error, so a silent
// one is in place during the request. Handlers are process-wide, which is why the former one is
// put back at the end.
pid_t XWatch::windowPid(unsigned long window) {
    auto& c = connectionsOf(display_);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    // A window gone already makes the request fail; that is no reason to stop.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Asks for a single 32-bit item. Xlib delivers items of format 32 as unsigned long, eight
    // bytes on 64-bit systems, hence the cast through that type.
    if (XGetWindowProperty(c.control, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    // Lets any error still on its way arrive while the silent handler is in place; after the next
    // line it would reach the former one.
    XSync(c.control, False);
    XSetErrorHandler(previous);
    return pid;
}

// The timeout covers the whole search, not each event. Events that do not fit are consumed on the
// way, so a later wait will not see them; waiting for windows in the order in which they appear
// avoids losing one.
std::optional<XWatch::Mapped> XWatch::waitMapped(pid_t pid, bool overrideRedirectOnly,
                                                 std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Event e;
    while (next(e, deadline)) {
        if (e.event.type != MapNotify) continue;
        if (overrideRedirectOnly && !e.event.xmap.override_redirect) continue;
        // Left to the end because it costs a round trip to the server. The time returned is the
        // event's own, so that round trip does not show in the measurement.
        if (windowPid(e.event.xmap.window) == pid) return Mapped{e.at, e.event.xmap.window};
    }
    return std::nullopt;
}

// The window's destruction counts as well. An unmapping already consumed by an earlier wait is not
// seen again, and the call then lasts for the full timeout.
bool XWatch::waitUnmapped(unsigned long window, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Event e;
    while (next(e, deadline))
        if ((e.event.type == UnmapNotify && e.event.xunmap.window == window) ||
            (e.event.type == DestroyNotify && e.event.xdestroywindow.window == window))
            return true;
    return false;
}

void XWatch::focus(unsigned long window) {
    auto& c = connectionsOf(display_);
    XSetInputFocus(c.control, window, RevertToParent, CurrentTime);
    // Returns when the server has handled the request, so keys sent afterwards find the new focus.
    // The window must be viewable by then, or the server answers with an error.
    XSync(c.control, False);
}

// Puts the presses and releases into Xlib's output buffer. The keymap lookups happen here, so a
// caller can queue first, take the time and then call flush() with little work left in between.
void XWatch::queueKey(const std::string& keysym, bool control) {
    auto& c = connectionsOf(display_);
    const KeySym sym = XStringToKeysym(keysym.c_str());
    const KeyCode code = XKeysymToKeycode(c.control, sym);
    // The current keymap has no key for this keysym; nothing is queued and the caller is not told.
    if (code == 0) return;
    // Shift is needed when the keysym is on the key's second level but not on its first: "A" on a
    // key that gives "a" unshifted needs it, "a" does not.
    const bool shift =
        XkbKeycodeToKeysym(c.control, code, 0, 0) != sym && XkbKeycodeToKeysym(c.control, code, 0, 1) == sym;
    const KeyCode shiftCode = XKeysymToKeycode(c.control, XK_Shift_L);
    const KeyCode controlCode = XKeysymToKeycode(c.control, XK_Control_L);
    // Modifiers go down before the key and come up after it in reverse order, so none stays held
    // for the next key.
    if (control) XTestFakeKeyEvent(c.control, controlCode, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(c.control, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(c.control, code, True, CurrentTime);
    XTestFakeKeyEvent(c.control, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(c.control, shiftCode, False, CurrentTime);
    if (control) XTestFakeKeyEvent(c.control, controlCode, False, CurrentTime);
}

// Sends without waiting for the server, unlike key(), which returns only after the server has
// processed the events.
void XWatch::flush() { XFlush(connectionsOf(display_).control); }

void XWatch::key(const std::string& keysym, bool control) {
    queueKey(keysym, control);
    XSync(connectionsOf(display_).control, False);
}

// ------------------------------------------------------------------ registry

struct RegistryWatch::State {
    GDBusConnection* bus = nullptr;
    guint filter = 0;
    std::string error;
    struct Seen {
        Clock::time_point at;
        std::string busName;
        std::string type;
    };
    // Guards `seen`, which the bus thread appends to. `pids` is touched only by waitRegistered on
    // the caller's thread.
    std::mutex mutex;
    std::vector<Seen> seen;
    // Process by unique bus name; -1 is remembered too, for names whose process could not be
    // found.
    std::map<std::string, pid_t> pids;
};

namespace {

// Makes spellings of an event type comparable: "object:state-changed:focused" and
// "Object:StateChanged:Focused" both become "object:statechanged:focused".
std::string normalized(std::string s) {
    std::string out;
    for (char ch : s)
        if (ch != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    return out;
}

// On GDBus's own thread, as the message is read: the time is the arrival's.
GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    // The filter only looks on: each path returns the message, because returning null would keep
    // GDBus from processing it, replies to our own calls included.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    const char* member = g_dbus_message_get_member(message);
    if (!member || std::strcmp(member, "EventListenerRegistered") != 0) return message;
    const auto at = Clock::now();
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || g_variant_n_children(body) < 2) return message;
    const char* busName = nullptr;
    const char* type = nullptr;
    // "&s" lends pointers into the message body instead of copying, so the texts are copied into
    // `seen` before the message is given back.
    g_variant_get_child(body, 0, "&s", &busName);
    g_variant_get_child(body, 1, "&s", &type);
    auto* state = static_cast<RegistryWatch::State*>(data);
    std::lock_guard lock(state->mutex);
    state->seen.push_back({at, busName ? busName : "", type ? type : ""});
    return message;
}

// The accessibility bus's address, asked of the session bus; empty with the
// reason in *error when there is none.
std::string accessibilityBusAddress(std::string* error) {
    GError* e = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    std::string address;
    if (session) {
        GVariant* reply =
            g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
        if (reply) {
            const char* a = nullptr;
            g_variant_get(reply, "(&s)", &a);
            address = a ? a : "";
            g_variant_unref(reply);
        }
        // g_bus_get_sync hands out a connection shared by the whole process, so only the reference
        // is dropped and the connection is not closed.
        g_object_unref(session);
    }
    if (address.empty() && error) *error = std::string("no accessibility bus address: ") + (e ? e->message : "empty");
    if (e) g_error_free(e);
    return address;
}

}  // namespace

// Does not throw for a bus that cannot be reached: the reason goes into `error` and ok() turns
// false. The filter is added before the match rule, so the first signal the rule lets through
// already meets it.
RegistryWatch::RegistryWatch() : state_(std::make_unique<State>()) {
    const std::string address = accessibilityBusAddress(&state_->error);
    if (address.empty()) return;
    GError* error = nullptr;
    state_->bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!state_->bus) {
        state_->error = std::string("cannot connect to the accessibility bus: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
        return;
    }
    state_->filter = g_dbus_connection_add_filter(state_->bus, &onMessage, state_.get(), nullptr);
    // Synchronous, so that the rule is in force before anything is started.
    GVariant* reply = g_dbus_connection_call_sync(
        state_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
        g_variant_new("(s)", "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerRegistered'"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        state_->error = std::string("AddMatch failed: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
    }
}

RegistryWatch::~RegistryWatch() {
    if (state_->bus) {
        g_dbus_connection_remove_filter(state_->bus, state_->filter);
        g_dbus_connection_close_sync(state_->bus, nullptr, nullptr);
        g_object_unref(state_->bus);
    }
}

// A connection alone is not enough: when AddMatch fails the bus is there, but no announcement
// would arrive.
bool RegistryWatch::ok() const { return state_->bus && state_->error.empty(); }
std::string RegistryWatch::error() const { return state_->error; }

std::optional<Clock::time_point> RegistryWatch::waitRegistered(pid_t pid, const std::string& type,
                                                               Clock::time_point since,
                                                               std::chrono::milliseconds timeout) {
    const std::string wanted = normalized(type);
    const auto deadline = Clock::now() + timeout;
    // How many entries of `seen` this call has looked at. It starts at 0, so announcements
    // recorded before the call count too, provided they are not older than `since`.
    size_t checked = 0;
    for (;;) {
        std::vector<State::Seen> fresh;
        {
            // Only the copying happens under the lock. The lookup below waits for a reply that
            // GDBus's thread delivers, and that thread would be stuck in onMessage if the lock
            // were still held.
            std::lock_guard lock(state_->mutex);
            if (checked > state_->seen.size()) checked = 0;
            fresh.assign(state_->seen.begin() + static_cast<std::ptrdiff_t>(checked), state_->seen.end());
            checked = state_->seen.size();
        }
        for (const auto& s : fresh) {
            if (s.at < since || normalized(s.type).find(wanted) == std::string::npos) continue;
            auto known = state_->pids.find(s.busName);
            if (known == state_->pids.end()) {
                // The lookup fails once the client has left the bus. The -1 is stored all the
                // same, so the same name does not cost another call on each pass.
                pid_t owner = -1;
                GVariant* reply = g_dbus_connection_call_sync(
                    state_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", s.busName.c_str()), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
                if (reply) {
                    guint32 p = 0;
                    g_variant_get(reply, "(u)", &p);
                    owner = static_cast<pid_t>(p);
                    g_variant_unref(reply);
                }
                known = state_->pids.emplace(s.busName, owner).first;
            }
            if (known->second == pid) return s.at;
        }
        // Comes after the pass over the list, so even a timeout of 0 looks once at what has been
        // recorded.
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace vantorel::bench

namespace vantorel::bench {

// ------------------------------------------------------------------ bus monitor

struct BusMonitor::State {
    // Turned into a monitor by the constructor; from then on the bus does not allow it to send
    // calls.
    GDBusConnection* monitor = nullptr;
    // An ordinary connection to the same bus, for the questions the monitor may no longer ask.
    GDBusConnection* query = nullptr;
    guint filter = 0;
    // The monitor's unique name, by which onMonitored tells messages meant for us from observed
    // ones.
    std::string self;
    std::string error;
    std::mutex mutex;
    std::vector<Message> seen;
    std::map<std::string, pid_t> pids;
};

namespace {


// Returns a connection that the caller must close and release, or null with the reason in *error.
GDBusConnection* connectTo(const std::string& address, std::string* error) {
    GError* e = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!c && error) *error = std::string("cannot connect to ") + address + ": " + (e ? e->message : "?");
    if (e) g_error_free(e);
    return c;
}

// On GDBus's thread. What is not for the monitor connection itself is only
// recorded: GDBus must not try to answer other connections' calls.
GDBusMessage* onMonitored(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* state = static_cast<BusMonitor::State*>(data);
    if (!incoming) return message;
    const char* destination = g_dbus_message_get_destination(message);
    // Replies to the monitor's own calls have to get through, or BecomeMonitor would wait for its
    // answer until the timeout.
    if (destination && state->self == destination) return message;
    BusMonitor::Message m;
    m.at = Clock::now();
    const auto type = g_dbus_message_get_message_type(message);
    // A call flagged as wanting no reply is not marked, since countCalls would otherwise wait for
    // an answer that does not come.
    m.call = type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
             !(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    m.reply = type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR;
    m.serial = g_dbus_message_get_serial(message);
    m.replySerial = g_dbus_message_get_reply_serial(message);
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    m.sender = text(g_dbus_message_get_sender(message));
    m.destination = text(destination);
    m.interface = text(g_dbus_message_get_interface(message));
    m.member = text(g_dbus_message_get_member(message));
    {
        std::lock_guard lock(state->mutex);
        state->seen.push_back(std::move(m));
    }
    // The filter owns the message it is given; returning null drops it, so the reference has to be
    // released here.
    g_object_unref(message);
    return nullptr;
}

}  // namespace

// Accepts an empty text for the session bus, "a11y" for the accessibility bus, or else a bus
// address that is used as it is. Failures end up in `error`, to be read through ok().
BusMonitor::BusMonitor(const std::string& which) : state_(std::make_unique<State>()) {
    std::string address = which;
    if (which.empty()) {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address = session ? session : "";
        if (address.empty()) state_->error = "DBUS_SESSION_BUS_ADDRESS is not set";
    } else if (which == "a11y") {
        address = accessibilityBusAddress(&state_->error);
    }
    if (address.empty()) return;
    state_->query = connectTo(address, &state_->error);
    state_->monitor = connectTo(address, &state_->error);
    if (!state_->query || !state_->monitor) return;
    // Set before the filter is added, as the filter reads it on another thread without the lock.
    state_->self = g_dbus_connection_get_unique_name(state_->monitor);
    state_->filter = g_dbus_connection_add_filter(state_->monitor, &onMonitored, state_.get(), nullptr);
    GError* e = nullptr;
    // An empty list of match rules asks for all messages; the number after it is the flags
    // argument, which is 0.
    GVariant* reply = g_dbus_connection_call_sync(
        state_->monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(asu)", nullptr, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    if (reply) {
        g_variant_unref(reply);
    } else {
        state_->error = std::string("BecomeMonitor failed: ") + (e ? e->message : "?");
        if (e) g_error_free(e);
    }
}

BusMonitor::~BusMonitor() {
    for (GDBusConnection* c : {state_->monitor, state_->query}) {
        if (!c) continue;
        if (c == state_->monitor) g_dbus_connection_remove_filter(c, state_->filter);
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
}

bool BusMonitor::ok() const { return state_->monitor && state_->query && state_->error.empty(); }
std::string BusMonitor::error() const { return state_->error; }

// Both ends are included, and the times are those of arrival at the monitor: a message sent before
// `to` but not yet read is missing, so the caller should leave the bus a moment to settle.
std::vector<BusMonitor::Message> BusMonitor::between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(state_->mutex);
    std::vector<Message> out;
    for (const auto& m : state_->seen)
        if (m.at >= from && m.at <= to) out.push_back(m);
    return out;
}

// Only unique names, which start with ':', are looked up. A bus does not hand out such a name
// twice, so a remembered answer stays right. The first question must come while the connection
// still exists, otherwise -1 is remembered. The map has no lock, so calls belong on one thread.
pid_t BusMonitor::processOf(const std::string& uniqueName) {
    if (uniqueName.empty() || uniqueName[0] != ':') return -1;
    if (auto it = state_->pids.find(uniqueName); it != state_->pids.end()) return it->second;
    pid_t owner = -1;
    GVariant* reply = g_dbus_connection_call_sync(
        state_->query, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", uniqueName.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
        guint32 p = 0;
        g_variant_get(reply, "(u)", &p);
        owner = static_cast<pid_t>(p);
        g_variant_unref(reply);
    }
    state_->pids[uniqueName] = owner;
    return owner;
}

// Asked afresh each time, because a well-known name can pass to another connection.
std::string BusMonitor::ownerOf(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(state_->query, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    std::string owner;
    if (reply) {
        const char* o = nullptr;
        g_variant_get(reply, "(&s)", &o);
        owner = o ? o : "";
        g_variant_unref(reply);
    }
    return owner;
}

CallCount countCalls(BusMonitor& a11y, BusMonitor& session, pid_t program, Clock::time_point from,
                     Clock::time_point to) {
    CallCount count;
    // Calls may be addressed to the registry by its well-known name or by its unique one, so both
    // are compared below.
    const std::string registry = a11y.ownerOf("org.a11y.atspi.Registry");
    struct Seen {
        BusMonitor::Message m;
        // Unique names are given out by each bus separately: ":1.5" may be two different
        // connections, so the bus is part of the keys below.
        bool onSession;
    };
    std::vector<Seen> all;
    for (auto& m : a11y.between(from, to)) all.push_back({m, false});
    for (auto& m : session.between(from, to)) all.push_back({m, true});
    // Stable, so messages of one bus with equal times stay in the order they were seen, a call
    // ahead of its answer.
    std::stable_sort(all.begin(), all.end(), [](const Seen& a, const Seen& b) { return a.m.at < b.m.at; });
    // The toolkit's bridge, by what only it asks.
    std::map<std::pair<bool, std::string>, bool> bridge;
    // A pass of its own ahead of the counting, so that a bridge's calls from before its telling
    // one are left out too. The mark rests on calls inside [from, to].
    for (const auto& s : all)
        if (s.m.call && (s.m.member == "Embed" || s.m.member == "GetAddress")) bridge[{s.onSession, s.m.sender}] = true;
    std::map<std::pair<bool, std::string>, bool> mine;
    // Remembers the verdict per connection. The bridge test comes first and spares those
    // connections the question to the bus.
    auto ours = [&](const Seen& s, const std::string& name) {
        const auto key = std::make_pair(s.onSession, name);
        if (auto it = mine.find(key); it != mine.end()) return it->second;
        BusMonitor& bus = s.onSession ? session : a11y;
        const bool yes = !bridge.count(key) && bus.processOf(name) == program;
        mine[key] = yes;
        return yes;
    };
    // Serials are unique only within one sender, so bus and sender are needed to tell two calls
    // apart.
    std::set<std::tuple<bool, std::string, uint32_t>> outstanding;  // our calls not yet answered
    bool walking = false;
    for (const auto& s : all) {
        if (s.m.call && ours(s, s.m.sender)) {
            // libatspi adds its match rules without waiting for the answers.
            if (s.m.member == "AddMatch" || s.m.member == "RemoveMatch") {
                // Skipping the rest keeps the call out of `outstanding`, so it neither opens nor
                // prolongs a wait; its answer later finds nothing to erase.
                ++count.unwaited;
                continue;
            }
            const std::string& d = s.m.destination;
            const bool toApplication = !s.onSession && d != "org.freedesktop.DBus" && d != registry &&
                                       d != "org.a11y.atspi.Registry";
            // Stays set from the first GetChildren on, and is set before the test below, so a wait
            // opened by that very call already counts as a path wait.
            if (toApplication && s.m.member == "GetChildren") walking = true;
            // A wait opens only when nothing else is out. Call A, call B, answer A, answer B make
            // one wait; call A, answer A, call B, answer B make two. A call left unanswered within
            // the stretch keeps the set filled, and no further wait is counted.
            if (outstanding.empty()) {
                ++count.waits;
                if (walking) ++count.pathWaits;
            }
            outstanding.insert({s.onSession, s.m.sender, s.m.serial});
            // The order matters: the bus daemon is recognised on either bus first, then all other
            // session bus calls go together, and only accessibility bus calls are split between
            // registry and applications.
            if (d == "org.freedesktop.DBus") ++count.toBusDaemon;
            else if (s.onSession) ++count.toSession;
            else if (d == registry || d == "org.a11y.atspi.Registry") ++count.toRegistry;
            else ++count.toApplications;
            count.calls.push_back((d == registry ? std::string("registry") : d) + " " + s.m.member);
        } else if (s.m.reply) {
            // An answer is addressed to the caller and carries the call's serial, which together
            // rebuild the key inserted above. Answers to other processes match nothing.
            outstanding.erase({s.onSession, s.m.destination, s.m.replySerial});
        }
    }
    return count;
}

}  // namespace vantorel::bench
