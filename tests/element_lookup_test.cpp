/*
 * Runs the lookups that search below an accessibility element by attribute value, role, title or
 * index, and those that resolve an application's window or name, against an in-memory desktop. The
 * fixture builds one application with a window and three children; a test alters those nodes, or
 * tells them to fail a read, before it calls a lookup. Results come back as optional handles,
 * which childIndex turns into positions so that table cases can state a plain number. The desktop
 * counts live handles, and the count must be back at zero once a test body has ended.
 */
#include "ui_element/element_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/memory/memory_desktop.h"

namespace vantorel {
namespace {

using memory::MemoryApplication;
using memory::MemoryDesktop;
using memory::MemoryNode;

// A window whose children are, in order: a button, a toolbar and a second
// toolbar, so that "first match" and "every match" differ.
class ElementLookupTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, so handles held in its locals are already released
    // while the desktop and its nodes still exist. A handle stored as an attribute value is still
    // alive at this point and would be counted.
    void TearDown() override { EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked"; }

    // Which child of `parent` the found element is, or -1 for none / not a child.
    static int childIndex(MemoryDesktop& desktop, MemoryNode& parent, const std::optional<AXUIElement>& found) {
        // None gives -1, while an element that is not among the children gives -2, so a case that
        // expects -1 still fails when a lookup returns an element from elsewhere.
        if (!found) return -1;
        for (size_t i = 0; i < parent.children().size(); ++i) {
            if (desktop.element(*parent.children()[i]) == *found) return static_cast<int>(i);
        }
        return -2;
    }
    int childIndex(const std::optional<AXUIElement>& found) { return childIndex(desktop, window, found); }

    // Members are initialised in declaration order, so the desktop has to come first, then the
    // application, then the nodes: each reference below is obtained from an object declared above
    // it.
    MemoryDesktop desktop{std::filesystem::path(::testing::TempDir()) / "vantorel-element-lookup-test.plist"};
    MemoryApplication& app = desktop.launchApplication("com.example.App", "Example");
    MemoryNode& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, Value("Main"));
    // The order of the addChild calls fixes the expected indices: button 0, toolbar 1, toolbar2 2.
    // The button's value is the number 1 and that of toolbar2 the text "1", which lets the value
    // cases tell the two kinds apart.
    MemoryNode& button = window.addChild("AXButton")
                             .set(kAXTitleAttribute, Value("Close"))
                             .set(kAXValueAttribute, Value(1))
                             .addAction("AXPress");
    MemoryNode& toolbar = window.addChild(kAXToolbarRole).set(kAXTitleAttribute, Value("Tools"));
    MemoryNode& toolbar2 =
        window.addChild(kAXToolbarRole).set(kAXTitleAttribute, Value("Tools")).set(kAXValueAttribute, Value("1"));
};

// --- copyElementInChildren

TEST_F(ElementLookupTest, CopyElementInChildrenTakesTheFirstEqualValue) {
    struct Case {
        const char* attribute;
        // Nothing here means a search without a value to compare with; it must match no child,
        // whether or not the children have the attribute.
        std::optional<Value> wanted;
        int expected;
    };
    // Both toolbars share role and title, so 1 rather than 2 shows that the search stops at the
    // first match. The name "actions" is compared with the action names as one text: the button's
    // single action reads as "AXPress" plus a line break, hence 0.
    const Case cases[] = {
        {"AXRole", Value("AXToolbar"), 1},  {"AXTitle", Value("Tools"), 1},
        {"AXRole", Value("axtoolbar"), -1},  // case-sensitive
        {"AXRole", Value("AXGroup"), -1},   {"AXValue", Value(1), 0},
        {"AXValue", Value(1.0), 0},  // equal numbers, whatever the storage
        {"AXValue", Value("1"), 2},  // a text never equals a number
        {"AXRole", Value(3), -1},           {"AXRole", std::nullopt, -1},
        {"AXHelp", std::nullopt, -1},  // no child has it, not even "equal" as absent
        {"actions", Value("AXPress\n"), 0}, {"", Value(""), -1},
    };
    const AXUIElement element = desktop.element(window);
    for (const Case& c : cases) {
        const std::string wanted = c.wanted ? CFCopyDescription(*c.wanted) : "(none)";
        EXPECT_EQ(childIndex(copyElementInChildren(element, c.attribute, c.wanted)), c.expected)
            << c.attribute << " = " << wanted;
    }
}

TEST_F(ElementLookupTest, CopyElementInChildrenSkipsChildrenWhoseReadFails) {
    // The button comes first and holds the wanted value, but its read fails. The search has to go
    // on past it, and past the toolbar that lacks the attribute, to reach index 2.
    button.set("AXHelp", Value("tip")).failRead("AXHelp");
    toolbar2.set("AXHelp", Value("tip"));
    EXPECT_EQ(childIndex(copyElementInChildren(desktop.element(window), "AXHelp", Value("tip"))), 2);
}

TEST_F(ElementLookupTest, CopyElementInChildrenComparesElementsAsTheSameElement) {
    // The wanted value below wraps a second handle made for the same button, so a match at index 1
    // shows that elements are compared by what they refer to and not by handle.
    toolbar.set("AXTitleUIElement", Value(desktop.element(button)));
    EXPECT_EQ(
        childIndex(copyElementInChildren(desktop.element(window), "AXTitleUIElement", Value(desktop.element(button)))),
        1);
    EXPECT_EQ(childIndex(
                  copyElementInChildren(desktop.element(window), "AXTitleUIElement", Value(desktop.element(toolbar2)))),
              -1);
    toolbar.unset("AXTitleUIElement");  // the stored handle would count as a leak
}

TEST_F(ElementLookupTest, CopyElementInChildrenIsNoneWhenChildrenCannotBeRead) {
    window.failChildren();
    EXPECT_EQ(copyElementInChildren(desktop.element(window), kAXRoleAttribute, Value("AXToolbar")), std::nullopt);
}

// --- copyElementsInChildren

TEST_F(ElementLookupTest, CopyElementsInChildrenCollectsEveryMatchInChildOrder) {
    const std::optional<std::vector<AXUIElement>> toolbars =
        copyElementsInChildren(desktop.element(window), kAXRoleAttribute, Value("AXToolbar"));
    ASSERT_TRUE(toolbars.has_value());
    // Stops the test on a wrong size, because the two index accesses below would otherwise read
    // past the end of the vector.
    ASSERT_EQ(toolbars->size(), 2u);
    EXPECT_EQ(childIndex((*toolbars)[0]), 1);
    EXPECT_EQ(childIndex((*toolbars)[1]), 2);
}

TEST_F(ElementLookupTest, CopyElementsInChildrenWithoutMatchIsAnEmptyList) {
    struct Case {
        const char* attribute;
        std::optional<Value> wanted;
    };
    // The three searches fail for different reasons: a role no child has, no value to compare
    // with, and a number that differs from the button's 1.
    const Case cases[] = {
        {"AXRole", Value("AXGroup")},
        {"AXRole", std::nullopt},
        {"AXValue", Value(2)},
    };
    for (const Case& c : cases) {
        // The toolbar has no children at all, whereas the window has three that do not match. Both
        // must give a list that is present but empty, since none is kept for children that cannot
        // be read.
        const auto found = copyElementsInChildren(desktop.element(toolbar), c.attribute, c.wanted);
        ASSERT_TRUE(found.has_value()) << c.attribute;
        EXPECT_TRUE(found->empty()) << c.attribute;
        const auto fromWindow = copyElementsInChildren(desktop.element(window), c.attribute, c.wanted);
        ASSERT_TRUE(fromWindow.has_value()) << c.attribute;
        EXPECT_TRUE(fromWindow->empty()) << c.attribute;
    }
}

TEST_F(ElementLookupTest, CopyElementsInChildrenIsNoneWhenChildrenCannotBeRead) {
    window.failChildren();
    EXPECT_EQ(copyElementsInChildren(desktop.element(window), kAXRoleAttribute, Value("AXToolbar")), std::nullopt);
}

TEST_F(ElementLookupTest, SearchesLookAtDirectChildrenOnly) {
    // The new group is a grandchild of the window, so each search that starts at the window has to
    // miss it. The collecting search returns an empty list instead of none because the window's
    // own children were readable.
    toolbar.addChild(kAXGroupRole).set(kAXTitleAttribute, Value("Deep"));
    const AXUIElement element = desktop.element(window);
    EXPECT_EQ(copyElementInChildren(element, kAXRoleAttribute, Value(kAXGroupRole)), std::nullopt);
    EXPECT_EQ(copyRoleElementInChildren(element, kAXGroupRole), std::nullopt);
    EXPECT_EQ(copyTitleElementInChildren(element, {"Deep"}), std::nullopt);
    const auto all = copyElementsInChildren(element, kAXRoleAttribute, Value(kAXGroupRole));
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

// --- copyRoleElementInChildren

TEST_F(ElementLookupTest, CopyRoleElementInChildrenMatchesTheRoleTextExactly) {
    struct Case {
        const char* role;
        int expected;
    };
    // The entry with a trailing blank shows that the role is not trimmed, and the empty role
    // matches no child.
    const Case cases[] = {
        {"AXToolbar", 1}, {"AXButton", 0}, {"axtoolbar", -1}, {"AXToolbar ", -1}, {"AXGroup", -1}, {"", -1},
    };
    const AXUIElement element = desktop.element(window);
    for (const Case& c : cases) {
        EXPECT_EQ(childIndex(copyRoleElementInChildren(element, c.role)), c.expected) << '"' << c.role << '"';
    }
}

TEST_F(ElementLookupTest, CopyRoleElementInChildrenSkipsRolesThatAreNotTexts) {
    // Three roles that look alike to a careless comparison: the number 5, an unreadable role and
    // the text "5". Only the last is a text that can match, so the answer is index 2.
    button.set(kAXRoleAttribute, Value(5));
    toolbar.failRead(kAXRoleAttribute);
    toolbar2.set(kAXRoleAttribute, Value("5"));
    EXPECT_EQ(childIndex(copyRoleElementInChildren(desktop.element(window), "5")), 2);
    window.failChildren();
    EXPECT_EQ(copyRoleElementInChildren(desktop.element(window), "5"), std::nullopt);
}

// --- copyTitleElementInChildren

TEST_F(ElementLookupTest, CopyTitleElementInChildrenLetsChildOrderDecide) {
    // A fresh group keeps the fixture's titles out of the way. Its children are titled with the
    // number 7, then "A", then "B". Asking for {"B", "A"} gives index 1, because "A" belongs to
    // the earlier child, although "B" is named first.
    MemoryNode& group = window.addChild(kAXGroupRole);
    group.addChild("AXButton").set(kAXTitleAttribute, Value(7));
    group.addChild("AXButton").set(kAXTitleAttribute, Value("A"));
    group.addChild("AXButton").set(kAXTitleAttribute, Value("B"));
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        int expected;
    };
    const Case cases[] = {
        {"B, A", {"B", "A"}, 1},
        {"A, B", {"A", "B"}, 1},
        {"C, B", {"C", "B"}, 2},
        {"b (case)", {"b"}, -1},
        {"7 (a number is not a text)", {"7"}, -1},
        {"empty list", {}, -1},
    };
    const AXUIElement element = desktop.element(group);
    for (const Case& c : cases) {
        EXPECT_EQ(childIndex(desktop, group, copyTitleElementInChildren(element, c.titles)), c.expected) << c.name;
    }
}

TEST_F(ElementLookupTest, CopyTitleElementInChildrenIsNoneWhenChildrenCannotBeRead) {
    window.failChildren();
    EXPECT_EQ(copyTitleElementInChildren(desktop.element(window), {"Tools"}), std::nullopt);
}

// --- copyIndexElementInChildren

TEST_F(ElementLookupTest, CopyIndexElementInChildrenAcceptsOnlyIndicesInRange) {
    struct Case {
        int32_t index;
        int expected;
    };
    // With three children the valid indices are 0 to 2. The two int32_t limits guard against a
    // conversion or an addition that would bring an extreme index back into range.
    const Case cases[] = {
        {0, 0},
        {2, 2},
        {3, -1},  // the number of children
        {-1, -1},
        {std::numeric_limits<int32_t>::min(), -1},
        {std::numeric_limits<int32_t>::max(), -1},
    };
    const AXUIElement element = desktop.element(window);
    for (const Case& c : cases) {
        EXPECT_EQ(childIndex(copyIndexElementInChildren(element, c.index)), c.expected) << "index " << c.index;
    }
}

TEST_F(ElementLookupTest, CopyIndexElementInChildrenOfAnElementWithoutChildren) {
    // With no children, index 0 already equals the child count and is out of range.
    EXPECT_EQ(copyIndexElementInChildren(desktop.element(button), 0), std::nullopt);
    window.failChildren();
    EXPECT_EQ(copyIndexElementInChildren(desktop.element(window), 0), std::nullopt);
}

// --- copyApplicationWindowWithName

TEST_F(ElementLookupTest, CopyApplicationWindowWithNameWalksTheWindowsOnly) {
    MemoryApplication& other = desktop.launchApplication("com.example.Other", "Other");
    MemoryNode& root = *other.element;
    // The menu bar takes index 0 among the root's children, so the windows are 1, 2 and 3. "Main"
    // must give 2: the menu bar of that title is passed over, and the first of the two equal
    // windows is taken.
    root.addChild("AXMenuBar").set(kAXTitleAttribute, Value("Main"));  // not among the windows
    root.addChild(kAXWindowRole).set(kAXTitleAttribute, Value("Other"));
    root.addChild(kAXWindowRole).set(kAXTitleAttribute, Value("Main"));
    root.addChild(kAXWindowRole).set(kAXTitleAttribute, Value("Main"));
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {{"Main", 2}, {"Other", 1}, {"main", -1}, {"Missing", -1}, {"", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(childIndex(desktop, root, copyApplicationWindowWithName(other.pid, c.name)), c.expected) << c.name;
    }
}

TEST_F(ElementLookupTest, CopyApplicationWindowWithNameFailsQuietly) {
    EXPECT_EQ(copyApplicationWindowWithName(app.pid + 1000, "Main"), std::nullopt);  // no such process
    app.element->failRead(kAXWindowsAttribute);
    EXPECT_EQ(copyApplicationWindowWithName(app.pid, "Main"), std::nullopt);
}

// --- application names

TEST_F(ElementLookupTest, CopyApplicationNameIsTheOutermostAncestorsTitle) {
    // The search field sits four levels below the application, yet the name must be the
    // application's and not that of the toolbar or window on the way up. The application element
    // has no ancestor, so it yields none rather than its own title.
    MemoryNode& field = toolbar.addChild(kAXGroupRole).addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(field)), "Example");
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(button)), "Example");
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(window)), "Example");
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(*app.element)), std::nullopt);
}

TEST_F(ElementLookupTest, CopyApplicationNameWithoutReadableTitleIsNone) {
    // The window's readable title "Main" must not stand in for the application's unreadable one. A
    // title that is a number counts as no name either.
    app.element->failRead(kAXTitleAttribute);
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(button)), std::nullopt);
    MemoryApplication& other = desktop.launchApplication("com.example.Other", "Other");
    other.element->set(kAXTitleAttribute, Value(12));
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(other.element->addChild(kAXWindowRole))), std::nullopt);
}

TEST_F(ElementLookupTest, CopyApplicationNameStopsAtAnAncestorWhoseParentCannotBeRead) {
    // The climb from the button reaches the window and cannot go further, so the window is the
    // outermost ancestor known and its title is returned.
    window.failRead(kAXParentAttribute);
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(button)), "Main");
}

TEST_F(ElementLookupTest, CopyEnglishApplicationNameIsTheProgramFileNameLessExtension) {
    struct Case {
        std::string bundlePath;
        std::string expected;
    };
    // A closing slash does not change the result, and just the last extension is dropped:
    // "archive.tar.gz" becomes "archive.tar".
    const Case cases[] = {
        {"/Applications/Notes Tool.app", "Notes Tool"},
        {"/Applications/Notes Tool.app/", "Notes Tool"},
        {"/usr/bin/evernote", "evernote"},
        {"/opt/tools/archive.tar.gz", "archive.tar"},
        {"relative/name.bin", "name"},
    };
    for (const Case& c : cases) {
        app.bundlePath = c.bundlePath;
        EXPECT_EQ(copyEnglishApplicationNameOfUIElement(desktop.element(button)), c.expected) << c.bundlePath;
    }
}

TEST_F(ElementLookupTest, CopyEnglishApplicationNameWithoutProcess) {
    app.bundlePath = "/usr/bin/example";
    desktop.quitApplication(app);
    EXPECT_EQ(copyEnglishApplicationNameOfUIElement(desktop.element(button)), std::nullopt);
}

TEST_F(ElementLookupTest, CopyEnglishApplicationNameWithUnreadablePidIsEmpty) {
    app.bundlePath = "/usr/bin/example";
    // The failure is set on the button alone, so the window of the same application still gives
    // "example". An unreadable process id yields an empty string, unlike the ended process above,
    // which yields none.
    button.failPid();
    EXPECT_EQ(copyEnglishApplicationNameOfUIElement(desktop.element(button)), std::string());
    EXPECT_EQ(copyEnglishApplicationNameOfUIElement(desktop.element(window)), "example");
}

// --- copyUIElementAtXYWithProcessName

TEST_F(ElementLookupTest, CopyUIElementAtXYWithProcessNameFindsNothing) {
    // The point lies inside the window's frame, which runs from 0 to 100 on both axes, and the
    // name is that of the running application. None is expected even so.
    window.frame(0, 0, 100, 100);
    EXPECT_EQ(copyUIElementAtXYWithProcessName(50, 50, "Example"), std::nullopt);
}

}  // namespace
}  // namespace vantorel
