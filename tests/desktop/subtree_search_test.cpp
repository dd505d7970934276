// The search for text fields below a window on the real desktop, against a
// GTK 3 window taller than its screen area, shown scrolled to its end
// (tall_window_gtk.cpp): the one-call match asks only for what the rule
// could take, and a budget too small for the window goes to what is on
// screen first.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "ui_element/attributes.h"
#include "ui_element/element_lookup.h"

namespace vantorel {
namespace {

std::string roleOf(const AXUIElement& e) {
    Value role;
    if (AXUIElementCopyAttributeValue(e, kAXRoleAttribute, role) != AXError::success) return "";
    const std::string* text = role.get<std::string>();
    return text ? *text : "";
}

std::optional<Rect> frameOf(const AXUIElement& e) {
    Point p;
    Size s;
    if (getPositionSize(e, p, s) != 0) return std::nullopt;
    return Rect{p, s};
}

bool inside(const Rect& f, const Rect& w) {
    return f.size.width > 0 && f.size.height > 0 && f.origin.x >= w.origin.x && f.origin.y >= w.origin.y &&
           f.origin.x + f.size.width <= w.origin.x + w.size.width &&
           f.origin.y + f.size.height <= w.origin.y + w.size.height;
}

class SearchBelowATallWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "defaults.plist", &error, 2000);
        ASSERT_TRUE(desktop) << error;
        app = std::make_unique<testing::ChildProcess>(std::vector<std::string>{TALL_WINDOW_GTK});
        ASSERT_TRUE(testing::pumpUntil([&] {
            auto windows = copyElementsInChildren(AXUIElementCreateApplication(app->pid()), kAXRoleAttribute,
                                                  Value(kAXWindowRole));
            if (windows && !windows->empty()) window = windows->front();
            return bool(window);
        })) << "the tall window did not come up";
        // Scrolled to its end: the search entry is in view.
        desktop->setCollectionMatch(false);
        ASSERT_TRUE(testing::pumpUntil([&] {
            Array all;
            if (AXUIElementCopyTextFieldsInSubtree(window, {}, all) != AXError::success) return false;
            const auto w = frameOf(window);
            for (const Value& v : all)
                if (const AXUIElement* f = v.get<AXUIElement>()) {
                    const auto r = frameOf(*f);
                    if (w && r && inside(*r, *w) &&
                        roleOf(*f) == kAXTextFieldRole)
                        return true;
                }
            return false;
        })) << "the window never showed its end";
    }
    void TearDown() override {
        window = AXUIElement();
        app.reset();
        desktop.reset();
    }
    // The single-line fields among `fields` that lie wholly in the window.
    size_t onScreen(const Array& fields) {
        const auto w = frameOf(window);
        size_t n = 0;
        for (const Value& v : fields)
            if (const AXUIElement* f = v.get<AXUIElement>()) {
                const auto r = frameOf(*f);
                n += w && r && inside(*r, *w) && roleOf(*f) == kAXTextFieldRole;
            }
        return n;
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<testing::ChildProcess> app;
    AXUIElement window;
};

TEST_F(SearchBelowATallWindow, TheMatchAsksOnlyForShowingSingleLineFields) {
    desktop->setCollectionMatch(true);
    Array fields;
    ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(window, {}, fields), AXError::success);
    EXPECT_EQ(fields.size(), 1u) << "the hidden entry or the text of several lines came back too";
    EXPECT_EQ(onScreen(fields), 1u);
}

TEST_F(SearchBelowATallWindow, ABudgetTooSmallForTheWindowGoesToWhatIsOnScreenFirst) {
    // Levels: scroll pane, viewport, box, 41 rows (44 objects), then the
    // rows' cells: room for 30 of those 83, the first 15 rows' in document order.
    Array fields;
    ASSERT_EQ(AXUIElementCopyTextFieldsInSubtree(window, {32, 44 + 30}, fields), AXError::success);
    EXPECT_EQ(onScreen(fields), 1u) << fields.size() << " fields found, none of them the one on screen";
}

}  // namespace
}  // namespace vantorel
