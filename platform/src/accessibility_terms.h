// The program's accessibility vocabulary ("AX…" names and codes) against the
// backends' own terms, in one place; accessibility_terms.md lists the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/backend/accessibility_service.h"

namespace vantorel {

AXError axErrorOf(AccessResult result);
// The backend's result for a code a test scripts; one the service never
// gives (apiDisabled, notificationUnsupported, …) stands as failure.
AccessResult accessResultOf(AXError error);

inline SubtreeLimits subtreeLimitsOf(const AXSubtreeLimits& limits) { return {limits.maxDepth, limits.maxObjects}; }

// Nothing for a name no backend can deliver.
std::optional<ElementEvent> elementEventNamed(std::string_view notification);
const std::string& notificationNameOf(ElementEvent event);

}  // namespace vantorel
