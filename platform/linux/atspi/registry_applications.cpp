#include "atspi/registry_applications.h"

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_element.h"

namespace vantorel::linux_desktop {

struct RegistryApplications::Listing {
    std::vector<Entry> entries;
    guint idle = 0;
    ~Listing() {
        if (idle) g_source_remove(idle);
    }
};

RegistryApplications::RegistryApplications() = default;
RegistryApplications::~RegistryApplications() = default;

void RegistryApplications::forget() { listed_.reset(); }

gboolean RegistryApplications::onIdle(void* data) {
    auto* owner = static_cast<RegistryApplications*>(data);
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
                learnProcesses(apps);
                for (auto& app : *children) add(std::move(app));
            } else if (!asked) {
                const gint n = atspi_accessible_get_child_count(desktop.get(), nullptr);
                for (gint i = 0; i < n; ++i)
                    add(GObjectPtr<AtspiAccessible>(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)));
            }
            // What the program looks for in the list: one wait for them all.
            std::vector<AtspiAccessible*> apps;
            for (const auto& e : fresh->entries) apps.push_back(e.app.get());
            const auto names = readNames(apps);
            for (size_t i = 0; i < names.size(); ++i) fresh->entries[i].name = names[i];
        }
        fresh->idle = g_idle_add(&RegistryApplications::onIdle, this);
        listed_ = std::move(fresh);
    }
    // Held: a look may end the listing (an application observer that lists again).
    std::vector<Entry> entries;
    for (const auto& e : listed_->entries) entries.push_back({retained(e.app.get()), e.pid, e.name});
    for (auto& e : entries)
        if (!f(e)) break;
}

void RegistryApplications::forEachApplication(const std::function<bool(AtspiAccessible*, pid_t)>& f) {
    forEachEntry([&](Entry& e) { return f(e.app.get(), e.pid); });
}

}  // namespace vantorel::linux_desktop
