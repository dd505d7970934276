// The in-memory desktop must behave like a platform, or the behaviour tests
// built on it prove nothing.
#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/run_loop.h"
#include "platform/workspace.h"
#include "test_support.h"

namespace vantorel {
namespace {

using memory::MemoryNode;
using testing::DesktopTest;

struct Delivery {
    std::string notification;
    // A copy of the element, which keeps its handle alive as long as the delivery is stored.
    AXUIElement element;
    void* context;
};
// The callback is a plain function and cannot capture the test's list. Its context argument is
// itself under test, so the list is reached through this pointer instead.
std::vector<Delivery>* deliveries = nullptr;

// Writes through the pointer without a check, so it may run only between SetUp and TearDown of the
// fixture below.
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
    // Building nodes makes no handles; only elements that are handed out are counted.
    EXPECT_EQ(desktop.liveElementHandles(), 0);
    {
        AXUIElement a = desktop.element(*app.element);
        Value children;
        ASSERT_EQ(AXUIElementCopyAttributeValue(a, kAXChildrenAttribute, children), AXError::success);
        // One handle for the application and one for the window inside the children array.
        EXPECT_EQ(desktop.liveElementHandles(), 2);
        AXUIElement copy = a;  // a retain, not a new handle
        EXPECT_EQ(desktop.liveElementHandles(), 2);
        // The temporary element is a second handle to the same window. It equals the one in the
        // array because elements compare by what they refer to.
        EXPECT_EQ(children.get<Array>()->front(), Value(desktop.element(window)));
    }
    // The block has ended, and with it the array, so the handle it held is released too.
    EXPECT_EQ(desktop.liveElementHandles(), 0);
}

TEST_F(MemoryDesktopTest, FailedReadsLeaveNoOutputAndMarkMultipleReads) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& node = app.element->addChild("AXButton").set(kAXTitleAttribute, "OK").failRead(kAXSizeAttribute);
    node.set(kAXPositionAttribute, Point{1, 2});
    AXUIElement e = desktop.element(node);

    // A marker value: if the failing read wrote to its output, the comparison two lines on would
    // notice.
    Value v = "untouched";
    EXPECT_EQ(AXUIElementCopyAttributeValue(e, kAXSizeAttribute, v), AXError::cannotComplete);
    EXPECT_EQ(v, Value("untouched"));

    Array values;
    ASSERT_EQ(AXUIElementCopyMultipleAttributeValues(e, {kAXPositionAttribute, kAXSizeAttribute, "AXNothing"}, 0,
                                                     values),
              AXError::success);
    // The result keeps one place for each requested name, so values line up with the request. A
    // failed read and an attribute the node lacks both fill their place with an error value, while
    // the call as a whole succeeds.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], Value(Point{1, 2}));
    EXPECT_EQ(AXValueGetType(values[1]), AXValueType::axError);
    EXPECT_EQ(AXValueGetType(values[2]), AXValueType::axError);

    node.failMultipleRead();
    // Emptied first, so that finding it empty after the failed call means nothing was written.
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
    // Only its address matters; it must come back unchanged with each delivery.
    int context = 0;
    ASSERT_EQ(AXObserverAddNotification(obs, desktop.element(field), kAXValueChangedNotification, &context),
              AXError::success);

    // Before the source is on the run loop, nothing is delivered.
    desktop.postNotification(field, kAXValueChangedNotification);
    EXPECT_TRUE(seen.empty());
    // Adding the source delivers the notification posted before it: it was held, not dropped,
    // which is why one has arrived without another post.
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(obs), kCFRunLoopDefaultMode);
    ASSERT_EQ(seen.size(), 1u);

    // One differs from the registration in its element, the next in its name. Either difference is
    // enough to keep it from being delivered.
    desktop.postNotification(other, kAXValueChangedNotification);
    desktop.postNotification(field, kAXWindowCreatedNotification);
    EXPECT_EQ(seen.size(), 1u);

    // Held while the loop tracks a menu, then delivered in order.
    desktop.setRunLoopMode(NSEventTrackingRunLoopMode);
    // Changing an attribute posts nothing by itself; the two held notifications counted below come
    // from the explicit posts.
    field.set(kAXTitleAttribute, "first");
    desktop.postNotification(field, kAXValueChangedNotification);
    desktop.postNotification(field, kAXValueChangedNotification);
    EXPECT_EQ(seen.size(), 1u);
    // Two equal value changes remain two, in contrast to created notifications, which are merged
    // while they wait.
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
    // Scheduled out of due order on purpose: 300, then 100, then 200 milliseconds, so firing in
    // order of scheduling would fail.
    scheduleTimer(std::chrono::milliseconds(300), [&] { fired.push_back(3); });
    const TimerId cancelled = scheduleTimer(std::chrono::milliseconds(100), [&] { fired.push_back(1); });
    scheduleTimer(std::chrono::milliseconds(200), [&] { fired.push_back(2); });
    cancelTimer(cancelled);
    // At 250 the timer for 200 has fired, the one for 100 was cancelled, and the one for 300 is
    // still to come.
    desktop.advanceTime(std::chrono::milliseconds(250));
    EXPECT_EQ(fired, std::vector<int>{2});
    // Brings the clock to exactly 300, which shows that a timer fires when its due time is
    // reached, not only when it is passed.
    desktop.advanceTime(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, (std::vector<int>{2, 3}));
}

TEST_F(MemoryDesktopTest, WritesNeedASettableAttributeAndAreRecorded) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& field = app.element->addChild(kAXTextFieldRole);
    AXUIElement e = desktop.element(field);
    // Refused because the attribute was not declared settable. The refused write is not recorded
    // either, as the single entry below shows.
    EXPECT_EQ(AXUIElementSetAttributeValue(e, kAXValueAttribute, Value("x")), AXError::attributeUnsupported);
    field.settable(kAXValueAttribute);
    EXPECT_EQ(AXUIElementSetAttributeValue(e, kAXValueAttribute, Value("x")), AXError::success);
    ASSERT_EQ(desktop.writes().size(), 1u);
    EXPECT_EQ(desktop.writes()[0].value, Value("x"));
    EXPECT_EQ(field.attribute(kAXValueAttribute), Value("x"));
}

// Titles of the text fields the subtree search returns, in its order.
std::vector<std::string> titlesOf(const Array& fields) {
    std::vector<std::string> titles;
    for (const auto& f : fields) {
        Value t;
        const AXUIElement* e = f.get<AXUIElement>();
        // The type is checked before the string is read, and whatever has no readable title
        // becomes "?", so the result keeps one entry for each field.
        if (e && AXUIElementCopyAttributeValue(*e, kAXTitleAttribute, t) == AXError::success && t.is<std::string>())
            titles.push_back(*t.get<std::string>());
        else
            titles.push_back("?");
    }
    return titles;
}

TEST_F(MemoryDesktopTest, SubtreeSearchFindsTextFieldsInDocumentOrderWithinItsLimits) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    // window > [panel > [field "a", panel > [area "b"]], field "c", button, panel > panel > panel > field "d"]
    auto& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "window");
    auto& first = window.addChild(kAXGroupRole);
    first.addChild(kAXTextFieldRole).set(kAXTitleAttribute, "a");
    first.addChild(kAXGroupRole).addChild(kAXTextAreaRole).set(kAXTitleAttribute, "b");
    // Secure fields differ only in their subrole and have to be found like other text fields.
    window.addChild(kAXTextFieldRole, kAXSecureTextFieldSubrole).set(kAXTitleAttribute, "c");
    window.addChild("AXButton").set(kAXTitleAttribute, "button");
    // Three nested groups put the field "d" on the fourth level below the window, out of reach of
    // a limit of three.
    auto& deep = window.addChild(kAXGroupRole).addChild(kAXGroupRole).addChild(kAXGroupRole);
    deep.addChild(kAXTextFieldRole).set(kAXTitleAttribute, "d");

    struct Case {
        const char* name;
        // The first number is the depth in levels below the root, the second the number of objects
        // looked at.
        AXSubtreeLimits limits;
        std::vector<std::string> titles;
    };
    // The search visits level by level, but its result is in document order: "a" on level two
    // comes before "c" on level one. The first level holds four objects, so a limit of four finds
    // only "c", and the fifth object visited is "a". A limit of no levels succeeds with an empty
    // result.
    const Case cases[] = {
        {"unbounded", {}, {"a", "b", "c", "d"}},
        {"two levels", {2, 5000}, {"a", "c"}},
        {"three levels", {3, 5000}, {"a", "b", "c"}},
        {"no level", {0, 5000}, {}},
        // Level by level: panel, c, button, panel; then a, ...
        {"four objects", {32, 4}, {"c"}},
        {"five objects", {32, 5}, {"a", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover entry, which a successful search must replace and not append to.
        Array fields{Value("stale")};
        ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(desktop.element(window), c.limits, fields), AXError::success);
        EXPECT_EQ(titlesOf(fields), c.titles);
    }
    // One request for each of the six cases; the search is a single call however many objects it
    // visits.
    EXPECT_EQ(desktop.subtreeRequests(), 6);

    // The root itself is never among them.
    Array fields;
    ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(desktop.element(deep), {}, fields), AXError::success);
    EXPECT_EQ(titlesOf(fields), std::vector<std::string>{"d"});
    // The found elements hold handles, so the array is emptied before the count is taken.
    fields.clear();
    EXPECT_EQ(desktop.liveElementHandles(), 0);
}

TEST_F(MemoryDesktopTest, SubtreeSearchSkipsWhatCannotBeReadAndFailsAsAWholeWhenTold) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& window = app.element->addChild(kAXWindowRole);
    // The group itself can be seen, but reading its children fails. The search leaves out that
    // branch and still succeeds with the field beside it.
    auto& broken = window.addChild(kAXGroupRole).failChildren();
    broken.addChild(kAXTextFieldRole).set(kAXTitleAttribute, "unreachable");
    window.addChild(kAXTextFieldRole).set(kAXTitleAttribute, "reachable");
    Array fields;
    ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(desktop.element(window), {}, fields), AXError::success);
    EXPECT_EQ(titlesOf(fields), std::vector<std::string>{"reachable"});

    window.failSubtreeSearch(AXError::cannotComplete);
    // A search that fails as a whole must leave its output alone, so the old entry has to survive.
    Array untouched{Value("kept")};
    EXPECT_EQ(AXUIElementCopyTextFieldsInSubtree(desktop.element(window), {}, untouched), AXError::cannotComplete);
    EXPECT_EQ(untouched, Array{Value("kept")});
    // Also lifts the failure set for the subtree search, as the next call shows.
    window.restoreReads();
    EXPECT_EQ(AXUIElementCopyTextFieldsInSubtree(desktop.element(window), {}, untouched), AXError::success);

    // Both a missing root and a negative depth are bad arguments. A depth of zero is not; it is a
    // valid search that finds nothing.
    EXPECT_EQ(AXUIElementCopyTextFieldsInSubtree(AXUIElement(), {}, fields), AXError::illegalArgument);
    EXPECT_EQ(AXUIElementCopyTextFieldsInSubtree(desktop.element(window), {-1, 10}, fields),
              AXError::illegalArgument);
}

TEST_F(MemoryDesktopTest, CreatedNotificationsOfOneBurstArriveAsOne) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& window = app.element->addChild(kAXWindowRole);
    AXObserver obs;
    ASSERT_EQ(AXObserverCreate(app.pid, record, obs), AXError::success);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(obs), kCFRunLoopDefaultMode);
    // Registered on the application but told about elements further down: the delivery names the
    // new field, not the application.
    ASSERT_EQ(AXObserverAddNotification(obs, desktop.element(*app.element), kAXCreatedNotification, nullptr),
              AXError::success);
    ASSERT_EQ(AXObserverAddNotification(obs, desktop.element(*app.element), kAXWindowCreatedNotification, nullptr),
              AXError::success);

    // Holds deliveries back so that the announcements below fall into one burst. In the default
    // mode each would arrive at once.
    desktop.setRunLoopMode(NSEventTrackingRunLoopMode);
    auto& a = window.addChild(kAXTextFieldRole);
    desktop.announceCreated(a);
    desktop.announceCreated(window.addChild(kAXGroupRole));
    desktop.announceCreated(window.addChild(kAXTextFieldRole));
    // Other notifications are not coalesced.
    desktop.postNotification(*app.element, kAXWindowCreatedNotification, &window);
    desktop.postNotification(*app.element, kAXWindowCreatedNotification, &window);
    // The three created announcements have become one and the two window notifications stay two,
    // which makes three.
    EXPECT_EQ(desktop.pendingNotifications(), 3u);
    desktop.setRunLoopMode(kCFRunLoopDefaultMode);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].notification, kAXCreatedNotification);
    // The merged notification carries the first element announced. A listener learns nothing from
    // it about the other two and has to search for them itself.
    EXPECT_EQ(seen[0].element, desktop.element(a));

    // Once delivered, the next appearance is news again.
    desktop.announceCreated(a);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].notification, kAXCreatedNotification);
}

TEST_F(MemoryDesktopTest, FocusMovesAndIsAnnouncedOnTheApplication) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& window = app.element->addChild(kAXWindowRole);
    auto& first = window.addChild(kAXTextFieldRole);
    auto& second = window.addChild(kAXTextFieldRole);
    AXUIElement application = desktop.element(*app.element);
    Value v;
    // An application without focus knows the attribute but has no value for it, while a window
    // does not support it at all. The two answers are different errors.
    EXPECT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, v), AXError::noValue);
    EXPECT_EQ(AXUIElementCopyAttributeValue(desktop.element(window), kAXFocusedUIElementAttribute, v),
              AXError::attributeUnsupported);

    AXObserver obs;
    ASSERT_EQ(AXObserverCreate(app.pid, record, obs), AXError::success);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(obs), kCFRunLoopDefaultMode);
    ASSERT_EQ(AXObserverAddNotification(obs, application, kAXFocusedUIElementChangedNotification, nullptr),
              AXError::success);
    desktop.focus(first);
    desktop.focus(second);
    ASSERT_EQ(seen.size(), 2u);
    // The observer is registered on the application, but the element delivered is the one that
    // received the focus.
    EXPECT_EQ(seen[0].element, desktop.element(first));
    EXPECT_EQ(seen[1].element, desktop.element(second));
    ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, v), AXError::success);
    EXPECT_EQ(v, Value(desktop.element(second)));
    ASSERT_EQ(AXUIElementCopyAttributeValue(desktop.element(second), kAXFocusedAttribute, v), AXError::success);
    EXPECT_EQ(v, Value(true));
    // Moving the focus has to clear the earlier field's flag, or two fields would claim it at
    // once.
    ASSERT_EQ(AXUIElementCopyAttributeValue(desktop.element(first), kAXFocusedAttribute, v), AXError::success);
    EXPECT_EQ(v, Value(false));
    ASSERT_EQ(AXUIElementCopyAttributeValue(desktop.element(first), kAXHiddenAttribute, v), AXError::success);
    EXPECT_EQ(v, Value(false)) << "shown unless the test says otherwise";

    // A focused element that goes away leaves no focus behind.
    desktop.destroy(second);
    EXPECT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, v), AXError::noValue);
}

// The observer's names are the facade's: each one registered comes back as
// itself, on its own registration only; an unknown one is refused.
TEST_F(MemoryDesktopTest, EachNotificationNameIsRegisteredAndDeliveredAsItself) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& field = app.element->addChild(kAXTextFieldRole);
    AXObserver obs;
    ASSERT_EQ(AXObserverCreate(app.pid, record, obs), AXError::success);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(obs), kCFRunLoopDefaultMode);
    const AXUIElement element = desktop.element(field);
    const char* const names[] = {kAXValueChangedNotification,  kAXFocusedUIElementChangedNotification,
                                 kAXCreatedNotification,       kAXUIElementDestroyedNotification,
                                 kAXWindowCreatedNotification, kAXTitleChangedNotification};
    // Each round registers, posts and removes one name, so that a delivery can only come from the
    // registration of that round.
    for (const char* name : names) {
        ASSERT_EQ(AXObserverAddNotification(obs, element, name, nullptr), AXError::success) << name;
        desktop.postNotification(field, name);
        ASSERT_EQ(seen.size(), 1u) << name;
        EXPECT_EQ(seen[0].notification, name);
        ASSERT_EQ(AXObserverRemoveNotification(obs, element, name), AXError::success) << name;
        // Emptied so that a delivery after the removal would be seen.
        seen.clear();
        desktop.postNotification(field, name);
        EXPECT_TRUE(seen.empty()) << name << " removed";
    }
    // Names are compared exactly, so a different case does not match. Adding an unknown name
    // reports it as unsupported, while removing it reports that it was not registered.
    for (const char* unknown : {"AXvaluechanged", "AXMoved", ""}) {
        EXPECT_EQ(AXObserverAddNotification(obs, element, unknown, nullptr), AXError::notificationUnsupported)
            << unknown;
        EXPECT_EQ(AXObserverRemoveNotification(obs, element, unknown), AXError::notificationNotRegistered) << unknown;
    }
}

TEST_F(MemoryDesktopTest, DestroyedElementsAreAnnouncedAndAnswerNothingMore) {
    auto& app = desktop.launchApplication("com.example.A", "A");
    auto& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Notes");
    auto& group = window.addChild(kAXGroupRole);
    auto& field = group.addChild(kAXTextFieldRole);
    auto& kept = window.addChild(kAXTextFieldRole);
    AXObserver obs;
    ASSERT_EQ(AXObserverCreate(app.pid, record, obs), AXError::success);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(obs), kCFRunLoopDefaultMode);
    // Taken while the field exists, so that the handle can be tried after the field is gone.
    AXUIElement fieldElement = desktop.element(field);
    for (MemoryNode* n : {&field, &kept})
        ASSERT_EQ(AXObserverAddNotification(obs, desktop.element(*n), kAXUIElementDestroyedNotification, nullptr),
                  AXError::success);
    ASSERT_EQ(AXObserverAddNotification(obs, desktop.element(window), kAXTitleChangedNotification, nullptr),
              AXError::success);

    // Changes the title and announces it in one step, unlike set(), which only stores the value.
    // The new title can be read when the notification arrives.
    desktop.setTitle(window, "Notes - Search");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].notification, kAXTitleChangedNotification);
    Value title;
    ASSERT_EQ(AXUIElementCopyAttributeValue(seen[0].element, kAXTitleAttribute, title), AXError::success);
    EXPECT_EQ(title, Value("Notes - Search"));

    // Destroys the group with the field inside it. The field's registration hears of it, and the
    // one on the kept field stays silent.
    desktop.destroy(group);
    ASSERT_EQ(seen.size(), 2u) << "only the registration below the destroyed element";
    EXPECT_EQ(seen[1].notification, kAXUIElementDestroyedNotification);
    EXPECT_EQ(seen[1].element, fieldElement);
    Value v;
    // The handle outlives the element, and reading through it gives an error for the invalid
    // element, not an old value.
    EXPECT_EQ(AXUIElementCopyAttributeValue(fieldElement, kAXRoleAttribute, v), AXError::invalidUIElement);
    int64_t children = 0;
    ASSERT_EQ(AXUIElementGetAttributeValueCount(desktop.element(window), kAXChildrenAttribute, children),
              AXError::success);
    // The window had the group and the kept field; only the field is left.
    EXPECT_EQ(children, 1);
}

TEST_F(MemoryDesktopTest, WorkspaceAnnouncesLaunchAndTerminationWithTheProcess) {
    std::vector<NSNotification> heard;
    // The handlers write to the list above by reference, so it is declared before them and must
    // outlive the last announcement.
    for (const char* name : {NSWorkspaceDidLaunchApplicationNotification, NSWorkspaceDidTerminateApplicationNotification})
        NSWorkspace::sharedWorkspace().addObserver(name, [&](const NSNotification& n) { heard.push_back(n); });
    auto& app = desktop.launchApplication("com.example.A", "A");
    // Has the same bundle identifier as the first, so only the process identifier tells the two
    // apart.
    auto& other = desktop.launchApplication("com.example.A", "A");
    // Launching alone announces nothing: the three notifications expected below are these two and
    // the one from quitting.
    desktop.announceLaunch(app);
    desktop.announceLaunch(other);
    desktop.quitApplication(app);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].name, NSWorkspaceDidTerminateApplicationNotification);
    for (size_t i = 0; i < heard.size(); ++i) {
        // The second notification belongs to the other process; the first and third are the launch
        // and the end of the same one.
        const pid_t pid = i == 1 ? other.pid : app.pid;
        EXPECT_EQ(heard[i].userInfo.at(NSApplicationBundleIdentifierKey), "com.example.A");
        EXPECT_EQ(heard[i].userInfo.at(NSApplicationProcessIdentifierKey), std::to_string(pid));
    }
    const auto running = NSRunningApplication::runningApplicationsWithBundleIdentifier("com.example.A");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].processIdentifier, other.pid);
}

TEST_F(MemoryDesktopTest, KeyMonitorsHearTheirKeysUntilRemoved) {
    std::vector<std::pair<int, NSKey>> heard;
    // A monitor without keys or without a handler is refused with 0, a value no live monitor has,
    // and does not count as live.
    EXPECT_EQ(NSEventAddGlobalKeyDownMonitor({}, [](NSKey) {}), 0) << "no keys: nothing to listen for";
    EXPECT_EQ(NSEventAddGlobalKeyDownMonitor({NSKey::returnKey}, nullptr), 0);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);

    const NSEventMonitor both = NSEventAddGlobalKeyDownMonitor(
        {NSKey::returnKey, NSKey::keypadEnter}, [&](NSKey k) { heard.emplace_back(1, k); });
    // Declared before the call so that the handler can refer to it. The handler reads it only when
    // a key is pressed, and by then the assignment has been made.
    NSEventMonitor returnOnly = 0;
    returnOnly = NSEventAddGlobalKeyDownMonitor({NSKey::returnKey}, [&](NSKey k) {
        heard.emplace_back(2, k);
        NSEventRemoveMonitor(returnOnly);  // a handler may remove its own monitor
    });
    ASSERT_NE(both, 0);
    ASSERT_NE(returnOnly, 0);
    EXPECT_NE(both, returnOnly);
    EXPECT_EQ(desktop.liveKeyMonitors(), 2);

    desktop.pressKey(NSKey::keypadEnter);
    desktop.pressKey(NSKey::returnKey);
    desktop.pressKey(NSKey::returnKey);
    using P = std::pair<int, NSKey>;
    // The keypad key reaches only the monitor that asked for it. The first return key reaches both
    // in the order they were added, and the second return key only the first monitor, because the
    // other removed itself while handling the one before.
    EXPECT_EQ(heard, (std::vector<P>{{1, NSKey::keypadEnter}, {1, NSKey::returnKey}, {2, NSKey::returnKey},
                                     {1, NSKey::returnKey}}));
    EXPECT_EQ(desktop.liveKeyMonitors(), 1);
    NSEventRemoveMonitor(both);
    NSEventRemoveMonitor(both);  // twice is harmless
    NSEventRemoveMonitor(0);
    EXPECT_EQ(desktop.liveKeyMonitors(), 0);
    desktop.pressKey(NSKey::returnKey);
    // With both monitors removed the key press reaches no handler, and the list stays at four.
    EXPECT_EQ(heard.size(), 4u);
}

}  // namespace
}  // namespace vantorel
