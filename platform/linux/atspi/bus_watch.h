// Watches the accessibility bus and its registry come and go. libatspi keeps
// talking to a bus that is gone and cannot be pointed at a new one, so the
// owner is told, once per change, and decides what to do.
#pragma once

#include <functional>
#include <string>

typedef struct DBusConnection DBusConnection;
typedef struct _GDBusConnection GDBusConnection;

namespace vantorel::linux_desktop {

class AccessibilityBusWatch {
public:
    struct Handlers {
        std::function<void()> busLost;
        std::function<void()> busBack;  // a new bus, after a loss
        std::function<void()> registryLost;
        std::function<void()> registryBack;
    };

    // `a11yBus` is libatspi's connection, taken before libatspi adds its own
    // filters: the watch's filter must see the registry's owner changes first.
    AccessibilityBusWatch(DBusConnection* a11yBus, Handlers handlers);
    ~AccessibilityBusWatch();
    AccessibilityBusWatch(const AccessibilityBusWatch&) = delete;
    AccessibilityBusWatch& operator=(const AccessibilityBusWatch&) = delete;

    // For the filter and the name watch.
    void onDisconnected();
    void onRegistryOwner(const std::string& oldOwner, const std::string& newOwner);
    void onLauncherAppeared(const std::string& owner);
    void onLauncherVanished();

private:
    DBusConnection* bus_;
    Handlers handlers_;
    unsigned launcherWatch_ = 0;
    bool busLost_ = false;
    bool registryLost_ = false;
    // Unique names of the launcher: the one our bus came from, and the one now.
    std::string firstLauncherOwner_;
    std::string launcherOwner_;
};

}  // namespace vantorel::linux_desktop
