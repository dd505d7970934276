// One contract for the accessibility layer, held by every backend: the
// in-memory desktop built to the sample application's shape, and the real
// desktop with the Qt and the GTK sample applications.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/memory/memory_desktop.h"
#include "platform/run_loop.h"
#include "ui_element/element_lookup.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {
namespace {

// Plays the served application on one backend.
class Driver {
public:
    // The fixture deletes its driver through a pointer to this base, so the destructor has to be
    // virtual for RealDriver to shut its application down.
    virtual ~Driver() = default;
    // Gives the process id of the served application, or -1 when it did not come up; SetUp goes on
    // only with an id above zero.
    virtual pid_t start() = 0;
    virtual void type(const std::string& text) = 0;  // keys typed at the caret
    virtual void commit() = 0;                       // Return: text set anew, all selected
    virtual void openWindow() = 0;
    // The keyboard goes to the window openWindow opened last, to its field.
    virtual void focusNewWindow() = 0;
    // The user closes that window.
    virtual void closeNewWindow() = 0;
    virtual void setRunLoopMode(CFRunLoopMode mode) = 0;
    // Returns whether `done` became true. Callers assert on it, or ignore it where they only need
    // to give something time to arrive.
    virtual bool pump(const std::function<bool()>& done) = 0;
    // Runs the loop until `count` has stayed the same for a while: what the
    // application did is told before the test goes on.
    virtual void settle(const std::function<size_t()>& count) = 0;
    // Counts the element handles still held. TearDown drops the fixture's own and then expects
    // zero.
    virtual int64_t liveHandles() = 0;
    virtual bool listensForKeys() = 0;
    // Off: the real desktop reads the tree as for a toolkit without the match.
    virtual void setCollectionMatch(bool allowed) = 0;
};

class MemoryDriver : public Driver {
public:
    pid_t start() override {
        app_ = &desktop_.launchApplication("com.evernote.Evernote", "Sample Notes");
        window_ = testing::addServedWindow(*app_);
        // As GTK shows its placeholder.
        window_.field->set(kAXPlaceholderValueAttribute, "Search");
        return app_->pid;
    }
    // Appends to the current value and puts the caret behind it. "a", one character outside the
    // BMP and "b" end at 1 + 2 + 1 = 4, so the selection becomes {4, 0}.
    void type(const std::string& text) override {
        const std::string now = *window_.field->attribute(kAXValueAttribute)->get<std::string>() + text;
        const auto end = utf16(now);
        testing::typeInto(*window_.field, now, {end, 0});
        // Posted after text and selection are both in place, since a handler reads them inside the
        // delivery and would otherwise see the old ones.
        desktop_.postNotification(*window_.field, kAXValueChangedNotification);
    }
    // Keeps the text and selects from 0 over its whole length, {0, 4} for a text of four units.
    // The value change is posted before the key press, so a listener to both hears them in that
    // order.
    void commit() override {
        const std::string now = *window_.field->attribute(kAXValueAttribute)->get<std::string>();
        testing::typeInto(*window_.field, now, {0, utf16(now)});
        desktop_.postNotification(*window_.field, kAXValueChangedNotification);
        desktop_.pressKey(NSKey::returnKey);
    }
    void openWindow() override {
        later_ = testing::addServedWindow(*app_, "Later");
        // Posted on the application's element with the new window as its subject, because an
        // observer cannot have registered on a window that did not exist yet.
        desktop_.postNotification(*app_->element, kAXWindowCreatedNotification, later_.window);
    }
    void focusNewWindow() override { desktop_.focus(*later_.field); }
    void closeNewWindow() override { desktop_.destroy(*later_.window); }
    void setRunLoopMode(CFRunLoopMode mode) override { desktop_.setRunLoopMode(mode); }
    // Runs no loop and asks once: whatever the test waits for must already have happened inside
    // the driver call before it.
    bool pump(const std::function<bool()>& done) override { return done(); }
    void settle(const std::function<size_t()>&) override {}
    int64_t liveHandles() override { return desktop_.liveElementHandles(); }
    bool listensForKeys() override { return desktop_.liveKeyMonitors() > 0; }
    // Nothing to switch here, so both rounds of the depth test take the same way through this
    // backend.
    void setCollectionMatch(bool) override {}

private:
    // Counts UTF-16 units from the lead bytes of well-formed UTF-8: a continuation byte (10xxxxxx)
    // adds 0, the lead of a four-byte sequence (11110xxx) adds 2 for its surrogate pair, and other
    // bytes add 1. F0 9F 98 80 thus gives 2 + 0 + 0 + 0.
    static int64_t utf16(const std::string& s) {
        int64_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
        return n;
    }
    // Declared before the desktop, which takes a file path inside it: members are built in this
    // order and destroyed in reverse, so the folder outlives its user.
    testing::TempDir dir_;
    memory::MemoryDesktop desktop_{dir_ / "defaults.plist"};
    memory::MemoryApplication* app_ = nullptr;
    testing::ServedWindow window_{};
    testing::ServedWindow later_{};
};

// Runs a sample program as a child process and works it from outside, with typed keys, window
// commands and a signal. Its effects arrive some time after the call, so a test has to pump before
// it looks at them.
class RealDriver : public Driver {
public:
    explicit RealDriver(std::string program) : program_(std::move(program)) {
        std::string error;
        desktop_ = testing::createTestDesktop(dir_ / "defaults.plist", &error);
        // A constructor cannot use the ASSERT macros, which return from the function. The failure
        // is noted, desktop_ stays null, and start() then gives the -1 that stops SetUp.
        if (!desktop_) ADD_FAILURE() << "no accessibility bus: " << error;
    }
    // The application goes before the desktop that watches it. The members' order of declaration
    // would destroy them the same way round; keep the two in step.
    ~RealDriver() override {
        app_.reset();
        desktop_.reset();
    }
    pid_t start() override {
        if (!desktop_) return -1;
        app_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{program_});
        const pid_t pid = app_->pid();
        // Up when its window is on the bus, and has the keyboard.
        const bool up = pump([&] {
            // Asked anew each round, with the handles as locals that are gone before the next one.
            // A failed read and an empty list both mean: wait on.
            auto windows =
                copyElementsInChildren(AXUIElementCreateApplication(pid), kAXRoleAttribute, Value("AXWindow"));
            return windows && !windows->empty();
        });
        // Typed keys go to whatever window has the keyboard, so an application whose window cannot
        // be focused counts as not started.
        if (!up || !testing::focusWindowOf(pid)) return -1;
        return pid;
    }
    void type(const std::string& text) override { EXPECT_TRUE(testing::typeText(text)); }
    void commit() override { EXPECT_TRUE(testing::pressKey("Return")); }
    void openWindow() override {
        // The list has to be taken before the signal. Taken later it could already hold the new
        // window, and newWindow() would find no difference.
        before_ = testing::windowsOf(app_->pid());
        app_->signal(SIGUSR1);
    }
    void focusNewWindow() override {
        const std::string window = newWindow();
        // A fatal failure in a helper leaves just this function: the test itself goes on, with the
        // failure recorded.
        ASSERT_FALSE(window.empty()) << "no new window on screen";
        // With --sync, xdotool returns once the window really has the focus, so keys and reads
        // that follow meet the new state.
        EXPECT_TRUE(testing::xdotool({"windowfocus", "--sync", window}));
    }
    void closeNewWindow() override {
        const std::string window = newWindow();
        ASSERT_FALSE(window.empty()) << "no new window on screen";
        EXPECT_TRUE(testing::askToClose(window));
    }
    void setRunLoopMode(CFRunLoopMode mode) override {
        // Every mode other than event tracking is taken as the normal one.
        desktop_->setLoopMode(mode == CFRunLoopMode::eventTracking ? LoopMode::menuTracking : LoopMode::normal);
    }
    bool pump(const std::function<bool()>& done) override { return testing::pumpUntil(done); }
    // Each round runs the loop for 200 ms with a condition that never holds, then compares the
    // counts. The first quiet round ends it; if the count keeps moving it gives up after 20
    // rounds, about four seconds, without a failure.
    void settle(const std::function<size_t()>& count) override {
        for (int round = 0; round < 20; ++round) {
            const size_t before = count();
            testing::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
            if (count() == before) return;
        }
    }
    // Without a desktop there are no handles to count, so a failed start does not also report a
    // leak.
    int64_t liveHandles() override { return desktop_ ? desktop_->liveElementHandles() : 0; }
    bool listensForKeys() override { return desktop_ && desktop_->listensForKeys(); }
    void setCollectionMatch(bool allowed) override {
        if (desktop_) desktop_->setCollectionMatch(allowed);
    }

private:
    // The window of the application's that was not there before openWindow.
    std::string newWindow() {
        // Polls the application's windows until one is not in `before_`. If several are new, the
        // last one listed wins; if none appears in time the result is empty, which both callers
        // check.
        std::string found;
        testing::waitUntil([&] {
            for (const std::string& id : testing::windowsOf(app_->pid()))
                if (std::find(before_.begin(), before_.end(), id) == before_.end()) found = id;
            return !found.empty();
        });
        return found;
    }

    testing::TempDir dir_;
    std::string program_;
    std::vector<std::string> before_;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop_;
    std::unique_ptr<testing::ChildProcess> app_;
};

// One delivery as the callback met it. The value stays empty and the selection unset when the
// notification is not a value change or the read failed. The element is a live handle, so keeping
// a record keeps a handle.
struct Delivered {
    std::string notification;
    AXUIElement element;
    // Read inside the delivery, as the handler reads them.
    std::string value;
    std::optional<Range> selection;
};
// The callback is a plain function and cannot reach the fixture, so it goes through this pointer.
// SetUp aims it at the fixture's list and TearDown clears it; a delivery outside that span would
// have nowhere to go.
std::vector<Delivered>* delivered = nullptr;
// Reads value and selection at once instead of later in the test: by then the field may have moved
// on, and a read that was stale during the delivery would go unnoticed.
void recordDelivery(const AXObserver&, const AXUIElement& element, const std::string& notification, void*) {
    Delivered d{notification, element, {}, std::nullopt};
    if (notification == kAXValueChangedNotification) {
        Value v;
        if (AXUIElementCopyAttributeValue(element, kAXValueAttribute, v) == AXError::success && v.is<std::string>())
            d.value = *v.get<std::string>();
        Value r;
        if (AXUIElementCopyAttributeValue(element, kAXSelectedTextRangeAttribute, r) == AXError::success &&
            r.is<Range>())
            d.selection = *r.get<Range>();
    }
    delivered->push_back(std::move(d));
}

// Runs each test once per backend name. The tests speak to the driver and to the accessibility
// calls, and what differs between backends is branched on by that name.
class AccessibilityContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string& backend = GetParam();
        // The names must match the list at the end of the tests: any name other than these two is
        // taken as GTK.
        if (backend == "Memory")
            driver = std::make_unique<MemoryDriver>();
        else if (backend == "Qt")
            driver = std::make_unique<RealDriver>(testing::sampleAppPath());
        else
            driver = std::make_unique<RealDriver>(testing::gtkSampleAppPath());
        // Set before the application starts, and so before any observer exists that could deliver.
        delivered = &seen;
        pid = driver->start();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_GT(pid, 0) << "the served application did not come up";
        app = AXUIElementCreateApplication(pid);
    }
    void TearDown() override {
        // Everything that holds an element has to go before the count below: the observer, the two
        // members and the recorded deliveries, each with its element. The driver goes last, as it
        // does the counting.
        observer = AXObserver();
        field = AXUIElement();
        app = AXUIElement();
        seen.clear();
        if (driver) {
            EXPECT_EQ(driver->liveHandles(), 0) << "an element handle leaked";
        }
        delivered = nullptr;
        driver.reset();
    }

    // The path the watcher follows: window, toolbar, first group with a search field.
    AXUIElement findField() {
        // Takes the first field listed. With two windows open nothing says which that is, so tests
        // that open a second one fetch their field beforehand.
        auto fields = testing::searchFieldsOf(pid);
        return fields.empty() ? AXUIElement() : fields.front();
    }
    std::string valueOf(const AXUIElement& e) {
        Value v;
        // The marker keeps a failed read apart from an empty field. It equals no text the tests
        // type, so a poll that meets it just goes on.
        if (AXUIElementCopyAttributeValue(e, kAXValueAttribute, v) != AXError::success || !v.is<std::string>())
            return "<unreadable>";
        return *v.get<std::string>();
    }
    // Registers one more notification on a shared observer, created at the first call. Its source
    // is added to the default mode alone, which is what holds deliveries back while a menu tracks.
    void observe(const AXUIElement& element, const char* notification) {
        if (!observer) {
            ASSERT_EQ(AXObserverCreate(pid, recordDelivery, observer), AXError::success);
            CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);
        }
        ASSERT_EQ(AXObserverAddNotification(observer, element, notification, nullptr), AXError::success);
    }
    // Looks through everything delivered since `seen` was last cleared. The predicate gets the
    // element, so a test can ask for one it knows or, for a new window, go by its role.
    bool sawFor(const char* notification, const std::function<bool(const AXUIElement&)>& about) {
        for (const auto& d : seen)
            if (d.notification == notification && about(d.element)) return true;
        return false;
    }

    std::unique_ptr<Driver> driver;
    pid_t pid = -1;
    AXUIElement app, field;
    AXObserver observer;
    std::vector<Delivered> seen;
};

TEST_P(AccessibilityContract, FindsTheSearchFieldAlongThePath) {
    field = findField();
    ASSERT_TRUE(field) << "window, toolbar, group and search field";
    Value role;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field, kAXRoleAttribute, role), AXError::success);
    EXPECT_EQ(role, Value(kAXTextFieldRole));
    Value title;
    // The title has to be readable; its text is not compared.
    ASSERT_EQ(AXUIElementCopyAttributeValue(app, kAXTitleAttribute, title), AXError::success);
    pid_t owner = 0;
    // Checks that an element reached through the tree still leads back to the process that was
    // started.
    ASSERT_EQ(AXUIElementGetPid(field, owner), AXError::success);
    EXPECT_EQ(owner, pid);
}

TEST_P(AccessibilityContract, ReadsTextSelectionInUTF16UnitsAndGeometry) {
    field = findField();
    ASSERT_TRUE(field);
    // One character outside the BMP: two UTF-16 units, one code point.
    driver->type(
        "a\xF0\x9F\x98\x80"
        "b");
    ASSERT_TRUE(driver->pump([&] {
        return valueOf(field) ==
               "a\xF0\x9F\x98\x80"
               "b";
    })) << valueOf(field);
    Value range;
    // The 4 tells the units apart: the same text is 6 bytes and 3 code points, so a backend
    // counting either would put the caret elsewhere. It is polled because the caret may be
    // reported after the text.
    ASSERT_TRUE(driver->pump([&] {
        return AXUIElementCopyAttributeValue(field, kAXSelectedTextRangeAttribute, range) == AXError::success &&
               range == Value(Range{4, 0});
    })) << "caret after the text, counted in UTF-16 units";
    driver->commit();
    ASSERT_TRUE(driver->pump([&] {
        return AXUIElementCopyAttributeValue(field, kAXSelectedTextRangeAttribute, range) == AXError::success &&
               range == Value(Range{0, 4});
    })) << "all of it selected after the commit";

    Array geometry;
    // Answers come in the order of the names asked for, position at index 0 and size at index 1.
    ASSERT_EQ(AXUIElementCopyMultipleAttributeValues(field, {kAXPositionAttribute, kAXSizeAttribute}, 0, geometry),
              AXError::success);
    ASSERT_EQ(geometry.size(), 2u);
    const Point* position = geometry[0].get<Point>();
    const Size* size = geometry[1].get<Size>();
    // get() gives null when the value holds another type, so both pointers are checked before they
    // are read.
    ASSERT_TRUE(position && size);
    EXPECT_GE(position->x, 0);
    EXPECT_GE(position->y, 0);
    EXPECT_GT(size->width, 0);
    EXPECT_GT(size->height, 0);
}

TEST_P(AccessibilityContract, ReadsInsideADeliveryAgreeWithTheField) {
    field = findField();
    ASSERT_TRUE(field);
    observe(field, kAXValueChangedNotification);
    const std::string text =
        "a\xF0\x9F\x98\x80"
        "b";
    // Text and selection must stand in the same record. The new text in one delivery and the new
    // caret in another would not do, since a handler sees one delivery at a time.
    auto sawRead = [&](Range selection) {
        return std::any_of(seen.begin(), seen.end(), [&](const Delivered& d) {
            return d.notification == kAXValueChangedNotification && d.value == text && d.selection == selection;
        });
    };
    driver->type(text);
    EXPECT_TRUE(driver->pump([&] { return sawRead(Range{4, 0}); })) << "the caret after the text, in UTF-16 units";
    driver->commit();
    // `seen` is not cleared before the commit: the selection alone tells the two apart, {4, 0}
    // after typing and {0, 4} after Return.
    EXPECT_TRUE(driver->pump([&] { return sawRead(Range{0, 4}); })) << "the whole text selected by the commit";
}

TEST_P(AccessibilityContract, WritesTheValue) {
    field = findField();
    ASSERT_TRUE(field);
    bool settable = false;
    ASSERT_EQ(AXUIElementIsAttributeSettable(field, kAXValueAttribute, settable), AXError::success);
    EXPECT_TRUE(settable);
    UIElementUtilities::setStringValue("written by us", kAXValueAttribute, field);
    EXPECT_TRUE(driver->pump([&] { return valueOf(field) == "written by us"; })) << valueOf(field);
    // The memory backend stops here; where the caret lands after a write is checked on the real
    // toolkits.
    if (GetParam() == std::string("Memory")) return;
    // The next key typed goes after the written text, not before it.
    Value range;
    // "written by us" is 13 ASCII characters, so 13 UTF-16 units, and the caret stands at {13, 0}.
    EXPECT_TRUE(driver->pump([&] {
        return AXUIElementCopyAttributeValue(field, kAXSelectedTextRangeAttribute, range) == AXError::success &&
               range == Value(Range{13, 0});
    })) << "the caret at the end of the written text";
}

TEST_P(AccessibilityContract, DeliversValueChangesOnlyInTheDefaultMode) {
    field = findField();
    ASSERT_TRUE(field);
    observe(field, kAXValueChangedNotification);
    auto aboutField = [&](const AXUIElement& e) { return e == field; };

    driver->type("abc");
    // Shows first that deliveries do arrive; without it the silence checked below would prove
    // nothing.
    ASSERT_TRUE(driver->pump([&] { return sawFor(kAXValueChangedNotification, aboutField); }));

    seen.clear();
    driver->setRunLoopMode(NSEventTrackingRunLoopMode);
    driver->type("d");
    // The result is not asserted. The wait gives the typed "d" time to reach the field, so that
    // the check after it does not pass merely by coming too early.
    driver->pump([&] { return valueOf(field) == "abcd"; });
    EXPECT_FALSE(sawFor(kAXValueChangedNotification, aboutField)) << "held while the menu tracks";
    driver->setRunLoopMode(kCFRunLoopDefaultMode);
    // Nothing is typed after the mode is set back, so what arrives now is the change made
    // meanwhile: it was kept, not dropped.
    EXPECT_TRUE(driver->pump([&] { return sawFor(kAXValueChangedNotification, aboutField); }));
}

TEST_P(AccessibilityContract, DeliversNewWindows) {
    observe(app, kAXWindowCreatedNotification);
    // The toolkit's bridge sends only the events it knows someone listens
    // for, and learns of a new listener from a signal of the registry's,
    // sent before the registry answered us. One call answered by the
    // application after that has it know: a window opened sooner under load
    // went unannounced.
    field = findField();
    ASSERT_TRUE(field);
    ASSERT_NE(valueOf(field), "<unreadable>");
    driver->openWindow();
    ASSERT_TRUE(driver->pump([&] {
        // Asked by role, as the test holds no handle to compare the new window with.
        return sawFor(kAXWindowCreatedNotification, [](const AXUIElement& e) {
            Value role;
            return AXUIElementCopyAttributeValue(e, kAXRoleAttribute, role) == AXError::success &&
                   role == Value(kAXWindowRole);
        });
    }));
}

TEST_P(AccessibilityContract, FindsTextFieldsBelowTheWindowWithinItsDepth) {
    field = findField();
    ASSERT_TRUE(field);
    Value window;
    AXUIElement element = field;
    // window > toolbar > group > field: three levels below the window.
    for (int up = 0; up < 3; ++up) {
        // Each turn replaces the element with its parent: group, toolbar, then window.
        ASSERT_EQ(AXUIElementCopyAttributeValue(element, kAXParentAttribute, window), AXError::success);
        element = *window.get<AXUIElement>();
    }
    Array fields;
    // GTK offers the one-call match: its tree is also read level by level.
    for (bool collection : {true, false}) {
        SCOPED_TRACE(collection ? "matched where offered" : "read level by level");
        driver->setCollectionMatch(collection);
        ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(element, {}, fields), AXError::success);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0], Value(field));
        fields.clear();
        // Two levels below the window end at the group. The field is on the third, so the same
        // call that found it above now has to find nothing.
        ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(element, {2, 5000}, fields), AXError::success);
        EXPECT_TRUE(fields.empty()) << "no deeper than asked";
        ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(field, {}, fields), AXError::success);
        EXPECT_TRUE(fields.empty()) << "never the element itself";
    }
    driver->setCollectionMatch(true);

    Value hidden, focused;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field, kAXHiddenAttribute, hidden), AXError::success);
    EXPECT_EQ(hidden, Value(false));
    ASSERT_EQ(AXUIElementCopyAttributeValue(field, kAXFocusedAttribute, focused), AXError::success);
    // Whether the field has the keyboard is left open here; the attribute just has to be present
    // with the right type.
    EXPECT_TRUE(focused.is<Number>());
    window = Value();
    element = AXUIElement();
    fields.clear();
}

TEST_P(AccessibilityContract, KeyMonitorHearsReturnOnlyWhileAdded) {
    if (!CGPreflightListenEventAccess()) GTEST_SKIP() << "this desktop cannot listen to keys";
    field = findField();
    ASSERT_TRUE(field);
    // As the program does: the field is observed before its keys are. Qt
    // forwards keys only while some client listens for its events.
    observe(field, kAXValueChangedNotification);
    int heard = 0;
    // The handler refers to `heard` on this stack frame, so the monitor has to be removed before
    // the test returns. Keep fatal assertions out of the lines between here and the removal.
    const NSEventMonitor monitor =
        NSEventAddGlobalKeyDownMonitor({NSKey::returnKey, NSKey::keypadEnter}, [&](NSKey) { ++heard; });
    ASSERT_NE(monitor, 0) << "the registry holds no keystroke listener of ours";
    driver->type("a");
    driver->commit();
    // The typed "a" must not count: with two keys pressed, exactly one is heard.
    EXPECT_TRUE(driver->pump([&] { return heard == 1; })) << heard;
    NSEventRemoveMonitor(monitor);
    EXPECT_FALSE(driver->listensForKeys()) << "no listener left once the last monitor is removed";
    driver->commit();
    // Keys arrive in order: once the next one shows in the field, Return would have been heard.
    driver->type("b");
    EXPECT_TRUE(driver->pump([&] {
        const std::string v = valueOf(field);
        // Compares just the last character, because the backends differ: a real field replaces the
        // text selected by Return and shows "b", while the memory one appends and shows "ab".
        return !v.empty() && v.back() == 'b';
    }));
    EXPECT_EQ(heard, 1) << "nothing once removed";
}

TEST_P(AccessibilityContract, ShowsThePlaceholderTheFieldShows) {
    field = findField();
    ASSERT_TRUE(field);
    // GTK gives it as the placeholder; Qt has none and shows it as the
    // description, which is where the search field rule also looks.
    Array marks;
    // Asking for several attributes succeeds even where one is absent; its place in the answer
    // then holds no string, and the pointer taken from it is null.
    ASSERT_EQ(AXUIElementCopyMultipleAttributeValues(field, {kAXPlaceholderValueAttribute, kAXDescriptionAttribute}, 0,
                                                     marks),
              AXError::success);
    ASSERT_EQ(marks.size(), 2u);
    const std::string* placeholder = marks[0].get<std::string>();
    const std::string* description = marks[1].get<std::string>();
    EXPECT_TRUE((placeholder && *placeholder == "Search") || (description && *description == "Search"))
        << "placeholder '" << (placeholder ? *placeholder : "(none)") << "', description '"
        << (description ? *description : "(none)") << "'";
}

TEST_P(AccessibilityContract, DeliversTheKeyboardEnteringAFieldOfAnotherWindow) {
    field = findField();
    ASSERT_TRUE(field);
    observe(app, kAXFocusedUIElementChangedNotification);
    observe(app, kAXWindowCreatedNotification);
    driver->openWindow();
    AXUIElement later;
    ASSERT_TRUE(driver->pump([&] {
        // Anything that is not the first window's field must be the new one, which is why `field`
        // was fetched before the window was opened.
        for (const AXUIElement& f : testing::searchFieldsOf(pid))
            if (!(f == field)) later = f;
        return bool(later);
    })) << "the new window's field";
    // Opening the window moves the keyboard too, and the toolkit may tell of
    // it after the new field can be read.
    driver->settle([&] { return seen.size(); });
    // Cleared after things have settled, so that a late delivery about opening the window is not
    // taken for the answer to focusNewWindow().
    seen.clear();
    driver->focusNewWindow();
    EXPECT_TRUE(driver->pump([&] {
        return sawFor(kAXFocusedUIElementChangedNotification, [&](const AXUIElement& e) { return e == later; });
    })) << seen.size() << " deliveries, none about the field that has the keyboard";
    EXPECT_FALSE(sawFor(kAXFocusedUIElementChangedNotification, [&](const AXUIElement& e) { return e == field; }))
        << "not about the field the keyboard left";
    Value focused;
    // A busy machine may see the focus event before the field's own state
    // has turned: the read follows once it has.
    AXError read = AXError::failure;
    EXPECT_TRUE(driver->pump([&] {
        // The error is kept outside the lambda so that the failure message can show the last one.
        read = AXUIElementCopyAttributeValue(app, kAXFocusedUIElementAttribute, focused);
        return read == AXError::success;
    })) << "error " << static_cast<int>(read);
    EXPECT_EQ(focused, Value(later));
    ASSERT_EQ(AXUIElementCopyAttributeValue(later, kAXFocusedAttribute, focused), AXError::success);
    EXPECT_EQ(focused, Value(true));
    focused = Value();
    later = AXUIElement();
}

TEST_P(AccessibilityContract, TellsOfAClosedWindowsField) {
    field = findField();
    ASSERT_TRUE(field);
    driver->openWindow();
    AXUIElement later;
    ASSERT_TRUE(driver->pump([&] {
        for (const AXUIElement& f : testing::searchFieldsOf(pid))
            if (!(f == field)) later = f;
        return bool(later);
    }));
    observe(later, kAXUIElementDestroyedNotification);
    // The field of the window that stays open is observed as well: a backend that announced too
    // much would show up in the check on it below.
    observe(field, kAXUIElementDestroyedNotification);
    driver->closeNewWindow();
    if (GetParam() == "Qt") {
        // Qt hides a window the user closes and keeps its objects: its field
        // is not gone, it is hidden.
        EXPECT_TRUE(driver->pump([&] {
            Value hidden;
            return AXUIElementCopyAttributeValue(later, kAXHiddenAttribute, hidden) == AXError::success &&
                   hidden == Value(true);
        })) << "the closed window's field still reads as on screen";
    } else {
        EXPECT_TRUE(driver->pump([&] {
            return sawFor(kAXUIElementDestroyedNotification, [&](const AXUIElement& e) { return e == later; });
        })) << seen.size() << " deliveries, none about the closed window's field";
    }
    EXPECT_FALSE(sawFor(kAXUIElementDestroyedNotification, [&](const AXUIElement& e) { return e == field; }))
        << "the other window's field lives on";
    Value value;
    // Still answering shows that the surviving field's handle was not invalidated along with the
    // other.
    EXPECT_EQ(AXUIElementCopyAttributeValue(field, kAXValueAttribute, value), AXError::success);
    later = AXUIElement();
}

// The names serve twice: SetUp picks the driver by them, and they become the test names, which
// GoogleTest limits to letters and digits. A new backend needs a branch in SetUp too.
INSTANTIATE_TEST_SUITE_P(Backends, AccessibilityContract, ::testing::Values("Memory", "Qt", "Gtk"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vantorel
