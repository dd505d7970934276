// The notification rules every backend shares: order, holding by run-loop
// mode, one delivery at a time, coalescing, observers that are gone.
#include "platform/src/notification_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// record is a plain function and make passes it a null context, so the running test's list is
// reached through this pointer; it is set only between SetUp and TearDown.
std::vector<std::string>* heard = nullptr;

// Registration calls do nothing but succeed; the tests post to the queue directly.
class FakeObserver : public ObserverImpl {
public:
    explicit FakeObserver(std::string name) : name(std::move(name)) {}
    AccessResult addNotification(const AXUIElement&, ElementEvent, void*) override { return AccessResult::success; }
    AccessResult removeNotification(const AXUIElement&, ElementEvent) override { return AccessResult::success; }
    CFRunLoopSource runLoopSource() override { return CFRunLoopSource(source); }
    std::string name;
    // Shared with each CFRunLoopSource made from it, so the source a test adds and the one
    // runLoopSource returns refer to the same object.
    std::shared_ptr<RunLoopSourceImpl> source = std::make_shared<RunLoopSourceImpl>();
};

// The queue carries events; the tests name them by the labels below.
struct Label {
    const char* name;
    ElementEvent event;
};
// Several events appear under two labels, such as valueChanged as "1" and "changed". A test must
// use only one of such a pair, or labelOf reports whichever was made first.
constexpr Label kLabels[] = {{"1", ElementEvent::valueChanged},
                             {"2", ElementEvent::focusChanged},
                             {"3", ElementEvent::created},
                             {"held", ElementEvent::destroyed},
                             {"lost", ElementEvent::windowCreated},
                             {"kept", ElementEvent::titleChanged},
                             {"changed", ElementEvent::valueChanged},
                             {"created", ElementEvent::created},
                             {"first", ElementEvent::focusChanged},
                             {"caused", ElementEvent::titleChanged}};
ElementEvent eventLabelled(const std::string& label) {
    for (const Label& l : kLabels)
        if (label == l.name) return l.event;
    // Non-fatal, because the fatal assertions need a function returning void; the return below
    // only satisfies the signature.
    ADD_FAILURE() << "no event labelled " << label;
    return ElementEvent::valueChanged;
}
// Each test uses a label once per event, so an event tells its label back.
std::vector<std::string>* labelsInUse = nullptr;
std::string labelOf(ElementEvent event) {
    for (const std::string& label : *labelsInUse)
        if (eventLabelled(label) == event) return label;
    return "?";
}

// Appends observer name and label, such as "a:1". The cast holds because each observer posted here
// is a FakeObserver.
void record(const AXObserver& observer, const AXUIElement&, ElementEvent event, void*) {
    heard->push_back(static_cast<FakeObserver*>(observer.impl())->name + ":" + labelOf(event));
}

class NotificationQueueTest : public ::testing::Test {
public:
    void SetUp() override {
        heard = &calls;
        labelsInUse = &labels;
    }
    void TearDown() override {
        heard = nullptr;
        labelsInUse = nullptr;
    }
    // The label is remembered first so that labelOf can find it at delivery. Without a key a
    // notification isn't coalesced.
    NotificationQueue::Notification make(const std::shared_ptr<FakeObserver>& o, const std::string& n,
                                         std::optional<std::string> key = std::nullopt) {
        if (std::find(labels.begin(), labels.end(), n) == labels.end()) labels.push_back(n);
        return {o, &record, [] { return AXUIElement(); }, eventLabelled(n), nullptr, std::move(key)};
    }
    std::vector<std::string> labels;
    void deliver() {
        // Passed as a function, so a test changes what the queue sees by assigning mode before
        // deliver.
        queue.deliver([this] { return mode; });
    }
    std::vector<std::string> calls;
    NotificationQueue queue;
    CFRunLoopMode mode = CFRunLoopMode::defaultMode;
    std::shared_ptr<FakeObserver> a = std::make_shared<FakeObserver>("a");
    std::shared_ptr<FakeObserver> b = std::make_shared<FakeObserver>("b");
};

TEST_F(NotificationQueueTest, InOrderAcrossObserversAndHeldWhileTheLoopIsInAnotherMode) {
    queue.addSource(CFRunLoopSource(a->source), CFRunLoopMode::defaultMode);
    queue.addSource(CFRunLoopSource(b->source), CFRunLoopMode::defaultMode);
    // Both sources were added for defaultMode only, so in this mode all three posts stay queued; a
    // deliver here removes none.
    mode = CFRunLoopMode::eventTracking;
    queue.post(make(a, "1"));
    queue.post(make(b, "2"));
    queue.post(make(a, "3"));
    EXPECT_FALSE(queue.deliverable(mode));
    deliver();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(queue.pending(), 3u);
    mode = CFRunLoopMode::defaultMode;
    deliver();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b:2", "a:3"}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(NotificationQueueTest, ASourceNeverAddedWaitsAndAnObserverGoneIsDropped) {
    queue.addSource(CFRunLoopSource(a->source), CFRunLoopMode::defaultMode);
    queue.post(make(b, "held"));
    auto gone = std::make_shared<FakeObserver>("gone");
    queue.addSource(CFRunLoopSource(gone->source), CFRunLoopMode::defaultMode);
    queue.post(make(gone, "lost"));
    queue.post(make(a, "kept"));
    // This was the last shared_ptr: the queued notification must not keep its observer alive, so
    // "lost" disappears while "held" and "kept" remain.
    gone.reset();
    EXPECT_EQ(queue.pending(), 2u) << "only live observers count";
    deliver();
    // "held" was posted earlier but doesn't block "kept" behind it.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:kept"}));
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_FALSE(queue.deliverable(mode));
}

TEST_F(NotificationQueueTest, CoalescesOnlyTheSameObserverNotificationAndKeyWhileOneWaits) {
    queue.addSource(CFRunLoopSource(a->source), CFRunLoopMode::defaultMode);
    queue.addSource(CFRunLoopSource(b->source), CFRunLoopMode::defaultMode);
    // Holds everything, so that each post meets the earlier ones still waiting.
    mode = CFRunLoopMode::eventTracking;
    struct Case {
        std::shared_ptr<FakeObserver> observer;
        const char* notification;
        std::optional<std::string> key;
        bool queued;
    };
    // Only the second row matches a waiting entry in observer, event and key. The last two are
    // equal as well, but with no key both are queued: seven posts, six deliveries.
    const Case cases[] = {
        {a, "changed", "field", true},  {a, "changed", "field", false}, {a, "changed", "other", true},
        {a, "created", "field", true},  {b, "changed", "field", true},  {a, "changed", std::nullopt, true},
        {a, "changed", std::nullopt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(queue.post(make(c.observer, c.notification, c.key)), c.queued)
            << c.observer->name << " " << c.notification << " " << c.key.value_or("-");
    mode = CFRunLoopMode::defaultMode;
    deliver();
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_TRUE(queue.post(make(a, "changed", "field"))) << "once delivered, the next one waits again";
}

TEST_F(NotificationQueueTest, WhatACallbackCausesComesAfterItReturns) {
    queue.addSource(CFRunLoopSource(a->source), CFRunLoopMode::defaultMode);
    // A lambda converts to a function pointer only without captures; a static can be used inside
    // it regardless.
    static NotificationQueueTest* self = nullptr;
    self = this;
    NotificationQueue::Notification first = make(a, "first");
    first.callback = [](const AXObserver&, const AXUIElement&, ElementEvent, void*) {
        self->calls.push_back("first begins");
        self->queue.post(self->make(self->a, "caused"));
        // The outer delivery is still in progress, so "caused" waits until "first" returns and is
        // then taken by that same outer deliver.
        self->deliver();  // a callback running the loop delivers nothing
        self->calls.push_back("first ends");
    };
    queue.post(std::move(first));
    int scopes = 0;
    // The second argument receives each callback as call and runs it, here counting one scope for
    // "first" and one for "caused".
    queue.deliver([this] { return mode; }, [&](const std::function<void()>& call) {
        ++scopes;
        call();
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"first begins", "first ends", "a:caused"}));
    EXPECT_EQ(scopes, 2) << "each delivery has its own scope";
}

TEST(ObserverRegistrationsTest, OnePerElementAndNotification) {
    ObserverRegistrations<int> r;
    // Only the addresses are used, as distinct contexts.
    int contexts[2];
    const ElementEvent changed = ElementEvent::valueChanged, created = ElementEvent::created;
    EXPECT_EQ(r.add(1, changed, &contexts[0]), AccessResult::success);
    // Reported as a duplicate, yet the new context replaces the old one, which the check of all()
    // further down relies on.
    EXPECT_EQ(r.add(1, changed, &contexts[1]), AccessResult::alreadyRegistered);
    EXPECT_EQ(r.add(1, created, nullptr), AccessResult::success);
    EXPECT_EQ(r.add(2, changed, nullptr), AccessResult::success);
    ASSERT_EQ(r.all().size(), 3u);
    EXPECT_EQ(r.all()[0].context, &contexts[1]) << "the context is updated";
    EXPECT_EQ(r.remove(1, changed), AccessResult::success);
    EXPECT_EQ(r.remove(1, changed), AccessResult::notRegistered);
    EXPECT_EQ(r.remove(3, created), AccessResult::notRegistered);
    EXPECT_EQ(r.all().size(), 2u);
}

}  // namespace
}  // namespace vantorel
