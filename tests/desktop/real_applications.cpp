/*
 * Starts a desktop application in a throwaway home, finds its search field over AT-SPI and
 * rebuilds the field's text from the change events it sends. A table describes each application
 * and the shape of its field. The calls build on each other: waitOnBus sets the application object
 * that openSearchField and followField walk, and these set the field that onEvent compares event
 * sources with. Events arrive only while the main context turns, so the waits go through
 * pumpAccessibility, which also retries the searches. Object pointers handed out by
 * RunningApplication stay owned by it and are released in its destructor.
 */
#include "real_applications.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "desktop_support.h"

namespace vantorel::testing {
namespace {

std::string pagesUrl() { return "file://" + std::string(VANTOREL_SOURCE_DIR) + "/tests/desktop/pages"; }
std::string pageUrl() { return pagesUrl() + "/search.html"; }

// The words in braces stay as they are here, since the home folder exists only once a run starts;
// the RunningApplication constructor fills them in.
std::vector<std::string> chromiumArguments() {
    std::vector<std::string> args{"--force-renderer-accessibility", "--password-store=basic", "--no-first-run",
                                  "--no-default-browser-check", "--user-data-dir={home}/chromium",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync"};
    // Its sandbox refuses to run as root, and is wanted everywhere else.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("{page}");
    return args;
}

// Replaces each occurrence of the three words, so "--user-data-dir={home}/chromium" with home
// "/tmp/x" becomes "--user-data-dir=/tmp/x/chromium". The search goes on behind the inserted
// value, so a value that held its own word could not loop forever. "{page}" does not match inside
// "{pages}" because the closing brace is part of the word.
std::string substituted(std::string text, const std::string& home) {
    for (const auto& [word, value] :
         {std::pair<std::string, std::string>{"{home}", home}, {"{pages}", pagesUrl()}, {"{page}", pageUrl()}}) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + value.size()))
            text.replace(at, word.size(), value);
    }
    return text;
}

// Takes over a string the caller has to free and copies it. Null becomes "", so a failed read
// looks the same as an empty answer.
std::string owned(gchar* text) {
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

// Compares by bus name and object path, because the same remote object may be held through two
// different local pointers. Two nulls count as equal, one null does not.
bool samePlace(AtspiAccessible* a, AtspiAccessible* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    auto* x = ATSPI_OBJECT(a);
    auto* y = ATSPI_OBJECT(b);
    return x->app && y->app && x->path && y->path && std::strcmp(x->app->bus_name, y->app->bus_name) == 0 &&
           std::strcmp(x->path, y->path) == 0;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states) g_object_unref(states);
    return has;
}

// Splits the pair at its first colon: "placeholder-text:Search for files" looks up
// "placeholder-text" and compares the rest exactly. Later colons belong to the value.
bool hasAttribute(AtspiAccessible* object, const std::string& pair) {
    const auto colon = pair.find(':');
    GHashTable* attributes = atspi_accessible_get_attributes(object, nullptr);
    if (!attributes) return false;
    const auto* value =
        static_cast<const char*>(g_hash_table_lookup(attributes, pair.substr(0, colon).c_str()));
    // The colon test has to come before substr: npos + 1 wraps to 0, and the whole pair would be
    // compared as the value. A pair without a colon therefore matches nothing.
    const bool has = value && colon != std::string::npos && pair.substr(colon + 1) == value;
    g_hash_table_unref(attributes);
    return has;
}

// Asks for a box with a positive size whose corner is not at negative screen coordinates. An
// object without the component interface, or whose extents cannot be read, has no room.
bool hasRoom(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    AtspiRect* box = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
    const bool room = box && box->x >= 0 && box->y >= 0 && box->width > 0 && box->height > 0;
    g_free(box);
    if (component) g_object_unref(component);
    return room;
}

}  // namespace

// Built on the first call and shared afterwards. The rows are filled by position in the member
// order of RealApplication and FieldShape, so a member added or moved there shifts the values in
// each row here.
const std::vector<RealApplication>& realApplications() {
    static const std::vector<RealApplication> apps{
        // The field is in a tool bar one level down, under a filler, marked
        // only by its placeholder; on screen and focused from the start.
        {"Catfish", "GTK 3", "catfish", "/usr/bin/catfish", {}, "catfish", {}, false,
         {"text", "", "", "placeholder-text:Search for files", "tool bar"}, {}},
        // Its find bar is made on Ctrl+F; the entry of a combo box with no
        // name, description or placeholder.
        {"Mousepad", "GTK 3", "mousepad", "/usr/bin/mousepad", {}, "mousepad", {"ctrl+f"}, false,
         {"text", "", "", "", "combo box"}, {}},
        // Made on Ctrl+F, 16 levels down, named after its widget class;
        // every text read answers with nothing.
        {"GnomeTextEditor", "GTK 4", "gnome-text-editor", "/usr/bin/gnome-text-editor", {}, "gnome-text-editor",
         {"ctrl+f"}, false, {"text", "EditorSearchEntry", "", "", "filler"}, {}},
        // There from the start but of no size; typing anywhere in the window
        // opens it and lands there. Searches as you type.
        {"GnomeFontViewer", "GTK 4", "gnome-font-viewer", "/usr/bin/gnome-font-viewer", {}, "gnome-font-viewer",
         {}, false, {"entry", "GtkSearchEntry", "", "", "form"}, {}},
        // Hidden until Ctrl+F; its placeholder shows as its description.
        {"FeatherPad", "Qt 5", "featherpad", "/usr/bin/featherpad", {}, "FeatherPad", {"ctrl+f"}, false,
         {"text", "", "Search...", "", "combo box"}, {}},
        // A page's search box, below the document; the address bar also
        // speaks of search and must not be taken for it.
        {"ChromiumPage", "Chromium", "chromium", "/usr/bin/chromium", chromiumArguments(), "Chromium", {}, true,
         {"entry", "Search", "", "text-input-type:search", "document web"}, {}},
    };
    return apps;
}

// Offsets count characters while std::string counts bytes, so the offset is converted first: in
// "né", character offset 2 is byte 3. An offset outside the text is clamped to its nearest end. An
// empty insert still counts as a change.
void TextFromEvents::insert(long offset, const std::string& text) {
    const long length = g_utf8_strlen(text_.c_str(), -1);
    offset = std::clamp(offset, 0L, length);
    const auto at = g_utf8_offset_to_pointer(text_.c_str(), offset) - text_.c_str();
    text_.insert(static_cast<size_t>(at), text);
    ++changes_;
}

// Both ends are kept within the text before they are turned into byte positions. With "meeting
// notes" (13 characters), offset 12 and length 1 leave "meeting note"; offset 20 is clamped to 13
// and erases nothing, yet counts as a change.
void TextFromEvents::remove(long offset, long length) {
    const long total = g_utf8_strlen(text_.c_str(), -1);
    offset = std::clamp(offset, 0L, total);
    const long end = length < 0 ? total : std::min(total, offset + length);
    const auto from = g_utf8_offset_to_pointer(text_.c_str(), offset) - text_.c_str();
    const auto to = g_utf8_offset_to_pointer(text_.c_str(), end) - text_.c_str();
    text_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    ++changes_;
}

// The condition is tested before the first turn and once more after the deadline, so a result that
// came in at the last moment still counts. The deadline is looked at only between calls of `done`,
// so a slow condition can overrun it.
bool pumpAccessibility(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        // The iteration does not block, as a blocking one could sleep past the deadline when no
        // event comes; the short sleep keeps an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

RunningApplication::RunningApplication(const RealApplication& app) : app_(app) {
    // A function-local static runs this once per process, however many applications are started.
    static const bool initialised = [] {
        atspi_init();
        // A hung application must not hang the test.
        atspi_set_timeout(2000, 5000);
        return true;
    }();
    (void)initialised;
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/vantorel-real-app-XXXXXX";
    if (mkdtemp(folder)) home_ = folder;
    for (const char* sub : {".config", ".cache", ".local/share", "runtime"}) std::filesystem::create_directories(home_ / sub);
    for (const auto& [path, text] : app_.homeFiles) {
        // The folder has to be there first, since ofstream creates the file but no folders.
        std::filesystem::create_directories((home_ / path).parent_path());
        std::ofstream(home_ / path) << text;
    }
    // Its output goes to a log beside its home; exec keeps the pid.
    log_ = home_.string() + ".log";
    // After the script, "sh" becomes $0 and the log path $1; the shift drops the log path, which
    // leaves the executable and its arguments as "$@". They are passed as separate words and never
    // parsed by the shell, so spaces in them survive.
    std::vector<std::string> argv{"/bin/sh", "-c", "log=$1; shift; exec \"$@\" >\"$log\" 2>&1", "sh", log_,
                                  app_.executable};
    for (const auto& a : app_.arguments) argv.push_back(substituted(a, home_.string()));
    // Both browsers and the GNOME programs write under HOME and the XDG
    // folders whatever their own options say.
    process_ = std::make_unique<ChildProcess>(
        argv, std::vector<std::string>{"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                                       "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
                                       "XDG_DATA_HOME=" + (home_ / ".local/share").string()});
}

RunningApplication::~RunningApplication() {
    // The listener calls back with `this` and reads field_, so it is taken off before the field is
    // released.
    if (listener_) {
        atspi_event_listener_deregister(listener_, "object:text-changed:insert", nullptr);
        atspi_event_listener_deregister(listener_, "object:text-changed:delete", nullptr);
        g_object_unref(listener_);
    }
    if (field_) g_object_unref(field_);
    if (application_) g_object_unref(application_);
    // The process has to be gone before its home is removed, or it could still write there. The
    // error codes below keep a failed clean-up from throwing out of the destructor.
    process_.reset();
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    if (!log_.empty()) std::filesystem::remove(log_, ignored);
}

// Gives at most the last 2000 bytes, or an empty string when the log cannot be opened.
std::string RunningApplication::logTail() const {
    std::ifstream in(log_);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

pid_t RunningApplication::pid() const { return process_ ? process_->pid() : -1; }
bool RunningApplication::running() { return process_ && process_->running(); }

// Scans the desktop's children again and again until one matches. It gives up early when the
// process exits, so a crash at start does not cost the whole timeout.
AtspiAccessible* RunningApplication::waitOnBus(std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    pumpAccessibility(
        [&] {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            const int n = atspi_accessible_get_child_count(desktop, nullptr);
            for (int i = 0; i < n && !application_; ++i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                if (!child) continue;
                // The name alone could match another instance, hence the pid as well. An
                // application that has no window yet is dropped and looked up afresh on the next
                // scan. The match keeps the reference it came with; the others give theirs back.
                if (static_cast<pid_t>(atspi_accessible_get_process_id(child, nullptr)) == pid() &&
                    owned(atspi_accessible_get_name(child, nullptr)) == app_.busName &&
                    atspi_accessible_get_child_count(child, nullptr) > 0)
                    application_ = child;
                else
                    g_object_unref(child);
            }
            g_object_unref(desktop);
            if (!application_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return application_ != nullptr || !running();
        },
        timeout);
    timeToBus_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return application_;
}

// Tests the object itself; the ancestor role is left to findField, which knows the path. The role
// is compared even when the shape's role is empty, unlike the other members.
bool RunningApplication::fits(AtspiAccessible* object, const FieldShape& shape) const {
    if (owned(atspi_accessible_get_role_name(object, nullptr)) != shape.role) return false;
    // The application's document may have the same role as its search field; refusing multi-line
    // texts tells the two apart.
    if (!hasState(object, ATSPI_STATE_EDITABLE) || hasState(object, ATSPI_STATE_MULTI_LINE)) return false;
    if (!shape.name.empty() && owned(atspi_accessible_get_name(object, nullptr)) != shape.name) return false;
    if (!shape.description.empty() && owned(atspi_accessible_get_description(object, nullptr)) != shape.description)
        return false;
    if (!shape.attribute.empty() && !hasAttribute(object, shape.attribute)) return false;
    // Only the presence of the text interface matters, so its reference is dropped at once.
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text) return false;
    g_object_unref(text);
    return true;
}

// Returns a new reference that the caller has to release, or null. The first match in tree order
// wins.
AtspiAccessible* RunningApplication::findField(const FieldShape& shape) {
    // Depth first, each object with the roles above it; bounded in depth and
    // in the number of objects, as the program's own search has to be.
    struct Step {
        AtspiAccessible* object;
        int depth;
        bool underAncestor;
    };
    std::vector<Step> stack;
    const int windows = atspi_accessible_get_child_count(application_, nullptr);
    // Children are pushed last to first, so the first one is popped first. A window starts as not
    // being under the ancestor, so it is never taken for the field itself.
    for (int i = windows - 1; i >= 0; --i)
        if (AtspiAccessible* w = atspi_accessible_get_child_at_index(application_, i, nullptr))
            stack.push_back({w, 1, false});
    AtspiAccessible* found = nullptr;
    int walked = 0;
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        // After a match or at the object limit the loop goes on, but only to release what is still
        // on the stack.
        if (!found && walked < kMaxObjectsWalked) {
            ++walked;
            if (step.underAncestor && fits(step.object, shape)) {
                // A second reference is taken because the one held by the step is dropped at the
                // end of the round.
                found = g_object_ref(step.object);
            } else if (step.depth < kMaxFieldDepth) {
                // Once an ancestor has the role, all objects below it inherit the mark. For
                // Catfish, the tool bar marks its filler and the filler passes the mark on to the
                // field. An empty ancestor role marks each object below a window.
                const bool under = step.underAncestor ||
                                   owned(atspi_accessible_get_role_name(step.object, nullptr)) == shape.ancestorRole;
                const int n = atspi_accessible_get_child_count(step.object, nullptr);
                for (int i = n - 1; i >= 0; --i)
                    if (AtspiAccessible* c = atspi_accessible_get_child_at_index(step.object, i, nullptr))
                        stack.push_back({c, step.depth + 1, under || shape.ancestorRole.empty()});
            }
        }
        g_object_unref(step.object);
    }
    return found;
}

// Needs waitOnBus to have succeeded. The keys are pressed once, before the search; only the search
// is repeated, as a second press might act on a field that is already open.
AtspiAccessible* RunningApplication::openSearchField(std::chrono::milliseconds timeout) {
    if (!application_ || !focusWindowOf(pid())) return nullptr;
    for (const auto& key : app_.openKeys)
        if (!pressKey(key)) return nullptr;
    pumpAccessibility(
        [&] {
            field_ = findField(app_.field);
            // A page still loading may list its box before giving it room.
            if (field_ && app_.clickToFocus && !hasRoom(field_)) {
                // Let go again, so that the next round searches anew instead of ending with a box
                // that cannot be clicked.
                g_object_unref(field_);
                field_ = nullptr;
            }
            if (!field_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return field_ != nullptr || !running();
        },
        timeout);
    if (!field_) return nullptr;
    // Listening starts before anything is typed, so the first characters are not missed. The
    // followed text starts out empty whatever the field already holds.
    listener_ = atspi_event_listener_new(&RunningApplication::onEvent, this, nullptr);
    atspi_event_listener_register(listener_, "object:text-changed:insert", nullptr);
    atspi_event_listener_register(listener_, "object:text-changed:delete", nullptr);
    if (app_.clickToFocus) {
        AtspiComponent* component = atspi_accessible_get_component_iface(field_);
        AtspiRect* box = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
        // Clicks the middle of the box: one at 100,40 of size 200 by 30 is clicked at 200,55.
        const bool clicked = box && box->width > 0 && box->height > 0 &&
                             xdotool({"mousemove", "--sync", std::to_string(box->x + box->width / 2),
                                      std::to_string(box->y + box->height / 2), "click", "1"});
        g_free(box);
        if (component) g_object_unref(component);
        if (!clicked) return nullptr;
        pumpAccessibility([&] { return hasState(field_, ATSPI_STATE_FOCUSED); }, std::chrono::seconds(5));
    }
    return field_;
}

// The old field is let go only when the new one is found, so a failed search leaves the earlier
// one followed.
AtspiAccessible* RunningApplication::followField(const FieldShape& shape, std::chrono::milliseconds timeout) {
    if (!application_) return nullptr;
    AtspiAccessible* found = nullptr;
    pumpAccessibility(
        [&] {
            found = findField(shape);
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return found != nullptr || !running();
        },
        timeout);
    if (!found) return nullptr;
    if (field_) g_object_unref(field_);
    field_ = found;
    // The text gathered so far belongs to the old field. An existing listener can stay, because
    // onEvent compares with whatever field_ is at that moment.
    followed_ = TextFromEvents();
    if (!listener_) {
        listener_ = atspi_event_listener_new(&RunningApplication::onEvent, this, nullptr);
        atspi_event_listener_register(listener_, "object:text-changed:insert", nullptr);
        atspi_event_listener_register(listener_, "object:text-changed:delete", nullptr);
    }
    return field_;
}

// The registration names no application, so text changes from other fields and programs arrive
// here too and are dropped by their source.
void RunningApplication::onEvent(AtspiEvent* event, void* data) {
    auto* self = static_cast<RunningApplication*>(data);
    // Each event is handed over to the listener, to free.
    if (!samePlace(event->source, self->field_)) {
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        return;
    }
    const char* text = G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : nullptr;
    // For an insert, detail1 is the character offset and the text comes in any_data; for a delete,
    // detail2 is the number of characters removed.
    if (std::strcmp(event->type, "object:text-changed:insert") == 0)
        self->followed_.insert(event->detail1, text ? text : "");
    else if (std::strcmp(event->type, "object:text-changed:delete") == 0)
        self->followed_.remove(event->detail1, event->detail2);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Neither call names a field: the keys go to whatever has the keyboard, so the field has to be
// opened first.
bool RunningApplication::type(const std::string& text) { return typeText(text); }
bool RunningApplication::pressReturn() { return pressKey("Return"); }

// Returns the followed text on a timeout too, so a failing comparison can show what did arrive.
std::string RunningApplication::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
    pumpAccessibility([&] { return followed_.text() == text; }, timeout);
    return followed_.text();
}

}  // namespace vantorel::testing
