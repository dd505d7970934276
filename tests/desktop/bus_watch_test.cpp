// The watch's reading of what the buses say: which changes reach its owner,
// and how often. Driven by hand; its connections play no part.
#include "atspi/bus_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::linux_desktop {
namespace {

struct Step {
    enum Kind { disconnected, registryOwner, launcherAppeared, launcherVanished } kind;
    std::string a, b;
    Step(Kind k, std::string first = {}, std::string second = {}) : kind(k), a(std::move(first)), b(std::move(second)) {}
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> told;
};

class BusWatchReading : public ::testing::TestWithParam<Case> {};

TEST_P(BusWatchReading, TellsTheOwnerOncePerChange) {
    std::vector<std::string> told;
    AccessibilityBusWatch watch(nullptr,
                                {[&] { told.push_back("bus lost"); }, [&] { told.push_back("bus back"); },
                                 [&] { told.push_back("registry lost"); }, [&] { told.push_back("registry back"); }});
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
            case Step::disconnected:
                watch.onDisconnected();
                break;
            case Step::registryOwner:
                watch.onRegistryOwner(s.a, s.b);
                break;
            case Step::launcherAppeared:
                watch.onLauncherAppeared(s.a);
                break;
            case Step::launcherVanished:
                watch.onLauncherVanished();
                break;
        }
    }
    EXPECT_EQ(told, GetParam().told);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Sequences, BusWatchReading,
    ::testing::Values(
        Case{"LossThenANewLauncher",
             {{S::launcherAppeared, ":1.5"}, {S::disconnected}, {S::launcherVanished}, {S::launcherAppeared, ":1.9"}},
             {"bus lost", "bus back"}},
        Case{"ANewLauncherSeenBeforeTheLoss",
             {{S::launcherAppeared, ":1.5"}, {S::launcherVanished}, {S::launcherAppeared, ":1.9"}, {S::disconnected}},
             {"bus lost", "bus back"}},
        Case{"ALauncherReplacedWhileOurBusWorksIsNotANewBus",
             {{S::launcherAppeared, ":1.5"}, {S::launcherVanished}, {S::launcherAppeared, ":1.9"}},
             {}},
        Case{"ALossIsToldOnce",
             {{S::launcherAppeared, ":1.5"}, {S::disconnected}, {S::disconnected}, {S::launcherVanished}},
             {"bus lost"}},
        Case{"NoNewBusWithoutALauncher", {{S::launcherAppeared, ":1.5"}, {S::disconnected}}, {"bus lost"}},
        Case{"RegistryRestart",
             {{S::registryOwner, ":1.1", ""}, {S::registryOwner, ":1.1", ""}, {S::registryOwner, "", ":1.7"}},
             {"registry lost", "registry back"}},
        Case{"ARegistryThatMovesWithoutGoingIsNoChange", {{S::registryOwner, ":1.1", ":1.7"}}, {}},
        Case{"TheRegistryGoesQuietOnceTheBusIsLost",
             {{S::launcherAppeared, ":1.5"}, {S::disconnected}, {S::registryOwner, ":1.1", ""}},
             {"bus lost"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::linux_desktop
