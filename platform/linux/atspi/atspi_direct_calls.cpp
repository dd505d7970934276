/*
 * Talks to accessible applications over libatspi's own D-Bus connection, with messages built here,
 * so that several requests can be on their way before the first reply is waited for. connectionOf
 * gives the address of an accessible, send turns a request into a pending call, and awaitReply
 * takes that call and leaves a method return or nothing for the caller to parse. RequestBatch does
 * the same for long lists of paths, with a bounded number of requests open. The read-ahead is
 * state shared between calls: readChildrenWithRoles fills it, readChildren looks there before it
 * asks, and a main loop source or forgetReadAhead empties it.
 */
#include "atspi/atspi_direct_calls.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <unordered_map>

#include "atspi/atspi_element.h"
#include "atspi/toolkit_quirks.h"

// libatspi's own reader of an (so) reference, exported by every release:
// it makes or finds the accessible for it without asking anyone.
extern "C" AtspiAccessible* _atspi_dbus_consume_accessible(DBusMessageIter* iter);

namespace vantorel::linux_desktop {

namespace {

// Sends `method` of `interface` to `path`; null when it could not go out.
DBusPendingCall* send(DBusConnection* bus, const char* busName, const char* path, const char* interface,
                      const char* method, const std::function<void(DBusMessage*)>& arguments = {},
                      int timeoutMs = -1) {
    const DBusMessagePtr m(dbus_message_new_method_call(busName, path, interface, method));
    if (!m) return nullptr;
    // The callback runs before send returns, so it may capture the caller's locals by reference.
    if (arguments) arguments(m.get());
    DBusPendingCall* pending = nullptr;
    // A negative timeout is replaced by the shared one, since libdbus would read -1 as its own
    // default. On a closed connection libdbus can report success and still leave no pending call,
    // so callers have to test the pointer, not assume a reply will come.
    if (!dbus_connection_send_with_reply(bus, m.get(), &pending, timeoutMs < 0 ? remoteCallTimeout() : timeoutMs))
        pending = nullptr;
    countRemoteCalls(1);
    return pending;
}

// Waits for `pending` (taken) and gives its reply, whatever it is.
DBusMessagePtr awaitAnyReply(DBusPendingCall* pending) {
    // A request that could not go out passes through as null, so callers can keep such calls in
    // their lists and await every entry alike.
    if (!pending) return nullptr;
    // Blocks until the reply is in or the call's timeout has passed. On a timeout libdbus makes up
    // a NoReply error itself, so the caller still gets a message, and RequestBatch::run looks for
    // exactly that error.
    dbus_pending_call_block(pending);
    // Stealing moves the reply's reference to us, so the message outlives the pending call
    // released on the next line. The same call must not be awaited twice.
    DBusMessagePtr m(dbus_pending_call_steal_reply(pending));
    dbus_pending_call_unref(pending);
    return m;
}

// The reply when it is a method return; nothing for an error, a timeout or no call at all.
DBusMessagePtr awaitReply(DBusPendingCall* pending) {
    DBusMessagePtr m = awaitAnyReply(pending);
    if (m && dbus_message_get_type(m.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return nullptr;
    return m;
}

// The string in a Properties.Get reply.
std::optional<std::string> stringProperty(DBusMessage* m) {
    DBusMessageIter iter, variant;
    // Properties.Get wraps its value in a variant, so the string lies one level down. No value
    // means there was no usable answer, while an empty string means the property was read and is
    // empty.
    if (!m || !dbus_message_iter_init(m, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return std::nullopt;
    // libdbus lends a pointer into the message, so the text is copied before the message goes.
    const char* s = nullptr;
    dbus_message_iter_get_basic(&variant, &s);
    return std::string(s ? s : "");
}

DBusPendingCall* askProperty(const ApplicationConnection& to, const char* path, const char* name,
                             int timeoutMs = -1) {
    return send(
        to.bus, to.busName, path, DBUS_INTERFACE_PROPERTIES, "Get",
        [&](DBusMessage* m) {
            const char* interface = "org.a11y.atspi.Accessible";
            dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        },
        timeoutMs);
}

// The children an (so) array names; nothing for a reply of another shape.
std::optional<std::vector<GObjectPtr<AtspiAccessible>>> childrenIn(DBusMessage* m) {
    // With the whole signature checked, the iterator calls below need no checks of their own:
    // there is exactly one argument, and it is an array of structs.
    if (!m || std::strcmp(dbus_message_get_signature(m), "a(so)") != 0) return std::nullopt;
    std::vector<GObjectPtr<AtspiAccessible>> children;
    DBusMessageIter iter, array;
    dbus_message_iter_init(m, &iter);
    dbus_message_iter_recurse(&iter, &array);
    // The loop has no step of its own because the reader moves the iterator past each struct it
    // takes. A reference that gives no accessible is left out, so the result can be shorter than
    // the array.
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT)
        if (AtspiAccessible* child = _atspi_dbus_consume_accessible(&array)) children.emplace_back(child);
    return children;
}

// Children read ahead, for one turn of the main loop: what the application
// had a moment ago, as a listing of its windows is. A prepare that never
// dispatches sees every turn begin and forgets them.
struct ReadAhead {
    // Keyed by readAheadKey of the parent. An entry with an empty list is an answer too: that
    // parent was asked and had no children.
    std::unordered_map<std::string, std::vector<GObjectPtr<AtspiAccessible>>> children;
    bool forgetting = false;  // the source that forgets them is on the loop
};
// One store for the whole process, with no lock around it.
ReadAhead& readAhead() {
    static ReadAhead r;
    return r;
}

void forgetEachTurn() {
    ReadAhead& r = readAhead();
    if (r.forgetting) return;
    // Never set back: the source stays on the loop for good, so it is attached once however often
    // children are read ahead.
    r.forgetting = true;
    // Static because GLib keeps the pointer to this table for as long as the source lives.
    static GSourceFuncs funcs = {
        [](GSource*, gint* timeout) -> gboolean {
            *timeout = -1;
            // The loop calls prepare at the start of each turn, before it waits for events. The
            // timeout of -1 and the FALSE mean that this source neither shortens that wait nor
            // asks to be dispatched.
            if (!readAhead().children.empty()) readAhead().children.clear();
            return FALSE;
        },
        [](GSource*) -> gboolean { return FALSE; },
        [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
        nullptr, nullptr, nullptr};
    GSource* source = g_source_new(&funcs, sizeof(GSource));
    // A null context is the default one, whose loop must be running for the entries to be
    // forgotten by turn. The context holds its own reference, so ours can be dropped at once.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

// The space keeps the two parts apart, as neither a bus name nor an object path can contain one:
// ":1.42" and "/a/7" give ":1.42 /a/7".
std::string readAheadKey(const char* busName, const char* path) { return std::string(busName) + " " + path; }

// How many requests wait for their reply at once: enough to keep the
// application busy, far below the bus's limit on pending replies.
constexpr size_t kWindow = 256;

// The bound on an answer that nobody waits for.
constexpr int kLateAnswerMs = 10000;

// Past this many children a level is most likely a list, not a path.
constexpr size_t kReadAheadChildren = 16;

}  // namespace

// Gives nothing unless the bus, the bus name and the path are all there and the connection is
// open. The pointers are borrowed from the accessible and its application, so the result must not
// outlive them.
std::optional<ApplicationConnection> connectionOf(AtspiAccessible* accessible) {
    if (!accessible) return std::nullopt;
    AtspiObject* object = ATSPI_OBJECT(accessible);
    AtspiApplication* app = object->app;
    if (!app || !app->bus || !app->bus_name || !object->path || !dbus_connection_get_is_connected(app->bus))
        return std::nullopt;
    return ApplicationConnection{app->bus, app->bus_name, object->path};
}

bool RequestBatch::run(const std::vector<const std::string*>& paths, const char* interface, const char* method,
                       const std::function<void(size_t, DBusMessage*)>& reply,
                       const std::function<void(size_t, DBusMessage*)>& arguments) {
    // Oldest request first, so replies are handed over in the order of `paths`. With 300 paths,
    // 256 go out at once; before number 256 is sent, reply 0 is awaited, and so on.
    std::deque<std::pair<size_t, DBusPendingCall*>> waiting;
    bool answering = true;
    auto finish = [&] {
        auto [i, pending] = waiting.front();
        waiting.pop_front();
        DBusMessagePtr m = awaitAnyReply(pending);
        // Only a missing reply ends the batch, as each further request could cost a full timeout
        // too. Other errors, such as an object that is gone, concern one path: its callback gets
        // null and the batch goes on.
        if (m && dbus_message_is_error(m.get(), DBUS_ERROR_NO_REPLY)) answering = false;
        if (m && dbus_message_get_type(m.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) m.reset();
        reply(i, m.get());
    };
    // Requests already sent are still drained after a timeout, but later paths are never sent and
    // get no callback. If request 0 of 300 times out, number 256 still goes out in that same pass,
    // and 257 to 299 are skipped.
    for (size_t i = 0; i < paths.size() && answering; ++i) {
        if (waiting.size() >= kWindow) finish();
        DBusPendingCall* pending = nullptr;
        if (const DBusMessagePtr m{dbus_message_new_method_call(busName_, paths[i]->c_str(), interface, method)}) {
            if (arguments) arguments(i, m.get());
            if (!dbus_connection_send_with_reply(bus_, m.get(), &pending, timeout_)) pending = nullptr;
        }
        ++sent_;
        // A request that failed to go out is queued as null, so its callback still runs, in its
        // turn, with a null message.
        waiting.emplace_back(i, pending);
    }
    while (!waiting.empty()) finish();
    return answering;
}

std::optional<TextAndSelection> readTextAndSelection(AtspiAccessible* a) {
    const auto to = connectionOf(a);
    if (!to) return std::nullopt;
    auto request = [&](const char* method, std::initializer_list<dbus_int32_t> args) {
        return send(to->bus, to->busName, to->path, "org.a11y.atspi.Text", method, [&](DBusMessage* m) {
            for (dbus_int32_t arg : args) dbus_message_append_args(m, DBUS_TYPE_INT32, &arg, DBUS_TYPE_INVALID);
        });
    };
    // Both requests leave before either reply is awaited, so the application can work on the
    // second while we wait for the first. An end offset of -1 asks for the text to its end, and
    // selection 0 is the first one.
    DBusPendingCall* textCall = request("GetText", {0, -1});
    DBusPendingCall* selectionCall = request("GetSelection", {0});
    TextAndSelection out;
    if (const DBusMessagePtr m = awaitReply(textCall)) {
        const char* text = nullptr;
        if (dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
            out.text = text;
    }
    // The two answers stand alone: when one fails, its field stays as it was made and the other is
    // still returned.
    if (const DBusMessagePtr m = awaitReply(selectionCall)) {
        dbus_int32_t start = 0, end = 0;
        if (dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                  DBUS_TYPE_INVALID))
            out.selection = std::make_pair(start, end);
    }
    return out;
}

// `asked` tells the caller what a missing result means. True with no children returned means the
// request went out and failed or timed out; false means there was no connection, no request could
// be sent, or the reply had another shape.
std::optional<std::vector<GObjectPtr<AtspiAccessible>>> readChildren(AtspiAccessible* a, bool& asked) {
    asked = false;
    const auto to = connectionOf(a);
    if (!to) return std::nullopt;
    auto& ahead = readAhead().children;
    if (auto it = ahead.find(readAheadKey(to->busName, to->path)); it != ahead.end()) {
        asked = true;
        std::vector<GObjectPtr<AtspiAccessible>> children;
        // The caller gets references of its own and the entry stays, so a second look in the same
        // turn is answered from here too.
        for (const auto& child : it->second) children.push_back(retained(child.get()));
        return children;
    }
    DBusPendingCall* childrenCall = send(to->bus, to->busName, to->path, "org.a11y.atspi.Accessible", "GetChildren");
    if (!childrenCall) return std::nullopt;
    asked = true;
    const DBusMessagePtr m = awaitReply(childrenCall);
    if (!m) return std::nullopt;
    auto children = childrenIn(m.get());
    // An answer of another shape: the one-by-one reads may still work.
    if (!children) asked = false;
    return children;
}

// Takes one wait for the children, then sends the requests for all of them before awaiting any.
// Sixteen children make 32 further requests, a role and a child list each; seventeen make only 17,
// for the roles.
std::optional<std::vector<ChildWithRole>> readChildrenWithRoles(AtspiAccessible* a, bool& asked) {
    const auto to = connectionOf(a);
    auto read = readChildren(a, asked);
    if (!read) return std::nullopt;
    std::vector<ChildWithRole> children;
    for (auto& child : *read) children.push_back({std::move(child), std::nullopt});
    // A few children's own children come with their roles: the next look
    // down, if there is one, waits for nothing.
    const bool ahead = children.size() <= kReadAheadChildren;
    // Set up before anything is stored, so that no entry is left without something to forget it.
    if (ahead) forgetEachTurn();
    std::vector<DBusPendingCall*> roles, grandchildren;
    for (const auto& c : children) {
        const AtspiObject* o = ATSPI_OBJECT(c.child.get());
        // The requests go out on the parent's connection, so a child whose application has another
        // one, or lacks a name or path, is not asked. It stays in the result without a role.
        const bool reachable = o->app && o->app->bus == to->bus && o->app->bus_name && o->path;
        // Both lists get an entry for each child, null when nothing was asked, because the loop
        // below matches them to the children by index.
        roles.push_back(reachable ? send(to->bus, o->app->bus_name, o->path, "org.a11y.atspi.Accessible", "GetRole")
                                  : nullptr);
        grandchildren.push_back(reachable && ahead ? send(to->bus, o->app->bus_name, o->path,
                                                          "org.a11y.atspi.Accessible", "GetChildren")
                                                   : nullptr);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (const DBusMessagePtr r = awaitReply(roles[i])) {
            dbus_uint32_t role = 0;
            if (dbus_message_get_args(r.get(), nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID))
                children[i].role = static_cast<AtspiRole>(role);
        }
        if (!grandchildren[i]) continue;
        const DBusMessagePtr g = awaitReply(grandchildren[i]);
        // A failed or odd reply stores nothing, so a later readChildren asks the application
        // itself instead of taking the child for childless.
        if (auto read = childrenIn(g.get())) {
            const AtspiObject* o = ATSPI_OBJECT(children[i].child.get());
            // The key is the one readChildren builds for this child, which is how the next level
            // down finds the list. An older entry for the same child is replaced.
            readAhead().children[readAheadKey(o->app->bus_name, o->path)] = std::move(*read);
        }
    }
    return children;
}

// The entries hold references to accessibles, which are released here. The source on the loop
// stays and finds nothing to clear.
void forgetReadAhead() { readAhead().children.clear(); }

std::optional<FieldDetails> readFieldDetails(AtspiAccessible* a) {
    const auto to = connectionOf(a);
    if (!to) return std::nullopt;
    DBusPendingCall* statesCall = send(to->bus, to->busName, to->path, "org.a11y.atspi.Accessible", "GetState");
    DBusPendingCall* nameCall = askProperty(*to, to->path, "Name");
    DBusPendingCall* descriptionCall = askProperty(*to, to->path, "Description");
    DBusPendingCall* attributesCall =
        send(to->bus, to->busName, to->path, "org.a11y.atspi.Accessible", "GetAttributes");
    // All four replies are taken before any is judged, because awaiting is also what releases a
    // pending call: an early return in between would leave the rest unreleased.
    const DBusMessagePtr states = awaitReply(statesCall);
    const DBusMessagePtr name = awaitReply(nameCall);
    const DBusMessagePtr description = awaitReply(descriptionCall);
    const DBusMessagePtr attributes = awaitReply(attributesCall);

    dbus_uint32_t* words = nullptr;
    int count = 0;
    // The states are the one answer this cannot do without. A missing name, description or
    // attribute list only leaves its marks empty.
    if (!states || !dbus_message_get_args(states.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &count,
                                          DBUS_TYPE_INVALID))
        return std::nullopt;
    // The states come as a bit set in 32-bit words: state 40 is bit 8 of word 1. A state beyond
    // the words received counts as not set. The words belong to the `states` message, which has to
    // stay alive while this is used.
    auto has = [&](AtspiStateType state) {
        const int word = state / 32;
        return word < count && (words[word] & (1u << (state % 32))) != 0;
    };
    FieldDetails out;
    out.editable = has(ATSPI_STATE_EDITABLE);
    out.multiLine = has(ATSPI_STATE_MULTI_LINE);
    out.marks.name = stringProperty(name.get()).value_or("");
    out.marks.description = stringProperty(description.get()).value_or("");
    DBusMessageIter iter, array;
    if (attributes && dbus_message_iter_init(attributes.get(), &iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
        std::string placeholder, webPlaceholder;
        dbus_message_iter_recurse(&iter, &array);
        while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&array, &entry);
            const char* key = nullptr;
            const char* value = nullptr;
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&entry, &key);
                // The value is read only if a string follows the key; otherwise it stays null and
                // the entry is skipped.
                if (dbus_message_iter_next(&entry) && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING)
                    dbus_message_iter_get_basic(&entry, &value);
            }
            if (key && value) {
                const std::string_view k(key);
                if (k == kPlaceholderAttributes[0])
                    placeholder = value;
                else if (k == kPlaceholderAttributes[1])
                    webPlaceholder = value;
                else if (k == "xml-roles") out.marks.xmlRoles = value;
                else if (k == "text-input-type") out.marks.textInputType = value;
                else if (k == "autocomplete") out.marks.autocomplete = value;
            }
            dbus_message_iter_next(&array);
        }
        // In the order toolkit_quirks.h gives.
        out.marks.placeholder = placeholder.empty() ? webPlaceholder : placeholder;
    }
    return out;
}

// Asks the bus itself, not the applications, so one that hangs does not hold this up. The result
// has one entry for each name, in the same order, with no value where the call failed or the
// process id was 0.
std::vector<std::optional<pid_t>> readProcesses(const std::vector<std::string>& busNames) {
    DBusConnection* a11y = atspi_get_a11y_bus();
    std::vector<DBusPendingCall*> calls;
    for (const std::string& name : busNames)
        calls.push_back(a11y ? send(a11y, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                    "GetConnectionUnixProcessID",
                                    [&](DBusMessage* m) {
                                        const char* n = name.c_str();
                                        dbus_message_append_args(m, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
                                    })
                             : nullptr);
    std::vector<std::optional<pid_t>> pids;
    for (DBusPendingCall* call : calls) {
        const DBusMessagePtr m = awaitReply(call);
        dbus_uint32_t pid = 0;
        if (m && dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID) && pid != 0)
            pids.emplace_back(static_cast<pid_t>(pid));
        else
            pids.emplace_back(std::nullopt);
    }
    return pids;
}

// One entry for each object, in order. No value stands for an object that could not be asked or
// gave no usable answer, which differs from an empty name.
std::vector<std::optional<std::string>> readNames(const std::vector<AtspiAccessible*>& objects) {
    std::vector<DBusPendingCall*> calls;
    for (AtspiAccessible* o : objects) {
        const auto to = connectionOf(o);
        calls.push_back(to ? askProperty(*to, to->path, "Name") : nullptr);
    }
    std::vector<std::optional<std::string>> names;
    // The temporary reply lives to the end of this statement, long enough for stringProperty to
    // copy the text out.
    for (DBusPendingCall* call : calls) names.push_back(stringProperty(awaitReply(call).get()));
    return names;
}

// Returns at once; the callback runs later, when the connection dispatches the reply. It gets no
// value for an error or a timeout, so it has to cope with that and with whatever changed in the
// meantime.
bool askNameWithoutWaiting(AtspiAccessible* a, std::function<void(std::optional<std::string>)> answered) {
    const auto to = connectionOf(a);
    if (!to) return false;
    // Nobody waits for it: an application busy at its start may take its time.
    DBusPendingCall* pending = askProperty(*to, to->path, "Name", kLateAnswerMs);
    if (!pending) return false;
    using Answer = std::function<void(std::optional<std::string>)>;
    const bool set = dbus_pending_call_set_notify(
        pending,
        [](DBusPendingCall* call, void* data) {
            // The call is complete when this runs, so the reply is taken without blocking.
            DBusMessagePtr m(dbus_pending_call_steal_reply(call));
            if (m && dbus_message_get_type(m.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) m.reset();
            (*static_cast<Answer*>(data))(stringProperty(m.get()));
        },
        new Answer(std::move(answered)), [](void* data) { delete static_cast<Answer*>(data); });
    // Gives up only our reference: the connection keeps the call until it is answered or times
    // out, so this does not cancel it.
    dbus_pending_call_unref(pending);
    return set;
}

}  // namespace vantorel::linux_desktop
