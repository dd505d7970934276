/*
 * Connects a test to the accessibility bus, whose address it asks for on the session bus, and
 * finds the process that owns a name on a given bus. The calls block, with method calls limited to
 * five seconds, and failures come back as null or -1 without a reason.
 */
#include "testing_support/accessibility_bus.h"

#include <gio/gio.h>

namespace vantorel::testing {

// The caller owns the returned connection and must unref it.
GDBusConnection* accessibilityBus() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(session);
    if (!reply) return nullptr;
    const gchar* address = nullptr;
    // "&s" borrows the string from the reply, so the reply is released only after the connection
    // attempt.
    g_variant_get(reply, "(&s)", &address);
    // The message bus flag makes GIO send the Hello call that a bus daemon expects first.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(reply);
    return bus;
}

// A name without an owner makes the call fail and gives -1.
pid_t processOwning(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return -1;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

}  // namespace vantorel::testing
