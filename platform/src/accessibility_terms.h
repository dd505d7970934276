// The program's accessibility vocabulary ("AX…" names and codes) against the
// backends' own terms, in one place; accessibility_terms.md lists the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/backend/accessibility_service.h"
#include "platform/accessibility.h"

namespace vantorel {

AXError axErrorOf(AccessResult result);
// The backend's result for a code a test scripts; one the service never
// gives (apiDisabled, notificationUnsupported, …) stands as failure.
AccessResult accessResultOf(AXError error);

inline SubtreeLimits subtreeLimitsOf(const AXSubtreeLimits& limits) { return {limits.maxDepth, limits.maxObjects}; }

// Nothing for a name no backend can deliver.
std::optional<ElementEvent> elementEventNamed(std::string_view notification);
const std::string& notificationNameOf(ElementEvent event);

// A name the service has no word for is handed on as it is.
PropertyKey propertyKeyNamed(std::string_view attribute);
// Borrowed from a table, or from the key.
std::string_view attributeNameOf(const PropertyKey& key);

std::optional<ElementRole> elementRoleNamed(std::string_view role);
std::string_view roleNameOf(ElementRole role);
std::optional<ElementSubrole> elementSubroleNamed(std::string_view subrole);
std::string_view subroleNameOf(ElementSubrole subrole);

ActionKey actionKeyNamed(std::string_view action);
std::string_view actionNameOf(const ActionKey& key);

// Roles and subroles become their names, booleans numbers, a failed read an
// ErrorMarker. From a temporary, texts and lists are moved, not copied.
Value valueOf(ElementValue&& value);
Value valueOf(const ElementValue& value);
// A text that names a role (for `property` role) or a subrole (for subrole)
// becomes it; any other text stays text.
ElementValue elementValueOf(Value&& value, Property property = Property::other);
ElementValue elementValueOf(const Value& value, Property property = Property::other);

}  // namespace vantorel
