// The facade's one translation between the program's accessibility names
// and the services' terms: every term has one name, and back.
#include "platform/src/accessibility_terms.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "platform/accessibility.h"

namespace vantorel {
namespace {

// Checks the translation tables between the program's accessibility constants and the service's
// enums. Each test but the last two walks a table of pairs, converts every row in both directions,
// and then tries names or codes with no counterpart. Those come back in one of three ways: as an
// empty optional, as an `other` key that still carries its text, or as a plain failure. The last
// two tests do the same for whole values, with LoneElement standing in where a value has to hold
// an element, and show that the property passed along decides whether a text becomes a role.
TEST(AccessibilityTermsTest, EachEventHasItsOwnNameAndComesBackFromIt) {
    const std::pair<ElementEvent, const char*> expected[] = {
        {ElementEvent::valueChanged, kAXValueChangedNotification},
        {ElementEvent::focusChanged, kAXFocusedUIElementChangedNotification},
        {ElementEvent::created, kAXCreatedNotification},
        {ElementEvent::destroyed, kAXUIElementDestroyedNotification},
        {ElementEvent::windowCreated, kAXWindowCreatedNotification},
        {ElementEvent::titleChanged, kAXTitleChangedNotification},
    };
    // The table has to list every event: one added to kElementEvents without a row here stops the
    // test before the loop. ASSERT is used because a partial table would make the checks below say
    // too little.
    ASSERT_EQ(std::size(expected), std::size(kElementEvents));
    for (const auto& [event, name] : expected) {
        EXPECT_EQ(notificationNameOf(event), name);
        EXPECT_EQ(elementEventNamed(name), event) << name;
    }
    // Matching is exact: a change of case, a trailing space, a missing prefix and an empty text
    // each give an empty optional, not a nearest match.
    for (const char* unknown : {"AXvaluechanged", "AXValueChanged ", "valueChanged", ""})
        EXPECT_EQ(elementEventNamed(unknown), std::nullopt) << unknown;
}

TEST(AccessibilityTermsTest, ResultsAreTheProgramsCodesOneToOne) {
    const std::pair<AccessResult, AXError> expected[] = {
        {AccessResult::success, AXError::success},
        {AccessResult::failure, AXError::failure},
        {AccessResult::badArgument, AXError::illegalArgument},
        {AccessResult::invalidElement, AXError::invalidUIElement},
        {AccessResult::cannotComplete, AXError::cannotComplete},
        {AccessResult::propertyUnsupported, AXError::attributeUnsupported},
        {AccessResult::actionUnsupported, AXError::actionUnsupported},
        {AccessResult::notImplemented, AXError::notImplemented},
        {AccessResult::alreadyRegistered, AXError::notificationAlreadyRegistered},
        {AccessResult::notRegistered, AXError::notificationNotRegistered},
        {AccessResult::noValue, AXError::noValue},
    };
    // Collects the codes the loop produces. A set drops duplicates, so its size tells whether two
    // results were mapped to the same code.
    std::set<int32_t> codes;
    for (const auto& [result, error] : expected) {
        EXPECT_EQ(axErrorOf(result), error) << code(error);
        EXPECT_EQ(accessResultOf(error), result) << code(error);
        codes.insert(code(axErrorOf(result)));
    }
    // Eleven rows must leave eleven different codes. If two results shared one, the set would hold
    // ten and the way back from that code could not tell them apart.
    EXPECT_EQ(codes.size(), std::size(expected)) << "two results share a code";
    // Codes no service gives stand as a plain failure.
    for (AXError never : {AXError::apiDisabled, AXError::notificationUnsupported, AXError::invalidUIElementObserver})
        EXPECT_EQ(accessResultOf(never), AccessResult::failure) << code(never);
}

TEST(AccessibilityTermsTest, EachPropertyHasItsOwnNameAndUnknownNamesPassThrough) {
    const std::pair<Property, const char*> expected[] = {
        {Property::role, kAXRoleAttribute},
        {Property::subrole, kAXSubroleAttribute},
        {Property::roleName, kAXRoleDescriptionAttribute},
        {Property::title, kAXTitleAttribute},
        {Property::description, kAXDescriptionAttribute},
        {Property::value, kAXValueAttribute},
        {Property::placeholder, kAXPlaceholderValueAttribute},
        {Property::selectedTextRange, kAXSelectedTextRangeAttribute},
        {Property::position, kAXPositionAttribute},
        {Property::size, kAXSizeAttribute},
        {Property::parent, kAXParentAttribute},
        {Property::children, kAXChildrenAttribute},
        {Property::windows, kAXWindowsAttribute},
        {Property::focusedWindow, kAXFocusedWindowAttribute},
        {Property::rows, kAXRowsAttribute},
        {Property::label, kAXTitleUIElementAttribute},
        {Property::focused, kAXFocusedAttribute},
        {Property::focusedElement, kAXFocusedUIElementAttribute},
        {Property::hidden, kAXHiddenAttribute},
    };
    // `other` must stand right after the named properties in the enum, since its numeric value
    // serves as their count: 19 rows, so `other` is 19. A property added before it without a row
    // here fails at this line.
    ASSERT_EQ(std::size(expected), static_cast<size_t>(Property::other));
    for (const auto& [property, name] : expected) {
        EXPECT_EQ(attributeNameOf(property), name);
        // The key made from a known name must equal the one made from the enum value alone, so
        // code may build a PropertyKey either way and compare the two.
        EXPECT_EQ(propertyKeyNamed(name), PropertyKey(property)) << name;
    }
    // Names the service has no word for travel as they are, case and all.
    for (const char* unknown : {"AXHelp", "AXrole", "AXRole ", "role", "", "AXSelectedTextRangeOfTheWholeDocument"}) {
        // An unknown name still yields a key, unlike an unknown event or role, which yields an
        // empty optional. The key is marked `other` and has to carry the text itself, because the
        // enum value alone could not give the name back.
        const PropertyKey key = propertyKeyNamed(unknown);
        EXPECT_EQ(key.property, Property::other) << unknown;
        // "AXrole" differs from a known name by case alone and "AXRole " by its last space; both
        // must come back unchanged, not corrected to the known name.
        EXPECT_EQ(attributeNameOf(key), unknown);
    }
}

TEST(AccessibilityTermsTest, RolesSubrolesAndActionsHaveOneNameEach) {
    const std::pair<ElementRole, const char*> roles[] = {
        {ElementRole::unknown, "AXUnknown"},
        {ElementRole::application, kAXApplicationRole},
        {ElementRole::window, kAXWindowRole},
        {ElementRole::toolBar, kAXToolbarRole},
        {ElementRole::group, kAXGroupRole},
        {ElementRole::button, "AXButton"},
        {ElementRole::checkBox, "AXCheckBox"},
        {ElementRole::radioButton, "AXRadioButton"},
        {ElementRole::comboBox, kAXComboBoxRole},
        {ElementRole::staticText, "AXStaticText"},
        {ElementRole::textField, kAXTextFieldRole},
        {ElementRole::textArea, kAXTextAreaRole},
        {ElementRole::menuBar, "AXMenuBar"},
        {ElementRole::menu, "AXMenu"},
        {ElementRole::menuItem, "AXMenuItem"},
        {ElementRole::list, "AXList"},
        {ElementRole::cell, "AXCell"},
        {ElementRole::table, "AXTable"},
        {ElementRole::tree, "AXOutline"},
        {ElementRole::row, "AXRow"},
        {ElementRole::scrollPane, "AXScrollArea"},
        {ElementRole::scrollBar, "AXScrollBar"},
        {ElementRole::slider, "AXSlider"},
        {ElementRole::spinButton, "AXIncrementor"},
        {ElementRole::progressBar, "AXProgressIndicator"},
        {ElementRole::image, "AXImage"},
        {ElementRole::link, "AXLink"},
        {ElementRole::tabList, "AXTabGroup"},
        {ElementRole::splitPane, "AXSplitGroup"},
        {ElementRole::separator, "AXSplitter"},
        {ElementRole::webDocument, "AXWebArea"},
        {ElementRole::heading, "AXHeading"},
    };
    // The roles start at `unknown`, which has a row of its own, and `heading` is the last one
    // listed, so the count is its value plus one: 31 + 1 = 32 rows. A role inserted before
    // `heading` needs a row here.
    ASSERT_EQ(std::size(roles), static_cast<size_t>(ElementRole::heading) + 1);
    for (const auto& [role, name] : roles) {
        EXPECT_EQ(roleNameOf(role), name);
        EXPECT_EQ(elementRoleNamed(name), role) << name;
    }
    // A role has no `other` to fall back on, so a name outside the table gives an empty optional
    // and the caller has to keep the text itself.
    EXPECT_EQ(elementRoleNamed("AXFrame"), std::nullopt);

    const std::pair<ElementSubrole, const char*> subroles[] = {
        {ElementSubrole::searchField, kAXSearchFieldSubrole},
        {ElementSubrole::passwordField, kAXSecureTextFieldSubrole},
        {ElementSubrole::addressField, kAXAddressFieldSubrole},
        {ElementSubrole::standardWindow, "AXStandardWindow"},
        {ElementSubrole::dialog, "AXDialog"},
    };
    for (const auto& [subrole, name] : subroles) {
        EXPECT_EQ(subroleNameOf(subrole), name);
        EXPECT_EQ(elementSubroleNamed(name), subrole) << name;
    }
    // Roles and subroles are looked up separately: a valid role name is still unknown when asked
    // for as a subrole.
    EXPECT_EQ(elementSubroleNamed(kAXTextFieldRole), std::nullopt);

    const std::pair<Action, const char*> actions[] = {
        {Action::raise, kAXRaiseAction},  {Action::press, "AXPress"},         {Action::confirm, "AXConfirm"},
        {Action::cancel, "AXCancel"},     {Action::showMenu, "AXShowMenu"},   {Action::increment, "AXIncrement"},
        {Action::decrement, "AXDecrement"}, {Action::pick, "AXPick"},
    };
    // As with the properties, `other` follows the named actions and so gives their count, here 8.
    // It has no row because it stands for no single name.
    ASSERT_EQ(std::size(actions), static_cast<size_t>(Action::other));
    for (const auto& [action, name] : actions) {
        EXPECT_EQ(actionNameOf(action), name);
        EXPECT_EQ(actionKeyNamed(name), ActionKey(action)) << name;
    }
    // A toolkit's own action keeps its name both ways.
    for (const char* own : {"click", "Click", "activate", "AXpress"}) {
        // "AXpress" differs from "AXPress" only in case and is still taken as a toolkit's own
        // action, so the lookup must not fold case.
        EXPECT_EQ(actionKeyNamed(own).action, Action::other) << own;
        EXPECT_EQ(actionNameOf(actionKeyNamed(own)), own);
    }
}

// A handle to nothing in particular: one element, equal only to itself.
class LoneElement : public ElementImpl {
public:
    // Identity is the address, so two LoneElement objects are never the same element, even though
    // they answer every call alike.
    bool isSameElement(const ElementImpl& other) const override { return this == &other; }
    std::string description() const override { return "<lone>"; }
    // This and the overrides below answer noValue and leave their output arguments untouched. The
    // conversions under test are meant to carry the handle along, not to ask the element anything.
    AccessResult copyAttributeValue(const PropertyKey&, ElementValue&) override { return AccessResult::noValue; }
    AccessResult copyMultipleAttributeValues(const std::vector<PropertyKey>&, std::vector<PropertyRead>&) override {
        return AccessResult::noValue;
    }
    AccessResult setAttributeValue(const PropertyKey&, const ElementValue&) override { return AccessResult::noValue; }
    AccessResult isAttributeSettable(const PropertyKey&, bool&) override { return AccessResult::noValue; }
    AccessResult getAttributeValueCount(const PropertyKey&, int64_t&) override { return AccessResult::noValue; }
    AccessResult copyAttributeNames(std::vector<PropertyKey>&) override { return AccessResult::noValue; }
    AccessResult copyActionNames(std::vector<ActionKey>&) override { return AccessResult::noValue; }
    AccessResult copyActionDescription(const ActionKey&, std::string&) override { return AccessResult::noValue; }
    AccessResult performAction(const ActionKey&) override { return AccessResult::noValue; }
    AccessResult getPid(pid_t&) override { return AccessResult::noValue; }
    AccessResult copyElementAtPosition(float, float, ElementHandle&) override { return AccessResult::noValue; }
    AccessResult setMessagingTimeout(float) override { return AccessResult::noValue; }
};

TEST(AccessibilityTermsTest, ValuesKeepTheirKindBothWays) {
    // One element is shared by both columns of the table, the nested list included. A second
    // LoneElement would compare unequal, so a match shows that the handle itself came through.
    const ElementHandle element(std::make_shared<LoneElement>());
    struct Case {
        const char* name;
        Value program;
        ElementValue service;
    };
    const Case cases[] = {
        {"text", Value("find me"), ElementValue("find me")},
        {"empty text", Value(), ElementValue()},
        {"true", Value(true), ElementValue(true)},
        {"false", Value(false), ElementValue(false)},
        {"whole number", Value(int64_t{-7}), ElementValue(int64_t{-7})},
        {"fraction", Value(2.5), ElementValue(2.5)},
        {"element", Value(element), ElementValue(element)},
        {"point", Value(Point{1, -2}), ElementValue(Point{1, -2})},
        {"size", Value(Size{3, 4}), ElementValue(Size{3, 4})},
        {"rect", Value(Rect{{1, 2}, {3, 4}}), ElementValue(Rect{{1, 2}, {3, 4}})},
        {"range", Value(Range{5, 6}), ElementValue(TextRange{5, 6})},
        {"opaque", Value(OpaqueValue{"https://example.org"}), ElementValue(DescribedValue{"https://example.org"})},
        {"error", Value(ErrorMarker{AXError::noValue}), ElementValue(FailedRead{AccessResult::noValue})},
        {"list", Value(Array{Value("a"), Value(element), Value(Array{Value(1)})}),
         ElementValue(ElementValueList{ElementValue("a"), ElementValue(element),
                                       ElementValue(ElementValueList{ElementValue(1)})})},
    };
    for (const auto& c : cases) {
        // Each row is converted in both directions against a value written out by hand. A round
        // trip alone would also pass if both conversions made the same mistake.
        EXPECT_EQ(elementValueOf(c.program), c.service) << c.name;
        EXPECT_EQ(valueOf(c.service), c.program) << c.name;
        // The kind survives, not only the equality the program's values allow (true == 1).
        EXPECT_EQ(elementValueOf(c.program).data().index(), c.service.data().index()) << c.name;
        // The index check above covers the service's side; comparing descriptions does the like
        // for the program's side, where plain equality would let true pass for 1.
        EXPECT_EQ(CFCopyDescription(valueOf(c.service)), CFCopyDescription(c.program)) << c.name;
    }
}

TEST(AccessibilityTermsTest, RoleNamesBecomeRolesOnlyWhereARoleIsMeant) {
    // The property given as second argument decides the conversion: the text turns into an enum
    // value only if the property is `role` or `subrole` and the name is known for that very
    // property.
    EXPECT_EQ(elementValueOf(Value(kAXTextFieldRole), Property::role), ElementValue(ElementRole::textField));
    EXPECT_EQ(elementValueOf(Value(kAXSearchFieldSubrole), Property::subrole),
              ElementValue(ElementSubrole::searchField));
    // A name that is no role of the service stays the text it is.
    EXPECT_EQ(elementValueOf(Value("AXFrame"), Property::role), ElementValue("AXFrame"));
    // The same text as in the first check, now under `subrole`: it names a role but no subrole, so
    // it stays text.
    EXPECT_EQ(elementValueOf(Value(kAXTextFieldRole), Property::subrole), ElementValue(kAXTextFieldRole));
    EXPECT_EQ(elementValueOf(Value(kAXTextFieldRole), Property::title), ElementValue(kAXTextFieldRole));
    // Without a property nothing says a role is meant, so even a known role name stays text.
    EXPECT_EQ(elementValueOf(Value(kAXTextFieldRole)), ElementValue(kAXTextFieldRole));
    // The way back needs no property, since the service's value already carries its own kind.
    EXPECT_EQ(valueOf(ElementValue(ElementRole::comboBox)), Value(kAXComboBoxRole));
    EXPECT_EQ(valueOf(ElementValue(ElementSubrole::dialog)), Value("AXDialog"));
}

}  // namespace
}  // namespace vantorel
