// What the program registers with the accessibility registry, read off the
// registry itself. Every application on the bus sends each event type some
// client listens for, whatever it is asked for: the program listens for
// text changes only while a served field exists, and for bounds changes
// only while a GTK 4 application (which tells of a new entry by nothing
// else) is served.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/user_defaults.h"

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
    GVariant* reply =
        call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", "(as)");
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

// The match rules the bus daemon holds for `pid`'s connections; nothing when
// the daemon offers no statistics interface.
std::optional<std::vector<std::string>> matchRulesOf(GDBusConnection* bus, pid_t pid) {
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Debug.Stats",
                           "GetAllMatchRules", "(a{sas})");
    if (!reply) return std::nullopt;
    const auto names = namesOf(bus, pid);
    std::vector<std::string> rules;
    GVariantIter* iter = nullptr;
    const gchar* owner = nullptr;
    GVariantIter* ownRules = nullptr;
    g_variant_get(reply, "(a{sas})", &iter);
    while (g_variant_iter_next(iter, "{&sas}", &owner, &ownRules)) {
        const bool ours = std::find(names.begin(), names.end(), owner) != names.end();
        const gchar* rule = nullptr;
        while (g_variant_iter_next(ownRules, "&s", &rule))
            if (ours) rules.emplace_back(rule);
        g_variant_iter_free(ownRules);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return rules;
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
        program.reset();
        if (bus) g_object_unref(bus);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void startProgramServing(const std::string& name) {
        if (!name.empty()) {
            NSUserDefaults settings(testing::settingsFileIn(dir / "config"));
            settings.setObject(PropertyValue(PropertyArray{PropertyValue(name)}), "servedApplications");
            settings.synchronize();
        }
        program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}});
        // Up once its listeners for windows and the keyboard's moves are in.
        ASSERT_TRUE(testing::waitUntil([&] { return holds(registered(), "Object:StateChanged:Focused"); }))
            << "the program registered nothing: " << registered();
    }
    Registered registered() { return registeredBy(bus, program->pid()); }
    // Gone, and still gone a moment later.
    bool goesAndStaysGone(const std::string& prefix) {
        if (!testing::waitUntil([&] { return !holds(registered(), prefix); })) return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return !holds(registered(), prefix);
    }

    std::filesystem::path dir = [] {
        char folder[] = "/tmp/vantorel-registrations-XXXXXX";
        return std::filesystem::path(mkdtemp(folder) ? folder : "");
    }();
    GDBusConnection* bus = nullptr;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(Registrations, TextChangesOnlyWhileAServedFieldExistsAndNoBoundsOutsideGtk4) {
    startProgramServing("");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Registered idle = registered();
    EXPECT_FALSE(holds(idle, "Object:TextChanged")) << idle;
    EXPECT_FALSE(holds(idle, "Object:BoundsChanged")) << idle;
    EXPECT_FALSE(holds(idle, "Object:PropertyChange")) << idle;
    EXPECT_FALSE(holds(idle, "Object:StateChanged::")) << "every state: " << idle;
    // Nor is every state change on the bus delivered to it (libatspi asks for that by itself).
    if (const auto rules = matchRulesOf(bus, program->pid())) {
        const auto has = [&](const std::string& rule) {
            return std::find(rules->begin(), rules->end(), rule) != rules->end();
        };
        EXPECT_FALSE(has("type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'"));
        EXPECT_TRUE(has("type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'"))
            << rules->size() << " rules";
    }

    // The Qt sample, served by default: its field's text changes; Qt is not GTK 4.
    served = std::make_unique<ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
    ASSERT_TRUE(testing::waitUntil([&] { return holds(registered(), "Object:TextChanged"); })) << registered();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(holds(registered(), "Object:BoundsChanged")) << registered();

    ASSERT_NE(served->stop(SIGTERM), -1);
    EXPECT_TRUE(goesAndStaysGone("Object:TextChanged")) << registered();
    EXPECT_TRUE(holds(registered(), "Object:StateChanged:Focused"))
        << "what every application needs stays: " << registered();
}

// Started while it runs, and again after it quit: each time what it needs comes back.
TEST_F(Registrations, BoundsChangesWhileAGtk4ApplicationIsServedAndOnlyThen) {
    const std::string fontViewer = "/usr/bin/gnome-font-viewer";
    if (!std::filesystem::exists(fontViewer))
        GTEST_SKIP() << fontViewer << " is missing: install the Debian package gnome-font-viewer";
    startProgramServing("gnome-font-viewer");
    for (int round = 0; round < 2; ++round) {
        served = std::make_unique<ChildProcess>(std::vector<std::string>{fontViewer});
        ASSERT_TRUE(
            testing::waitUntil([&] { return holds(registered(), "Object:BoundsChanged"); }, std::chrono::seconds(20)))
            << "round " << round << ": " << registered();
        ASSERT_NE(served->stop(SIGTERM), -1);
        EXPECT_TRUE(goesAndStaysGone("Object:BoundsChanged")) << "round " << round << ": " << registered();
    }
}

}  // namespace
}  // namespace vantorel
