// A stand-in for a busy application on the accessibility bus: it sends a
// stream of tree and state events, and answers requests to its objects late
// or never. Every request it gets is written to a log, one line each
// ("asked Interface.Member path"), and each answer when it goes out
// ("answered Interface.Member path").
//   unresponsive_application LOG [--register] [--name NAME] [--answer-after MS] [--bursts N]
// --register: comes onto the registry as applications do (the desktop then
//             tells its clients of a new application);
// --answer-after MS: the name of its root is answered after MS; every other
//             request is never answered (without it, none is);
// --bursts N: N bursts of events, one each 5 ms, then quiet (without it,
//             they never stop).
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* kAccessiblePrefix = "/org/a11y/atspi/accessible";
const char* kRoot = "/org/a11y/atspi/accessible/root";

FILE* logFile = nullptr;
GDBusConnection* bus = nullptr;
std::string appName = "unresponsive-fixture";
int answerAfterMs = -1;
int bursts = -1;

void note(const char* what, GDBusMessage* m) {
    std::fprintf(logFile, "%s %s.%s %s\n", what, g_dbus_message_get_interface(m), g_dbus_message_get_member(m),
                 g_dbus_message_get_path(m));
    std::fflush(logFile);
}

bool is(GDBusMessage* m, const char* interface, const char* member) {
    const char* i = g_dbus_message_get_interface(m);
    const char* n = g_dbus_message_get_member(m);
    return i && n && std::strcmp(i, interface) == 0 && std::strcmp(n, member) == 0;
}

bool isNameRequest(GDBusMessage* m) {
    if (!is(m, "org.freedesktop.DBus.Properties", "Get")) return false;
    GVariant* body = g_dbus_message_get_body(m);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return false;
    const gchar* interface = nullptr;
    const gchar* property = nullptr;
    g_variant_get(body, "(&s&s)", &interface, &property);
    return std::strcmp(property, "Name") == 0;
}

void answer(GDBusMessage* request, GVariant* body) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(request);
    g_dbus_message_set_body(reply, body);
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
}

// Sees every message that comes in, on GDBus's own thread: requests are
// logged and answered late or dropped, so that the caller waits out its bound.
GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
    const char* path = g_dbus_message_get_path(m);
    if (!path || std::strncmp(path, kAccessiblePrefix, std::strlen(kAccessiblePrefix)) != 0) return m;
    note("asked", m);
    // libatspi's own first question about any sender, asked without waiting.
    if (is(m, "org.a11y.atspi.Application", "GetApplicationBusAddress")) {
        answer(m, g_variant_new("(s)", ""));
    } else if (answerAfterMs >= 0 && isNameRequest(m)) {
        g_object_ref(m);
        g_timeout_add(static_cast<guint>(answerAfterMs), [](gpointer data) -> gboolean {
            auto* request = static_cast<GDBusMessage*>(data);
            note("answered", request);
            answer(request, g_variant_new("(v)", g_variant_new_string(appName.c_str())));
            g_object_unref(request);
            return G_SOURCE_REMOVE;
        }, m);
    }
    g_object_unref(m);
    return nullptr;
}

GDBusConnection* accessibilityBus() {
    std::string address;
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) address = env;
    if (address.empty()) {
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session) return nullptr;
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return nullptr;
        const gchar* a = nullptr;
        g_variant_get(reply, "(&s)", &a);
        address = a;
        g_variant_unref(reply);
    }
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// One event as the toolkits' bridges send it.
void emit(GDBusConnection* bus, const char* path, const char* member, const char* detail, int detail1,
          GVariant* data) {
    g_dbus_connection_emit_signal(bus, nullptr, path, "org.a11y.atspi.Event.Object", member,
                                  g_variant_new("(siiva{sv})", detail, detail1, 0, data, nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: unresponsive_application LOG [--register] [--name NAME] [--answer-after MS] [--bursts N]\n");
        return 2;
    }
    bool registerApp = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--register") registerApp = true;
        else if (a == "--name" && i + 1 < argc) appName = argv[++i];
        else if (a == "--answer-after" && i + 1 < argc) answerAfterMs = std::atoi(argv[++i]);
        else if (a == "--bursts" && i + 1 < argc) bursts = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "unresponsive_application: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    logFile = std::fopen(argv[1], "a");
    if (!logFile) return 1;
    bus = accessibilityBus();
    if (!bus) {
        std::fprintf(stderr, "unresponsive_application: no accessibility bus\n");
        return 1;
    }
    g_dbus_connection_add_filter(bus, onMessage, nullptr, nullptr);
    const std::string self = g_dbus_connection_get_unique_name(bus);
    if (registerApp) {
        // The registry answers at once; it asks nothing of us before.
        g_dbus_connection_call(bus, "org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Socket", "Embed",
                               g_variant_new("((so))", self.c_str(), kRoot), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                               nullptr, nullptr, nullptr);
    }
    std::fprintf(logFile, "ready %s\n", self.c_str());
    std::fflush(logFile);
    // Children that come and go and objects that show, as a page that loads.
    g_timeout_add(5, [](gpointer) -> gboolean {
        const std::string self = g_dbus_connection_get_unique_name(bus);
        const std::string panel = std::string(kAccessiblePrefix) + "/1";
        const std::string item = std::string(kAccessiblePrefix) + "/2";
        emit(bus, panel.c_str(), "ChildrenChanged", "add", 0,
             g_variant_new("(so)", self.c_str(), item.c_str()));
        emit(bus, item.c_str(), "StateChanged", "showing", 1, g_variant_new_int32(0));
        emit(bus, item.c_str(), "ChildrenChanged", "remove", 0,
             g_variant_new("(so)", self.c_str(), item.c_str()));
        if (bursts > 0) --bursts;
        return bursts == 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
