#include "atspi/atspi_accessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_element.h"
#include "atspi/atspi_events.h"
#include "atspi/atspi_subtree_search.h"
#include "atspi/bus_watch.h"
#include "atspi/registry_applications.h"
#include "glib_ptr.h"

namespace vantorel::linux_desktop {

namespace {

bool readAccessibilityEnabled(int timeoutMs) {
    GErrorOut error;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return false;
    GErrorOut callError;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, callError.out()));
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const GVariantPtr inner(value);
    return inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(Options options, ClockService& clock)
    : options_(std::move(options)), clock_(clock), listed_(std::make_unique<RegistryApplications>()) {}

AtspiAccessibility::~AtspiAccessibility() {
    clock_.cancelTimer(registryNote_);
    listed_.reset();
    forgetReadAhead();
    events_.reset();
    busWatch_.reset();
}

bool AtspiAccessibility::start(std::string* error) {
    // Taken before libatspi sets the connection up, so that the watch sees
    // the bus's messages ahead of it.
    DBusConnection* a11yBus = atspi_get_a11y_bus();
    if (!a11yBus) {
        if (error) *error = "cannot reach the accessibility bus";
        return false;
    }
    // Beside the accessibility bus's set-up: the session bus's connection and
    // the status call take as long again.
    created_ = std::chrono::steady_clock::now();
    firstEnabledCheck_ = std::async(std::launch::async, readAccessibilityEnabled, options_.callTimeoutMs);
    busWatch_ = std::make_unique<AccessibilityBusWatch>(
        a11yBus, AccessibilityBusWatch::Handlers{
                     [this] {
                         // The registry goes down with the bus: one line says it all.
                         clock_.cancelTimer(registryNote_);
                         registryNote_ = 0;
                         options_.log("the accessibility bus went away; the served application is out of reach "
                                      "until a new bus comes up");
                     },
                     [this] {
                         options_.log("a new accessibility bus is up");
                         if (busReplaced_) busReplaced_();
                     },
                     [this] { noteRegistry(false); },
                     [this] {
                         noteRegistry(true);
                         announceRunningApplications();
                     },
                 });
    const int status = atspi_init();
    if (status != 0 && status != 1) {
        if (error) *error = "cannot reach the accessibility bus (atspi_init returned " + std::to_string(status) + ")";
        return false;
    }
    if (!GObjectPtr<AtspiAccessible>(atspi_get_desktop(0))) {
        if (error) *error = "the accessibility bus has no desktop";
        return false;
    }
    atspi_set_timeout(options_.callTimeoutMs, std::max(options_.callTimeoutMs, 2000));
    setRemoteCallTimeout(options_.callTimeoutMs);
    allowCollectionMatch(options_.collectionMatch);
    // libatspi waits for each registration: made here, they wait beside the
    // toolkit's set-up (the program makes its desktop on a thread of its
    // own while the toolkit starts) instead of in the first attachment.
    events_ = std::make_unique<AtspiEvents>();
    events_->listenAhead();
    // The first look at the running applications comes next: it finds them listed.
    listed_->forEachEntry([](RegistryApplications::Entry& e) {
        if (!e.name) {
            const GCharPtr name(atspi_accessible_get_name(e.app.get(), nullptr));
            e.name = name ? name.get() : "";
        }
        return true;
    });
    return true;
}

void AtspiAccessibility::setCollectionMatch(bool allowed) {
    options_.collectionMatch = allowed;
    allowCollectionMatch(allowed);
}

bool AtspiAccessibility::accessEnabled() {
    // The answer asked for at start stands for a check made during start-up only.
    if (firstEnabledCheck_.valid()) {
        const bool early = firstEnabledCheck_.get();
        if (std::chrono::steady_clock::now() - created_ < std::chrono::seconds(1)) return early;
    }
    return readAccessibilityEnabled(options_.callTimeoutMs);
}

ElementHandle AtspiAccessibility::createApplicationElement(pid_t pid) {
    // A Qt application that takes GTK's look (as on GNOME) has GTK put a
    // second application of the same process on the bus, with no windows:
    // the one with windows is the application, else the first listed.
    std::vector<GObjectPtr<AtspiAccessible>> found;
    listed_->forEachApplication([&](AtspiAccessible* app, pid_t p) {
        if (p == pid) found.push_back(retained(app));
        return true;
    });
    if (found.empty()) return wrapAccessible(nullptr);
    if (found.size() > 1) {
        for (auto& app : found)
            if (atspi_accessible_get_child_count(app.get(), nullptr) > 0) return wrapAccessible(app.release());
    }
    return wrapAccessible(found.front().release());
}

// Said a moment later, so that a registry that goes down with its bus, or
// comes straight back, makes one line.
void AtspiAccessibility::noteRegistry(bool present) {
    if (!present) registryWentAway_ = true;
    registryPresent_ = present;
    clock_.cancelTimer(registryNote_);
    registryNote_ = clock_.scheduleTimer(std::chrono::seconds(1), [this] {
        registryNote_ = 0;
        if (!registryPresent_)
            options_.log("the accessibility registry went away; applications come back as they register with a new one");
        else if (registryWentAway_)
            options_.log("the accessibility registry was restarted; applications come back as they register with it");
        registryWentAway_ = false;
    });
}

void AtspiAccessibility::announceRunningApplications() {
    if (!events_) return;
    listed_->forget();
    listed_->forEachEntry([&](RegistryApplications::Entry& e) {
        events_->queueLaunch(e.app.get(), e.name);
        return true;
    });
}

ElementHandle AtspiAccessibility::createSystemWideElement() { return wrapAccessible(atspi_get_desktop(0)); }

AccessResult AtspiAccessibility::createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) {
    if (pid <= 0 || pid == getpid()) return AccessResult::badArgument;
    auto o = std::make_shared<AtspiObserverImpl>(*events_, pid, std::move(callback));
    events_->addObserver(o);
    observer = ObserverHandle(o);
    return AccessResult::success;
}

}  // namespace vantorel::linux_desktop
