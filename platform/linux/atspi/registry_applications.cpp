/*
 * Lists the applications on the accessibility desktop once and answers further looks from that
 * listing, until forget or an idle callback drops it. Building it collects the children, then
 * their processes, then their names, taking names already known from a map that all listings
 * share. Each look walks its own copy of the entries, so the callback may drop the listing or
 * cause a new one.
 */
#include "atspi/registry_applications.h"

#include <unordered_map>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_element.h"

namespace vantorel::linux_desktop {

namespace {
std::unordered_map<std::string, std::string>& namesByBus() {
    static std::unordered_map<std::string, std::string> names;
    return names;
}
}  // namespace

// A name already in the map is updated without clearing. With 512 names a new one still goes in
// and makes 513; the next new one empties the map first.
void rememberApplicationName(const std::string& busName, const std::string& name) {
    auto& names = namesByBus();
    // Bus names are never reused: old ones are dead weight after many restarts.
    if (!names.contains(busName) && names.size() > 512) names.clear();
    // Applications without a bus name would otherwise all share one entry.
    if (!busName.empty()) names[busName] = name;
}

struct RegistryApplications::Listing {
    std::vector<Entry> entries;
    guint idle = 0;
    // The idle callback ends with its listing, so after forget it cannot run against an empty
    // pointer or drop a newer listing early.
    ~Listing() {
        if (idle) g_source_remove(idle);
    }
};

// Defined here because the unique pointer needs the complete Listing to destroy it.
RegistryApplications::RegistryApplications() = default;
RegistryApplications::~RegistryApplications() = default;

void RegistryApplications::forget() { listed_.reset(); }

gboolean RegistryApplications::onIdle(void* data) {
    auto* owner = static_cast<RegistryApplications*>(data);
    // Cleared before the reset, or the listing's destructor would remove the source now running,
    // which the return value already ends.
    owner->listed_->idle = 0;
    owner->listed_.reset();
    return G_SOURCE_REMOVE;
}

void RegistryApplications::forEachEntry(const std::function<bool(Entry&)>& f) {
    if (!listed_) {
        auto fresh = std::make_unique<Listing>();
        const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (desktop) {
            bool asked = false;
            auto add = [&](GObjectPtr<AtspiAccessible> app) {
                if (!app || isOwnProcess(app.get())) return;
                const pid_t pid = processOf(app.get());
                fresh->entries.push_back({std::move(app), pid, std::nullopt});
            };
            if (auto children = readChildren(desktop.get(), asked)) {
                std::vector<AtspiAccessible*> apps;
                for (auto& app : *children) apps.push_back(app.get());
                // Has to come before the entries are made: add asks for each process and moves the
                // pointers out of the children.
                learnProcesses(apps);
                for (auto& app : *children) add(std::move(app));
            } else if (!asked) {
                // Reached only when readChildren gave no list and left asked false. If asked is
                // true, the listing stays empty until it is dropped.
                const gint n = atspi_accessible_get_child_count(desktop.get(), nullptr);
                for (gint i = 0; i < n; ++i)
                    add(GObjectPtr<AtspiAccessible>(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)));
            }
            // What the program looks for in the list: the names known kept
            // (and asked again without waiting, should one change), one wait
            // for all the others.
            std::vector<AtspiAccessible*> apps;
            std::vector<size_t> unknown;
            for (size_t i = 0; i < fresh->entries.size(); ++i) {
                Entry& e = fresh->entries[i];
                const std::string bus = identityOf(e.app.get()).busName;
                if (auto it = namesByBus().find(bus); it != namesByBus().end()) {
                    e.name = it->second;
                    // The answer may come when this listing is gone, so the callback holds the bus
                    // name by value and touches only the map.
                    askNameWithoutWaiting(e.app.get(), [bus](std::optional<std::string> name) {
                        if (name) rememberApplicationName(bus, *name);
                    });
                } else {
                    apps.push_back(e.app.get());
                    unknown.push_back(i);
                }
            }
            const auto names = readNames(apps);
            for (size_t i = 0; i < names.size(); ++i) {
                // Leads from a place among the names asked to a place in the listing. With three
                // entries and the middle one known, unknown holds 0 and 2, so the second name goes
                // to entry 2.
                Entry& e = fresh->entries[unknown[i]];
                e.name = names[i];
                // A name that did not come is not remembered, so the next listing asks for it
                // again.
                if (names[i]) rememberApplicationName(identityOf(e.app.get()).busName, *names[i]);
            }
        }
        fresh->idle = g_idle_add(&RegistryApplications::onIdle, this);
        listed_ = std::move(fresh);
    }
    // Held: a look may end the listing (an application observer that lists again).
    std::vector<Entry> entries;
    // Each copy holds its own reference to the application. What the callback changes in an entry,
    // such as its name, does not reach the listing.
    for (const auto& e : listed_->entries) entries.push_back({retained(e.app.get()), e.pid, e.name});
    for (auto& e : entries)
        if (!f(e)) break;
}

void RegistryApplications::forEachApplication(const std::function<bool(AtspiAccessible*, pid_t)>& f) {
    forEachEntry([&](Entry& e) { return f(e.app.get(), e.pid); });
}

}  // namespace vantorel::linux_desktop
