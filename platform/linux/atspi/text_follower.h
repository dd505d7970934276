// Texts followed from their change events, for toolkits whose entries
// answer every text read with an empty text while the user's typing shows
// (toolkit_quirks.h): each insert and delete carries its offset and, for an insert,
// the text. What was in a field before its first event is not known, so a
// followed text starts from empty; a read that does give text resets it.
#pragma once

#include <atspi/atspi.h>

#include <string>

#include "atspi/atspi_element.h"

namespace vantorel::linux_desktop {

// An object:text-changed:insert or :delete, applied to its source's text.
void followTextChange(const AtspiEvent* event);

// What a text read of `id` answered (`read`), or the followed text when the
// read was empty and the events say otherwise. A non-empty read becomes the
// followed text.
std::string textAsFollowed(const AtspiIdentity& id, const std::string& read);

// The element that last took the keyboard in its application (from the
// focus events, while someone listens for them); an owned reference, or
// null when none is known.
void rememberFocus(AtspiAccessible* accessible);
AtspiAccessible* rememberedFocus(const std::string& busName);

}  // namespace vantorel::linux_desktop
