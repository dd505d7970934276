/*
 * Turns bus signals into the four handlers. A filter on the accessibility bus connection hears of
 * its disconnection and of the registry's owner changes, while a name watch on the session bus
 * follows the launcher, whose new owner means a new bus. Flags keep a loss from being told twice
 * and a return from being told without a loss before it. Once the bus is lost, registry changes
 * are ignored for the rest of the object's life.
 */
#include "atspi/bus_watch.h"

#include <dbus/dbus.h>
#include <gio/gio.h>

#include <cstring>

namespace vantorel::linux_desktop {

namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kLauncherName = "org.a11y.Bus";

DBusHandlerResult filterMessage(DBusConnection*, DBusMessage* message, void* data) {
    auto* watch = static_cast<AccessibilityBusWatch*>(data);
    // libdbus makes this message itself when the connection drops; it does not come from the bus.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        watch->onDisconnected();
    } else if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        // The name is compared although the match rule already asks for it: the connection is
        // shared, and rules added by others bring their signals through this filter too. An empty
        // owner string means no owner.
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                  DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
            std::strcmp(name, kRegistryName) == 0)
            watch->onRegistryOwner(oldOwner, newOwner);
    }
    // Others (libatspi among them) see every message too.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

}  // namespace

AccessibilityBusWatch::AccessibilityBusWatch(DBusConnection* a11yBus, Handlers handlers)
    : bus_(a11yBus), handlers_(std::move(handlers)) {
    if (bus_) {
        // Our own reference keeps the connection valid until the destructor has removed the
        // filter.
        dbus_connection_ref(bus_);
        dbus_connection_add_filter(bus_, &filterMessage, this, nullptr);
        const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',interface='") +
                                 DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',arg0='" + kRegistryName + "'";
        // With no error argument the rule is sent without waiting for the bus to answer.
        dbus_bus_add_match(bus_, rule.c_str(), nullptr);
    }
    // The launcher owns a name on the session bus; a new owner after the bus
    // was lost is a new bus.
    launcherWatch_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, kLauncherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            static_cast<AccessibilityBusWatch*>(data)->onLauncherAppeared(owner ? owner : "");
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<AccessibilityBusWatch*>(data)->onLauncherVanished();
        },
        this, nullptr);
}

// The filter and the name watch both hold a bare pointer to this object, so both must be gone
// before it is.
AccessibilityBusWatch::~AccessibilityBusWatch() {
    if (launcherWatch_) g_bus_unwatch_name(launcherWatch_);
    if (bus_) {
        dbus_connection_remove_filter(bus_, &filterMessage, this);
        dbus_connection_unref(bus_);
    }
}

void AccessibilityBusWatch::onDisconnected() {
    if (busLost_) return;
    busLost_ = true;
    if (handlers_.busLost) handlers_.busLost();
    // The launcher may have been replaced before the loss reached us.
    if (!launcherOwner_.empty() && !firstLauncherOwner_.empty() && launcherOwner_ != firstLauncherOwner_ &&
        handlers_.busBack)
        handlers_.busBack();
}

// From ":1.3" to empty is a loss, and from empty to ":1.8" a return. A direct change from ":1.3"
// to ":1.8" tells nobody, nor does a first owner when no loss was seen.
void AccessibilityBusWatch::onRegistryOwner(const std::string& oldOwner, const std::string& newOwner) {
    if (busLost_) return;
    if (newOwner.empty() && !registryLost_) {
        registryLost_ = true;
        if (handlers_.registryLost) handlers_.registryLost();
    } else if (oldOwner.empty() && !newOwner.empty() && registryLost_) {
        registryLost_ = false;
        if (handlers_.registryBack) handlers_.registryBack();
    }
}

void AccessibilityBusWatch::onLauncherAppeared(const std::string& owner) {
    launcherOwner_ = owner;
    // The first owner seen is taken for the launcher of the bus in use; later owners are compared
    // with it.
    if (firstLauncherOwner_.empty()) {
        firstLauncherOwner_ = owner;
        return;
    }
    // A launcher replaced while our bus still works leaves us on the old bus.
    if (busLost_ && owner != firstLauncherOwner_ && handlers_.busBack) handlers_.busBack();
}

// Only the present owner is cleared. The first is kept, so that a launcher coming back under
// another unique name is known as new.
void AccessibilityBusWatch::onLauncherVanished() { launcherOwner_.clear(); }

}  // namespace vantorel::linux_desktop
