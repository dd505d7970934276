/*
 * Talks D-Bus straight to applications' accessibility objects, so that several requests can be on
 * their way at once instead of one blocking round trip per value. connectionOf turns an accessible
 * into the connection, bus name and path to send to; the reads send first and wait afterwards, and
 * RequestBatch::run does the same for a list of paths with a bounded number outstanding. Replies
 * are taken in the order of sending. A request that could not be sent travels on as a null pending
 * call and ends as a null reply, which keeps results aligned with their requests.
 */
#include "atspi_direct_calls.h"

#include <cstring>
#include <deque>
#include <initializer_list>

#include "atspi_element.h"

// libatspi's own reader of an (so) reference, exported by every release:
// it makes or finds the accessible for it without asking anyone.
extern "C" AtspiAccessible* _atspi_dbus_consume_accessible(DBusMessageIter* iter);

namespace vantorel::linux_desktop {

namespace {

// Sends `method` of `interface` to `path`; null when it could not go out.
DBusPendingCall* send(DBusConnection* bus, const char* busName, const char* path, const char* interface,
                      const char* method, const std::function<void(DBusMessage*)>& arguments = {}) {
    const DBusMessagePtr m(dbus_message_new_method_call(busName, path, interface, method));
    if (!m) return nullptr;
    if (arguments) arguments(m.get());
    DBusPendingCall* pending = nullptr;
    // libdbus can report success on a closed connection and still leave `pending` null, so callers
    // must go by the pointer.
    if (!dbus_connection_send_with_reply(bus, m.get(), &pending, remoteCallTimeout())) pending = nullptr;
    countRemoteCalls(1);
    return pending;
}

// Waits for `pending` (taken) and gives its reply, whatever it is.
DBusMessagePtr awaitAnyReply(DBusPendingCall* pending) {
    if (!pending) return nullptr;
    // When the time runs out libdbus supplies a NoReply error as the reply, so a timeout arrives
    // here as a message too.
    dbus_pending_call_block(pending);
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

// How many requests wait for their reply at once: enough to keep the
// application busy, far below the bus's limit on pending replies.
constexpr size_t kWindow = 256;

}  // namespace

// Reads libatspi's own fields and asks nobody. No reference is taken, so the accessible has to be
// held for as long as the result is used.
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
    // Index of the path and its call, oldest first; the index is what lets `reply` match an answer
    // to its path.
    std::deque<std::pair<size_t, DBusPendingCall*>> waiting;
    bool answering = true;
    auto finish = [&] {
        auto [i, pending] = waiting.front();
        waiting.pop_front();
        DBusMessagePtr m = awaitAnyReply(pending);
        // Only a missing reply ends the batch. Other errors, such as an object that has gone, give
        // a null reply for their path and sending goes on.
        if (m && dbus_message_is_error(m.get(), DBUS_ERROR_NO_REPLY)) answering = false;
        if (m && dbus_message_get_type(m.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) m.reset();
        reply(i, m.get());
    };
    for (size_t i = 0; i < paths.size() && answering; ++i) {
        // With 600 paths, 0 to 255 go out without waiting and 256 first waits for 0. If 0 times
        // out, 256 is still sent, the loop stops, and 1 to 256 are drained: `reply` runs for 257
        // paths and not for the other 343.
        if (waiting.size() >= kWindow) finish();
        DBusPendingCall* pending = nullptr;
        if (const DBusMessagePtr m{dbus_message_new_method_call(busName_, paths[i]->c_str(), interface, method)}) {
            if (arguments) arguments(i, m.get());
            if (!dbus_connection_send_with_reply(bus_, m.get(), &pending, timeout_)) pending = nullptr;
        }
        ++sent_;
        // Queued even when null, so that `reply` is also called for a request that failed to go
        // out.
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
    // Both requests leave before either reply is awaited. 0 to -1 asks for the whole text, and
    // selection 0 is the first one.
    DBusPendingCall* textCall = request("GetText", {0, -1});
    DBusPendingCall* selectionCall = request("GetSelection", {0});
    TextAndSelection out;
    if (const DBusMessagePtr m = awaitReply(textCall)) {
        // Points into the reply, whose memory goes with `m` at the end of this block.
        const char* text = nullptr;
        if (dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
            out.text = text;
    }
    if (const DBusMessagePtr m = awaitReply(selectionCall)) {
        dbus_int32_t start = 0, end = 0;
        if (dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                  DBUS_TYPE_INVALID))
            out.selection = std::make_pair(start, end);
    }
    // Each part fails by itself: an error in one leaves the other filled in, and a value is
    // returned even when both failed.
    return out;
}

// On failure `asked` tells the reasons apart: true when the application got the request but gave
// an error or no answer, false when no request was made or its answer had another shape.
std::optional<std::vector<GObjectPtr<AtspiAccessible>>> readChildren(AtspiAccessible* a, bool& asked) {
    asked = false;
    const auto to = connectionOf(a);
    if (!to) return std::nullopt;
    DBusPendingCall* childrenCall = send(to->bus, to->busName, to->path, "org.a11y.atspi.Accessible", "GetChildren");
    if (!childrenCall) return std::nullopt;
    asked = true;
    const DBusMessagePtr m = awaitReply(childrenCall);
    if (!m) return std::nullopt;
    if (std::strcmp(dbus_message_get_signature(m.get()), "a(so)") != 0) {
        asked = false;  // an answer of another shape: the one-by-one reads may still work
        return std::nullopt;
    }
    // Consuming a reference also steps `array` to the next one, which is what ends the loop.
    // References that give no accessible are left out, so the result can be shorter than the
    // reply.
    std::vector<GObjectPtr<AtspiAccessible>> children;
    DBusMessageIter iter, array;
    dbus_message_iter_init(m.get(), &iter);
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT)
        if (AtspiAccessible* child = _atspi_dbus_consume_accessible(&array)) children.emplace_back(child);
    return children;
}

std::optional<std::vector<ChildWithRole>> readChildrenWithRoles(AtspiAccessible* a, bool& asked) {
    const auto to = connectionOf(a);
    auto read = readChildren(a, asked);
    if (!read) return std::nullopt;
    std::vector<ChildWithRole> children;
    for (auto& child : *read) children.push_back({std::move(child), std::nullopt});
    // Runs parallel to `children`, with null where no role was asked for; such a child keeps an
    // empty role.
    std::vector<DBusPendingCall*> roles;
    for (const auto& c : children) {
        const AtspiObject* o = ATSPI_OBJECT(c.child.get());
        // A child may belong to another application than its parent, so the request goes to the
        // child's own bus name, and only if it is on the same connection.
        roles.push_back(o->app && o->app->bus == to->bus && o->app->bus_name && o->path
                            ? send(to->bus, o->app->bus_name, o->path, "org.a11y.atspi.Accessible", "GetRole")
                            : nullptr);
    }
    for (size_t i = 0; i < children.size(); ++i)
        if (const DBusMessagePtr r = awaitReply(roles[i])) {
            dbus_uint32_t role = 0;
            if (dbus_message_get_args(r.get(), nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID))
                children[i].role = static_cast<AtspiRole>(role);
        }
    return children;
}

}  // namespace vantorel::linux_desktop
