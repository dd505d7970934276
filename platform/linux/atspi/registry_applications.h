// The applications registered on the accessibility bus, listed once and
// kept until the loop runs again or one comes or goes: attaching looks at
// the list three times over. The accessibility service and the workspace
// service share one listing.
#pragma once

#include <atspi/atspi.h>
#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glib_ptr.h"

namespace vantorel::linux_desktop {

// An application's name, as last answered, by its bus name: a listing takes
// it from here instead of waiting on every application again (and asks
// afresh without waiting, for the listing after).
void rememberApplicationName(const std::string& busName, const std::string& name);

class RegistryApplications {
public:
    struct Entry {
        GObjectPtr<AtspiAccessible> app;
        pid_t pid;
        std::optional<std::string> name;
    };

    RegistryApplications();
    ~RegistryApplications();
    RegistryApplications(const RegistryApplications&) = delete;
    RegistryApplications& operator=(const RegistryApplications&) = delete;

    // Each application on the bus, with its process; ours is left out.
    // `f` returns false to stop. It may forget the listing meanwhile.
    void forEachEntry(const std::function<bool(Entry&)>& f);
    void forEachApplication(const std::function<bool(AtspiAccessible*, pid_t)>& f);
    // The next look lists the bus afresh.
    void forget();

private:
    struct Listing;
    static gboolean onIdle(void* data);
    std::unique_ptr<Listing> listed_;
};

}  // namespace vantorel::linux_desktop
