// The facade's one translation between the program's accessibility names
// and the services' terms: every term has one name, and back.
#include "platform/src/accessibility_terms.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/accessibility.h"

namespace vantorel {
namespace {

TEST(AccessibilityTermsTest, EachEventHasItsOwnNameAndComesBackFromIt) {
    const std::pair<ElementEvent, const char*> expected[] = {
        {ElementEvent::valueChanged, kAXValueChangedNotification},
        {ElementEvent::focusChanged, kAXFocusedUIElementChangedNotification},
        {ElementEvent::created, kAXCreatedNotification},
        {ElementEvent::destroyed, kAXUIElementDestroyedNotification},
        {ElementEvent::windowCreated, kAXWindowCreatedNotification},
        {ElementEvent::titleChanged, kAXTitleChangedNotification},
    };
    ASSERT_EQ(std::size(expected), std::size(kElementEvents));
    for (const auto& [event, name] : expected) {
        EXPECT_EQ(notificationNameOf(event), name);
        EXPECT_EQ(elementEventNamed(name), event) << name;
    }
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
    std::set<int32_t> codes;
    for (const auto& [result, error] : expected) {
        EXPECT_EQ(axErrorOf(result), error) << code(error);
        EXPECT_EQ(accessResultOf(error), result) << code(error);
        codes.insert(code(axErrorOf(result)));
    }
    EXPECT_EQ(codes.size(), std::size(expected)) << "two results share a code";
    // Codes no service gives stand as a plain failure.
    for (AXError never : {AXError::apiDisabled, AXError::notificationUnsupported, AXError::invalidUIElementObserver})
        EXPECT_EQ(accessResultOf(never), AccessResult::failure) << code(never);
}

}  // namespace
}  // namespace vantorel
