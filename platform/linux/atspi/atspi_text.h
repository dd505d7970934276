// A field's text and selection as the program reads them: remembered for
// the handling of one notification (ReadCacheScope), followed from change
// events where the toolkit answers reads with nothing, and with offsets in
// UTF-16 units whatever the toolkit counts in.
#pragma once

#include <atspi/atspi.h>

#include <string>

#include "platform/backend/accessibility_service.h"

namespace vantorel::linux_desktop {

// `text` is `a`'s text interface.
AccessResult readFieldText(AtspiAccessible* a, AtspiText* text, std::string& out);
AccessResult readFieldSelection(AtspiAccessible* a, AtspiText* text, TextRange& range);

// What was read before a write is stale after it.
void forgetReadTexts();

}  // namespace vantorel::linux_desktop
