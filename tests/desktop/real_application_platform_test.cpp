// The real desktop's platform layer against real applications from Debian
// and a browser page: what the program is given when it watches them (the
// field's appearance or focus, its text, the search below its window, Return
// while it has the keyboard).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "atspi/atspi_element.h"
#include "desktop_support.h"
#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/run_loop.h"
#include "real_applications.h"
#include "x11/x11_raw_keys.h"

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

struct Delivery {
    std::string notification;
    AXUIElement element;
};
std::vector<Delivery>* deliveries = nullptr;
void record(const AXObserver&, const AXUIElement& element, const std::string& notification, void*) {
    if (deliveries) deliveries->push_back({notification, element});
}

std::string stringOf(const AXUIElement& e, const char* attribute) {
    Value v;
    if (AXUIElementCopyAttributeValue(e, attribute, v) != AXError::success || !v.is<std::string>()) return {};
    return *v.get<std::string>();
}

AXUIElement windowOf(AXUIElement e) {
    for (int up = 0; e && up < 40; ++up) {
        if (stringOf(e, kAXRoleAttribute) == kAXWindowRole) return e;
        Value parent;
        if (AXUIElementCopyAttributeValue(e, kAXParentAttribute, parent) != AXError::success ||
            !parent.is<AXUIElement>())
            return {};
        e = *parent.get<AXUIElement>();
    }
    return {};
}

class RealApplicationPlatformTest : public ::testing::TestWithParam<RealApplication> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(GetParam().executable))
            GTEST_SKIP() << GetParam().executable << " is missing: install the Debian package "
                         << GetParam().package << " (scripts/install-deps does)";
        std::string error;
        std::filesystem::create_directories(dir);
        desktop = createTestDesktop(dir / "defaults.plist", &error);
        ASSERT_TRUE(desktop) << error;
        deliveries = &seen;
    }
    void TearDown() override {
        deliveries = nullptr;
        observer = AXObserver();
        seen.clear();
        desktop.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    bool delivered(const char* notification, const AXUIElement& about = {}) const {
        for (const auto& d : seen)
            if (d.notification == notification && (!about || d.element == about)) return true;
        return false;
    }

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vantorel-platform-test-" + std::to_string(getpid()));
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    AXObserver observer;
    std::vector<Delivery> seen;
};

TEST_P(RealApplicationPlatformTest, GivesTheProgramWhatItWatchesTheFieldBy) {
    const RealApplication& row = GetParam();
    RunningApplication app(row);
    ASSERT_TRUE(app.waitOnBus(30s)) << row.busName << " is not on the bus; its output:\n" << app.logTail();
    const AXUIElement application = AXUIElementCreateApplication(app.pid());
    // Watched as the program watches an instance, before its field is opened.
    ASSERT_EQ(AXObserverCreate(app.pid(), record, observer), AXError::success);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);
    ASSERT_EQ(AXObserverAddNotification(observer, application, kAXFocusedUIElementChangedNotification, nullptr),
              AXError::success);
    ASSERT_EQ(AXObserverAddNotification(observer, application, kAXCreatedNotification, nullptr), AXError::success);

    AtspiAccessible* found = app.openSearchField(20s);
    ASSERT_TRUE(found) << "no search field; its output:\n" << app.logTail();
    const AXUIElement field = linux_desktop::wrapAccessible(static_cast<AtspiAccessible*>(g_object_ref(found)));
    ASSERT_EQ(AXObserverAddNotification(observer, field, kAXValueChangedNotification, nullptr), AXError::success);

    ASSERT_TRUE(app.type("meeting notes"));
    // The field made or shown by the user is told of, either by the keyboard
    // entering it or by its appearance (a toolkit that never focuses it).
    EXPECT_TRUE(pumpUntil([&] {
        return delivered(kAXFocusedUIElementChangedNotification, field) || delivered(kAXCreatedNotification);
    }, 10s)) << seen.size() << " deliveries, none about the field's appearance or focus";
    EXPECT_TRUE(pumpUntil([&] { return delivered(kAXValueChangedNotification, field); }, 10s));
    // Also where the toolkit answers every text read with nothing.
    EXPECT_TRUE(pumpUntil([&] { return stringOf(field, kAXValueAttribute) == "meeting notes"; }, 10s))
        << "read: '" << stringOf(field, kAXValueAttribute) << "', typed 'meeting notes'";

    // On screen as the rule asks, also where the toolkit never says showing
    // (GTK 4 tells its name only on its application object).
    Value hidden;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field, kAXHiddenAttribute, hidden), AXError::success);
    const Number* isHidden = hidden.get<Number>();
    ASSERT_TRUE(isHidden);
    EXPECT_EQ(isHidden->doubleValue(), 0) << "a field the user types in is taken for hidden";

    // Found below its window by the one request the program makes.
    const AXUIElement window = windowOf(field);
    ASSERT_TRUE(window);
    Array fields;
    ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(window, {}, fields), AXError::success);
    bool listed = false;
    for (const auto& f : fields) listed |= f == Value(field);
    EXPECT_TRUE(listed) << fields.size() << " text fields below the window, not the search field";
    // A web page's box says so by its input type; a browser's address bar,
    // named as search too, does not.
    if (row.field.attribute == "text-input-type:search") {
        EXPECT_GE(fields.size(), 2u) << "the address bar is a text field of the window too";
        EXPECT_EQ(stringOf(field, kAXSubroleAttribute), kAXSearchFieldSubrole);
        for (const auto& f : fields) {
            if (f == Value(field)) continue;
            EXPECT_NE(stringOf(*f.get<AXUIElement>(), kAXSubroleAttribute), kAXSearchFieldSubrole)
                << stringOf(*f.get<AXUIElement>(), kAXTitleAttribute);
        }
    }
}

TEST_P(RealApplicationPlatformTest, HearsReturnInTheFieldWhileMonitored) {
    const RealApplication& row = GetParam();
    // Keys reach a keystroke listener from the toolkit, and GTK 4 (4.8) hands
    // none to the registry: on X11 they are heard from the X server instead,
    // while a GTK 4 field is monitored and only then.
    const bool gtk4 = row.toolkit == "GTK 4";
    if (gtk4 && std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "GTK 4 sends the registry no keys";
    RunningApplication app(row);
    ASSERT_TRUE(app.waitOnBus(30s)) << row.busName << " is not on the bus; its output:\n" << app.logTail();
    AtspiAccessible* found = app.openSearchField(20s);
    ASSERT_TRUE(found) << "no search field; its output:\n" << app.logTail();
    const AXUIElement field = linux_desktop::wrapAccessible(static_cast<AtspiAccessible*>(g_object_ref(found)));
    ASSERT_EQ(AXObserverCreate(app.pid(), record, observer), AXError::success);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);
    ASSERT_EQ(AXObserverAddNotification(observer, field, kAXValueChangedNotification, nullptr), AXError::success);
    ASSERT_TRUE(app.type("abc"));
    ASSERT_EQ(app.waitForText("abc", 10s), "abc");

    int heard = 0;
    EXPECT_EQ(linux_desktop::x11::rawKeySelections(), 0) << "raw keys selected with nobody listening";
    const NSEventMonitor monitor =
        NSEventAddGlobalKeyDownMonitor({NSKey::returnKey, NSKey::keypadEnter}, [&](NSKey) { ++heard; });
    ASSERT_NE(monitor, 0);
    EXPECT_EQ(linux_desktop::x11::rawKeySelections(), gtk4 ? 1 : 0)
        << "raw keys are for a GTK 4 field with the keyboard alone";
    ASSERT_TRUE(app.pressReturn());
    EXPECT_TRUE(pumpUntil([&] { return heard > 0; }, 5s)) << "Return in the " << row.toolkit << " field not heard";
    // Once, however many ways it is heard.
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(heard, 1);
    NSEventRemoveMonitor(monitor);
    EXPECT_EQ(linux_desktop::x11::rawKeySelections(), 0) << "raw keys still selected after the monitor went";
    ASSERT_TRUE(app.pressReturn());
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(heard, 1) << "heard after the monitor went";
}

INSTANTIATE_TEST_SUITE_P(Debian, RealApplicationPlatformTest, ::testing::ValuesIn(realApplications()),
                         [](const ::testing::TestParamInfo<RealApplication>& info) { return info.param.key; });

}  // namespace
}  // namespace vantorel::testing
