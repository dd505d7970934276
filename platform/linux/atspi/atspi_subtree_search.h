// The text fields below an accessible, found in as few waits on the
// application as it allows: one Collection match where it offers the
// interface, else one batch of requests per level of the tree.
#pragma once

#include <atspi/atspi.h>

#include <vector>

#include "platform/backend/accessibility_service.h"

namespace vantorel::linux_desktop {

// Off: always read level by level, as for a toolkit without Collection.
void allowCollectionMatch(bool allowed);

// Editable entries, texts, password texts and edit bars below `root` (never
// root itself) in document order, each as an owned reference. Children that
// live on another connection than root's are not followed. The one-call
// match leaves out what is not showing where the toolkit says showing, and
// GTK 3's texts of several lines; read level by level, a budget that runs
// out goes to what lies in root's area first.
AccessResult findTextFieldsBelow(AtspiAccessible* root, const SubtreeLimits& limits,
                                 std::vector<AtspiAccessible*>& found);

}  // namespace vantorel::linux_desktop
