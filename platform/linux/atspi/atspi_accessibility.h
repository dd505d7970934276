// The accessibility service over AT-SPI2: whether access is on, the
// elements of the applications on the bus, observers of their events; and
// the bus and registry watched for going away and coming back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/backend/accessibility_service.h"
#include "platform/backend/clock_service.h"

namespace vantorel::linux_desktop {

class AccessibilityBusWatch;
class AtspiEvents;
class RegistryApplications;

class AtspiAccessibility : public AccessibilityService {
public:
    struct Options {
        int callTimeoutMs = 400;
        bool collectionMatch = true;
        // Where the bus's and registry's comings and goings are told.
        std::function<void(const std::string&)> log;
    };
    // The notes on the registry are said a moment later, on `clock`'s timers.
    AtspiAccessibility(Options options, ClockService& clock);
    ~AtspiAccessibility() override;

    // Fails (with the reason in *error) when the accessibility bus cannot be reached.
    bool start(std::string* error);

    bool accessEnabled() override;
    ElementHandle createApplicationElement(pid_t pid) override;
    ElementHandle createSystemWideElement() override;
    AccessResult createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) override;

    AtspiEvents& events() { return *events_; }
    RegistryApplications& applications() { return *listed_; }

    void setCollectionMatch(bool allowed);
    // libatspi cannot move to a new accessibility bus: once the old one is
    // gone, the owner is told when a new one is up, to start afresh on it.
    void setBusReplacedAction(std::function<void()> action) { busReplaced_ = std::move(action); }

private:
    // After the registry came back: the applications that registered again.
    void announceRunningApplications();
    void noteRegistry(bool present);

    Options options_;
    ClockService& clock_;
    // The first answer to whether access is on, asked for on a thread as we start.
    std::future<bool> firstEnabledCheck_;
    std::chrono::steady_clock::time_point created_;
    // The applications on the bus as listed once, until the loop runs again
    // or one comes or goes.
    std::unique_ptr<RegistryApplications> listed_;
    std::unique_ptr<AtspiEvents> events_;
    std::unique_ptr<AccessibilityBusWatch> busWatch_;
    std::function<void()> busReplaced_;
    TimerId registryNote_ = 0;
    bool registryPresent_ = true;
    bool registryWentAway_ = false;
};

}  // namespace vantorel::linux_desktop
