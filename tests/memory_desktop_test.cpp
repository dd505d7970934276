// The in-memory desktop must behave like a platform, or the behaviour tests
// built on it prove nothing.
#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/run_loop.h"
#include "test_support.h"

namespace vantorel {
namespace {

using testing::DesktopTest;

struct Delivery {
    std::string notification;
    AXUIElement element;
    void* context;
};
std::vector<Delivery>* deliveries = nullptr;

void record(const AXObserver&, const AXUIElement& element, const std::string& notification, void* context) {
    deliveries->push_back({notification, element, context});
}

class MemoryDesktopTest : public DesktopTest {
protected:
    void SetUp() override { deliveries = &seen; }
    void TearDown() override { deliveries = nullptr; }
    std::vector<Delivery> seen;
};

TEST_F(MemoryDesktopTest, HandlesAreCountedUntilReleased) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& window = app.element->addChild(kAXWindowRole);
    EXPECT_EQ(desktop.liveElementHandles(), 0);
    {
        AXUIElement a = desktop.element(*app.element);
        Value children;
        ASSERT_EQ(AXUIElementCopyAttributeValue(a, kAXChildrenAttribute, children), AXError::success);
        EXPECT_EQ(desktop.liveElementHandles(), 2);
        AXUIElement copy = a;  // a retain, not a new handle
        EXPECT_EQ(desktop.liveElementHandles(), 2);
        EXPECT_EQ(children.get<Array>()->front(), Value(desktop.element(window)));
    }
    EXPECT_EQ(desktop.liveElementHandles(), 0);
}

TEST_F(MemoryDesktopTest, FailedReadsLeaveNoOutputAndMarkMultipleReads) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& node = app.element->addChild("AXButton").set(kAXTitleAttribute, "OK").failRead(kAXSizeAttribute);
    node.set(kAXPositionAttribute, Point{1, 2});
    AXUIElement e = desktop.element(node);

    Value v = "untouched";
    EXPECT_EQ(AXUIElementCopyAttributeValue(e, kAXSizeAttribute, v), AXError::cannotComplete);
    EXPECT_EQ(v, Value("untouched"));

    Array values;
    ASSERT_EQ(AXUIElementCopyMultipleAttributeValues(e, {kAXPositionAttribute, kAXSizeAttribute, "AXNothing"}, 0,
                                                     values),
              AXError::success);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], Value(Point{1, 2}));
    EXPECT_EQ(AXValueGetType(values[1]), AXValueType::axError);
    EXPECT_EQ(AXValueGetType(values[2]), AXValueType::axError);

    node.failMultipleRead();
    values.clear();
    EXPECT_NE(AXUIElementCopyMultipleAttributeValues(e, {kAXTitleAttribute}, 0, values), AXError::success);
    EXPECT_TRUE(values.empty());
}

TEST_F(MemoryDesktopTest, NotificationsReachOnlyTheirRegistrationInOrder) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& field = app.element->addChild(kAXTextFieldRole);
    auto& other = app.element->addChild(kAXTextFieldRole);
    AXObserver obs;
    ASSERT_EQ(AXObserverCreate(app.pid, record, obs), AXError::success);
    int context = 0;
    ASSERT_EQ(AXObserverAddNotification(obs, desktop.element(field), kAXValueChangedNotification, &context),
              AXError::success);

    // Before the source is on the run loop, nothing is delivered.
    desktop.postNotification(field, kAXValueChangedNotification);
    EXPECT_TRUE(seen.empty());
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(obs), kCFRunLoopDefaultMode);
    ASSERT_EQ(seen.size(), 1u);

    desktop.postNotification(other, kAXValueChangedNotification);
    desktop.postNotification(field, kAXWindowCreatedNotification);
    EXPECT_EQ(seen.size(), 1u);

    // Held while the loop tracks a menu, then delivered in order.
    desktop.setRunLoopMode(NSEventTrackingRunLoopMode);
    field.set(kAXTitleAttribute, "first");
    desktop.postNotification(field, kAXValueChangedNotification);
    desktop.postNotification(field, kAXValueChangedNotification);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(desktop.pendingNotifications(), 2u);
    desktop.setRunLoopMode(kCFRunLoopDefaultMode);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].element, desktop.element(field));
    EXPECT_EQ(seen[2].context, &context);

    // A released observer delivers nothing more.
    obs = AXObserver();
    EXPECT_EQ(desktop.liveObservers(), 0);
    desktop.postNotification(field, kAXValueChangedNotification);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MemoryDesktopTest, TimersFireInDueOrderAndCancelledOnesNever) {
    std::vector<int> fired;
    scheduleTimer(std::chrono::milliseconds(300), [&] { fired.push_back(3); });
    const TimerId cancelled = scheduleTimer(std::chrono::milliseconds(100), [&] { fired.push_back(1); });
    scheduleTimer(std::chrono::milliseconds(200), [&] { fired.push_back(2); });
    cancelTimer(cancelled);
    desktop.advanceTime(std::chrono::milliseconds(250));
    EXPECT_EQ(fired, std::vector<int>{2});
    desktop.advanceTime(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, (std::vector<int>{2, 3}));
}

TEST_F(MemoryDesktopTest, WritesNeedASettableAttributeAndAreRecorded) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& field = app.element->addChild(kAXTextFieldRole);
    AXUIElement e = desktop.element(field);
    EXPECT_EQ(AXUIElementSetAttributeValue(e, kAXValueAttribute, Value("x")), AXError::attributeUnsupported);
    field.settable(kAXValueAttribute);
    EXPECT_EQ(AXUIElementSetAttributeValue(e, kAXValueAttribute, Value("x")), AXError::success);
    ASSERT_EQ(desktop.writes().size(), 1u);
    EXPECT_EQ(desktop.writes()[0].value, Value("x"));
    EXPECT_EQ(field.attribute(kAXValueAttribute), Value("x"));
}

}  // namespace
}  // namespace vantorel
