// What the program registers with the accessibility registry, read off the
// registry itself: nothing while no served application runs (every
// application on the bus sends its events, and tells the registry of each
// key, for a listener of any kind), the watcher's listeners while one runs,
// and nothing again once it has quit.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "desktop_support.h"

namespace vantorel {
namespace {

using testing::ChildProcess;

struct Registered {
    std::vector<std::string> events;  // as the registry spells them
    int keystrokeListeners = 0;
    bool none() const { return events.empty() && keystrokeListeners == 0; }
};

std::ostream& operator<<(std::ostream& out, const Registered& r) {
    out << r.keystrokeListeners << " keystroke listener(s), events:";
    for (const auto& e : r.events) out << " " << e;
    return out;
}

GVariant* call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
               const char* replyType) {
    return g_dbus_connection_call_sync(bus, dest, path, iface, method, nullptr,
                                       replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                       nullptr, nullptr);
}

// The unique names `pid` holds on the bus.
std::vector<std::string> namesOf(GDBusConnection* bus, pid_t pid) {
    std::vector<std::string> names;
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           "(as)");
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name))
        if (name[0] == ':' && testing::processOwning(bus, name) == pid) names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return names;
}

// The event and keystroke listeners the registry holds for `pid`.
Registered registeredBy(GDBusConnection* bus, pid_t pid) {
    Registered r;
    const auto names = namesOf(bus, pid);
    auto ours = [&](const gchar* owner) { return std::find(names.begin(), names.end(), owner) != names.end(); };
    if (GVariant* events = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                "GetRegisteredEvents", "(a(ss))")) {
        GVariantIter* iter = nullptr;
        const gchar* owner = nullptr;
        const gchar* event = nullptr;
        g_variant_get(events, "(a(ss))", &iter);
        while (g_variant_iter_next(iter, "(&s&s)", &owner, &event))
            if (ours(owner)) r.events.emplace_back(event);
        g_variant_iter_free(iter);
        g_variant_unref(events);
    } else {
        r.events.emplace_back("(the registry did not answer)");
    }
    if (GVariant* keys = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry/deviceeventcontroller",
                              "org.a11y.atspi.DeviceEventController", "GetKeystrokeListeners", nullptr)) {
        GVariant* listeners = g_variant_get_child_value(keys, 0);
        for (gsize i = 0; i < g_variant_n_children(listeners); ++i) {
            GVariant* listener = g_variant_get_child_value(listeners, i);
            GVariant* owner = g_variant_get_child_value(listener, 0);
            if (g_variant_is_of_type(owner, G_VARIANT_TYPE_STRING) && ours(g_variant_get_string(owner, nullptr)))
                ++r.keystrokeListeners;
            g_variant_unref(owner);
            g_variant_unref(listener);
        }
        g_variant_unref(listeners);
        g_variant_unref(keys);
    }
    return r;
}

bool holds(const Registered& r, const std::string& prefix) {
    return std::any_of(r.events.begin(), r.events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

class Registrations : public ::testing::Test {
protected:
    void SetUp() override {
        bus = testing::accessibilityBus();
        ASSERT_TRUE(bus) << "no accessibility bus";
    }
    void TearDown() override {
        served.reset();
        other.reset();
        program.reset();
        if (bus) g_object_unref(bus);
    }
    // Up once it is on the accessibility bus and has had a moment to settle.
    void startProgram() {
        program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}});
        ASSERT_TRUE(testing::waitUntil([&] { return !namesOf(bus, program->pid()).empty(); }))
            << "the program did not come onto the accessibility bus";
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    Registered registered() { return registeredBy(bus, program->pid()); }
    // Still nothing after a while: what is given up goes a moment after the last need.
    bool staysUnregistered() {
        if (!testing::waitUntil([&] { return registered().none(); })) return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return registered().none();
    }

    testing::TempDir dir;
    GDBusConnection* bus = nullptr;
    std::unique_ptr<ChildProcess> program, served, other;
};

TEST_F(Registrations, NoneWhileNoServedApplicationRunsAndOnlyWhileOneDoes) {
    startProgram();
    EXPECT_TRUE(registered().none()) << registered();

    // An application it does not serve, started after it and typed in.
    other = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/mousepad"});
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::windowsOf(other->pid()).empty(); }))
        << "mousepad did not come up";
    ASSERT_TRUE(testing::focusWindowOf(other->pid()));
    ASSERT_TRUE(testing::typeText("not served"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(staysUnregistered()) << registered();

    // The served one: the watcher's listeners, the key listener while its field has the keyboard.
    served = std::make_unique<ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
    ASSERT_TRUE(testing::waitUntil([&] { return holds(registered(), "Object:TextChanged"); })) << registered();
    ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    EXPECT_TRUE(testing::waitUntil([&] { return registered().keystrokeListeners > 0; })) << registered();
    const Registered whileServed = registered();
    EXPECT_TRUE(holds(whileServed, "Object:StateChanged:Focused")) << whileServed;
    EXPECT_FALSE(holds(whileServed, "Object:StateChanged::")) << "every state: " << whileServed;

    ASSERT_NE(served->stop(SIGTERM), -1);
    EXPECT_TRUE(staysUnregistered()) << registered();
}

// Started while the served application runs: what it registers goes with it.
TEST_F(Registrations, GoWhenTheServedApplicationRunningAtStartQuits) {
    served = std::make_unique<ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::windowsOf(served->pid()).empty(); }));
    startProgram();
    ASSERT_TRUE(testing::waitUntil([&] { return holds(registered(), "Object:TextChanged"); })) << registered();
    ASSERT_NE(served->stop(SIGTERM), -1);
    EXPECT_TRUE(staysUnregistered()) << registered();
}

}  // namespace
}  // namespace vantorel
