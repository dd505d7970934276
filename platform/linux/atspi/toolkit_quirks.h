// What each toolkit does differently over AT-SPI, and how to tell which
// toolkit an application uses: the one place the rest of atspi/ asks.
//
//  GTK 3  leaves the caret at 0 after its text is replaced.
//  GTK 4  (4.8 at least) never reports the showing state; answers the
//         toolkit's name on its application object only; names entries after
//         their widget class (GtkSearchEntry); tells of an entry that appears
//         by nothing but its new bounds; lists children in another order, or
//         fewer of them, than it counts them by index; answers every text read
//         with an empty text while the user's typing shows, so texts are
//         followed from change events; deletes its whole text with a length
//         below zero.
//  GTK    counts text offsets in code points; Qt in UTF-16 units. Learnt per
//         application from the first text that tells them apart.
//  GTK and the web name the placeholder attribute differently.
#pragma once

#include <atspi/atspi.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::linux_desktop {

enum class Toolkit { gtk3, gtk4, qt, other };

// Asked of the application once, then remembered per bus connection;
// `other` when it cannot be told.
Toolkit toolkitOf(AtspiAccessible* accessible);
// What toolkitOf has learnt of the application on `busName`, without asking.
std::optional<Toolkit> knownToolkit(const std::string& busName);

// What toolkitOf has learnt of the application of process `pid`, without
// asking: for what knows a window's process only (a compositor's answer).
std::optional<Toolkit> knownToolkitOfProcess(pid_t pid);

// Whether the toolkit says when an object is showing; where it does not,
// visible and given room on screen stands for it.
bool reportsShowing(AtspiAccessible* accessible);

// The object attributes a placeholder is shown in, most specific first.
inline constexpr const char* kPlaceholderAttributes[] = {"placeholder-text", "placeholder"};
// The placeholder among an object's attributes (`lookup` answers one by
// name, empty when absent).
std::string placeholderFrom(const std::function<std::string(const char* attribute)>& lookup);

// An entry named after a search entry widget class: GtkSearchEntry, or an
// application's own …SearchEntry.
bool isNamedAsSearchEntry(std::string_view name);

// After a new text is written: the caret put where the next key typed
// continues it.
void placeCaretAfterNewText(AtspiAccessible* accessible);

// Whether a bounds change of an object with `role` may be the only news of
// its appearance.
bool boundsChangeMayAnnounce(AtspiRole role);

// Children read by list may not be those read by index: a search that finds
// its results missing reads again by index.
inline constexpr bool kChildListMayDisagreeWithIndices = true;

// A deleted length below zero runs to the end of the text.
inline constexpr int32_t kDeleteToEnd = -1;

// Whether the application on `busName` counts offsets in code points; nothing
// until it has been learnt.
std::optional<bool> countsCodePoints(const std::string& busName);
void learnCountsCodePoints(const std::string& busName, bool codePoints);

}  // namespace vantorel::linux_desktop
