/*
 * Acts as the StatusNotifierWatcher on the session bus, and as its only host, so that a test can
 * see which tray items a process registers, read their menus and click entries. A private thread
 * runs a GLib main loop on its own connection; method calls, property reads and name changes
 * arrive there and update a mutex-guarded item list and state. The constructor blocks until the
 * watcher name is owned or setup has failed, so callers check ok() before the rest. Waiting, menu
 * reads and clicks run on the caller's thread over the same connection. A click goes from a label
 * to an entry id, then out as an event.
 */
#include "status_notifier_host.h"

#include <gio/gio.h>

#include <algorithm>

#include "desktop_support.h"

namespace vantorel::testing {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Bounds each blocking call made to an item, so a program that hangs costs a test two seconds per
// call and not a full stall.
constexpr int kCallTimeoutMs = 2000;

// GDBus checks incoming calls against this description before handing them on, which is why
// methodCall can unpack its string argument without testing the type. run() exports the first
// interface in it by index, so another one placed ahead would be exported instead.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Consumes the error: it is freed here, and since the pointer is passed by value the caller's copy
// dangles afterwards and must not be used again. A null error gives a fixed text.
std::string takeMessage(GError* error) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

// Callers that don't care for the reason pass null, and the message is dropped.
void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

// The name a watcher lists an item under.
std::string listedName(const StatusNotifierHost::Item& item) { return item.service + item.path; }

// Labels may mark their access key: '&' in the toolkit's text, '_' on the bus.
std::string withoutMnemonics(std::string label) {
    // Every mark goes, not just the first, so "E&xit" and "E_xit" both become "Exit". A literal
    // underscore goes too, "a_b" becoming "ab", so a comparison must strip both sides.
    std::erase(label, '&');
    std::erase(label, '_');
    return label;
}

// A layout node is (id, properties, children as variants of nodes).
void collectEntries(GVariant* node, std::vector<StatusNotifierHost::MenuEntry>& entries) {
    int32_t id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // The '@' forms hand out new references to the two containers, which are released at the end
    // of the function.
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    if (GVariant* label = g_variant_lookup_value(properties, "label", G_VARIANT_TYPE_STRING)) {
        entries.push_back({id, g_variant_get_string(label, nullptr)});
        g_variant_unref(label);
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        GVariant* inner = g_variant_get_variant(child);
        // The children are variants that could hold any type, and unpacking one with a format that
        // doesn't match is a programming error in GLib. A child of another shape is skipped.
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE("(ia{sv}av)"))) collectEntries(inner, entries);
        g_variant_unref(inner);
        g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(properties);
}

}  // namespace

// The C callbacks for GDBus. Being a nested type, it can reach the host's private members; each
// bus callback gets the host as its user data. They run on the loop thread, so what they share
// with callers goes through the mutex.
struct StatusNotifierHost::Bus {
    static void methodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* host = static_cast<StatusNotifierHost*>(self);
        const std::string name = method;
        if (name == "RegisterStatusNotifierItem") {
            const gchar* argument = nullptr;
            // "&s" borrows the text from the parameters; registerItem receives it as its own
            // std::string.
            g_variant_get(parameters, "(&s)", &argument);
            // The invocation passes along with the call: registerItem has to answer it exactly
            // once on each of its paths.
            host->registerItem(argument, sender ? sender : "", invocation);
        } else if (name == "RegisterStatusNotifierHost") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            host->emit("StatusNotifierHostRegistered", nullptr);
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                                  method);
        }
    }

    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer self) {
        auto* host = static_cast<StatusNotifierHost*>(self);
        const std::string name = property;
        if (name == "RegisteredStatusNotifierItems") {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
            // items() takes the lock itself and returns a copy, so the mutex must not be held
            // here.
            for (const Item& item : host->items()) g_variant_builder_add(&builder, "s", listedName(item).c_str());
            return g_variant_builder_end(&builder);
        }
        // The host is this object itself, registered from the start.
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    // An item goes when its owner leaves the bus.
    static void nameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self) {
        auto* host = static_cast<StatusNotifierHost*>(self);
        const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        // An empty new owner means the name has vanished. When a name appears or moves to another
        // connection the new owner is set, and the list stays as it is.
        if (*newOwner) return;
        // One service may have registered several items, and each needs its own signal. They are
        // copied out under the lock and announced after it is released, so no bus call is made
        // while holding the mutex. The match is on the service as registered: ":1.42" goes with
        // its connection, a well-known name as soon as that name is given up.
        std::vector<Item> gone;
        {
            std::lock_guard lock(host->mutex_);
            for (const Item& item : host->items_)
                if (item.service == name) gone.push_back(item);
            std::erase_if(host->items_, [&](const Item& item) { return item.service == name; });
        }
        for (const Item& item : gone)
            host->emit("StatusNotifierItemUnregistered", g_variant_new("(s)", listedName(item).c_str()));
    }

    static void nameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<StatusNotifierHost*>(self)->setState(State::running);
    }
    // GLib calls this when the name is taken from us, when it could not be had in the first place,
    // and when the connection closes.
    static void nameLost(GDBusConnection*, const gchar* name, gpointer self) {
        static_cast<StatusNotifierHost*>(self)->setState(State::failed, std::string(name) + " is not ours");
    }

    static gboolean quit(gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
};

// Context and loop exist before the thread starts, since run() uses both at once. The constructor
// returns on failure too, leaving the reason in error(). After a timeout the state is failed for
// good: setState ignores a name acquired later.
StatusNotifierHost::StatusNotifierHost() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return state_ != State::starting; })) {
        state_ = State::failed;
        error_ = "the session bus did not answer";
    }
}

StatusNotifierHost::~StatusNotifierHost() {
    // Through the loop's own context: a quit from this thread could come
    // before the loop runs and be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, Bus::quit, loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    // Only after the join, because the thread sets connection_ and uses all three objects until
    // run() returns. If setup failed and the loop never ran, the join returns at once and the
    // pending quit source goes with the context.
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void StatusNotifierHost::run() {
    // The bus calls back on the context that was the thread's default when
    // each object, subscription and name was set up.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // A connection of its own, so that closing it leaves nothing of the host
    // behind in this process.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address)
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    if (!connection_) {
        setState(State::failed, "no session bus: " + takeMessage(error));
    } else {
        // The empty setter slot fits the description above, where each property is read-only.
        static const GDBusInterfaceVTable vtable{Bus::methodCall, Bus::getProperty, nullptr, {}};
        // The object and the subscription come before the name is requested: a program that sees
        // the watcher appear may register at once, and must find the object there and have its
        // departure noticed.
        const guint object = g_dbus_connection_register_object(connection_, kWatcherPath, node->interfaces[0], &vtable,
                                                               this, nullptr, &error);
        if (!object) {
            setState(State::failed, std::string("cannot export ") + kWatcherPath + ": " + takeMessage(error));
        } else {
            const guint subscription = g_dbus_connection_signal_subscribe(
                connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Bus::nameOwnerChanged, this, nullptr);
            // Not queued: a watcher already on the bus is a failure to report.
            const guint owner =
                g_bus_own_name_on_connection(connection_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             Bus::nameAcquired, Bus::nameLost, this, nullptr);
            // Blocks until the destructor's quit source fires. nameAcquired and nameLost are
            // delivered from inside this loop, so the constructor's wait can end well only once it
            // turns.
            g_main_loop_run(loop_);
            // Releases the name before returning.
            g_bus_unown_name(owner);
            g_dbus_connection_signal_unsubscribe(connection_, subscription);
            g_dbus_connection_unregister_object(connection_, object);
        }
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    }
    g_free(address);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
}

// The state may turn to running only from starting, so a late success can't undo a failure, while
// a failure is taken at any time, even after running. An empty error keeps the earlier text.
void StatusNotifierHost::setState(State state, const std::string& error) {
    {
        std::lock_guard lock(mutex_);
        if (state == State::running && state_ != State::starting) return;
        state_ = state;
        if (!error.empty()) error_ = error;
    }
    changed_.notify_all();
}

bool StatusNotifierHost::ok() const {
    std::lock_guard lock(mutex_);
    return state_ == State::running;
}

std::string StatusNotifierHost::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::vector<StatusNotifierHost::Item> StatusNotifierHost::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void StatusNotifierHost::registerItem(const std::string& argument, const std::string& sender,
                                      GDBusMethodInvocation* invocation) {
    // An object path names an object of the caller; anything else is a bus
    // name, with the item at its usual path unless one follows.
    Item item;
    // Three forms are taken. "/Foo" from sender ":1.42" gives service ":1.42" and path "/Foo";
    // "org.example.App" gives that service with the usual path; ":1.42/Foo" is split at its first
    // slash.
    if (argument.starts_with('/')) {
        item = {sender, argument};
    } else {
        const auto slash = argument.find('/');
        item.service = argument.substr(0, slash);
        item.path = slash == std::string::npos ? kItemPath : argument.substr(slash);
    }
    // Later calls to the item use both parts as they stand, so malformed ones are refused here.
    // This also catches an empty argument, which leaves an empty service name.
    if (!g_dbus_is_name(item.service.c_str()) || !g_variant_is_object_path(item.path.c_str())) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "not a status notifier item: %s", argument.c_str());
        return;
    }
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        // Registering the same service and path twice is answered as a success, but the item is
        // listed and announced once.
        if (std::find(items_.begin(), items_.end(), item) == items_.end()) {
            items_.push_back(item);
            added = true;
        }
    }
    changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (added) emit("StatusNotifierItemRegistered", g_variant_new("(s)", listedName(item).c_str()));
}

// The watcher's bus name doubles as its interface name here. The null destination broadcasts the
// signal, and a null parameters value stands for a signal without arguments. A floating variant is
// consumed by the call, so callers don't unref it.
void StatusNotifierHost::emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, kWatcherPath, kWatcherName, signal, parameters, nullptr);
}

// Scans before it looks at the clock, so an item already present is found even with a zero
// timeout. If the process has several items, the one registered first wins.
std::optional<StatusNotifierHost::Item> StatusNotifierHost::waitForItemOf(pid_t pid,
                                                                          std::chrono::milliseconds timeout) {
    if (!ok()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Works on a copy of the list, so the loop thread can keep registering items while the
        // owners are looked up.
        for (const Item& item : items())
            if (processOwning(connection_, item.service) == pid) return item;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        // Woken by a registration; the timeout also catches an owner that
        // was not yet known to the bus when last asked.
        std::unique_lock lock(mutex_);
        // No predicate is needed, as any wakeup just leads to another scan. A registration that
        // lands between the scan and this wait is picked up within about 100 ms, by which the
        // deadline may also be overrun.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

std::optional<std::string> StatusNotifierHost::menuPathOf(const Item& item, std::string* error) {
    GError* callError = nullptr;
    // Asking for a "(v)" reply makes GLib turn any other shape into an error, so the unpacking
    // below always fits.
    GVariant* reply = g_dbus_connection_call_sync(connection_, item.service.c_str(), item.path.c_str(),
                                                  "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", kItemInterface, "Menu"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &callError);
    if (!reply) {
        setError(error, "the item has no menu: " + takeMessage(callError));
        return std::nullopt;
    }
    GVariant* menu = nullptr;
    g_variant_get(reply, "(v)", &menu);
    std::optional<std::string> path;
    // The property's variant may hold any type. Only an object path is accepted; a plain string is
    // reported with its type, "s", even if it looks like a path.
    if (g_variant_is_of_type(menu, G_VARIANT_TYPE_OBJECT_PATH))
        path = g_variant_get_string(menu, nullptr);
    else
        setError(error, std::string("the item's menu is a ") + g_variant_get_type_string(menu) + ", not a path");
    g_variant_unref(menu);
    g_variant_unref(reply);
    return path;
}

// An empty result can mean a failure or a menu without labels. Only the error text tells them
// apart, so a caller that needs to know must pass one in, empty, as menuEntryId does.
std::vector<StatusNotifierHost::MenuEntry> StatusNotifierHost::menuOf(const Item& item, std::string* error) {
    std::vector<MenuEntry> entries;
    const auto path = menuPathOf(item, error);
    if (!path) return entries;
    // The whole tree from the root, with every property.
    GError* callError = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, item.service.c_str(), path->c_str(), kMenuInterface, "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &callError);
    if (!reply) {
        setError(error, "the menu gave no layout: " + takeMessage(callError));
        return entries;
    }
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    collectEntries(root, entries);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
}

// Labels are compared without their access-key marks, so "Quit" finds "&Quit". With equal labels
// the first in depth-first order is returned, whichever submenu it sits in. On a miss the error
// quotes every label seen, marks included, to show what the menu did offer.
std::optional<int32_t> StatusNotifierHost::menuEntryId(const Item& item, const std::string& label, std::string* error) {
    std::string menuError;
    const auto entries = menuOf(item, &menuError);
    if (!menuError.empty()) {
        setError(error, menuError);
        return std::nullopt;
    }
    std::string seen;
    for (const MenuEntry& entry : entries) {
        if (withoutMnemonics(entry.label) == withoutMnemonics(label)) return entry.id;
        seen += (seen.empty() ? "\"" : ", \"") + entry.label + "\"";
    }
    setError(error, "no entry \"" + label + "\" in the menu; it has " + (seen.empty() ? "none" : seen));
    return std::nullopt;
}

// True means the event was written to the bus, not that the program acted on it. A test has to
// watch for the effect of the click itself.
bool StatusNotifierHost::click(const Item& item, int32_t id, std::string* error) {
    const auto path = menuPathOf(item, error);
    if (!path) return false;
    // As a panel clicks: the event goes out and nobody waits for an answer,
    // which a program that quits on it may never send.
    GDBusMessage* message =
        g_dbus_message_new_method_call(item.service.c_str(), path->c_str(), kMenuInterface, "Event");
    // Microseconds become milliseconds, cut to the 32 bits the event carries, so the value wraps
    // after about 49 days of uptime.
    const auto timestamp = static_cast<guint32>(g_get_monotonic_time() / 1000);
    g_dbus_message_set_body(message, g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), timestamp));
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* sendError = nullptr;
    // Sending only queues the message for GDBus's worker thread; the flush waits until it is
    // written out. The flush is skipped when sending fails, so sendError is set at most once.
    const bool sent =
        g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &sendError) &&
        g_dbus_connection_flush_sync(connection_, nullptr, &sendError);
    // Sending doesn't take over our reference, so it is dropped here whether or not the click went
    // out.
    g_object_unref(message);
    if (!sent) setError(error, "the click did not go out: " + takeMessage(sendError));
    return sent;
}

}  // namespace vantorel::testing
