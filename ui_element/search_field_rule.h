// Finding a window's search fields where they are not on the tool bar path:
// anywhere below the window, a single-line text field (never a multi-line
// text, never a password field) that is not hidden, and that its toolkit
// marks as a search field (subrole AXSearchField: a web searchbox, an input of
// type search, a toolkit search entry) or whose title, description or
// placeholder holds one of the search words, compared without case. A field
// with no title, description or placeholder at all may be named around it
// instead: by the element labelling it (or labelling the combo box it is the
// text of), else by a container at most kSearchFieldAncestorLevels above it,
// below its window.
//
// Shapes the rule is made for, from real applications:
//   a tool bar one level down under a filler, or none and the field 5 to 15
//   levels deep in panels: depth does not matter, up to the platform's bound;
//   an empty title and the description "Find the entered text in the file";
//   a title that is the widget's class name, "GtkSearchEntry";
//   a web box with its placeholder, or only its input type;
//   "Filter torrent names..." (a filter box searches a list);
//   an unnamed entry of a combo box labelled "Search for:";
//   an unnamed field in a panel named "Search".
// Elements are borrowed; every result is the caller's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace vantorel {

// How a field qualifies: marked as a search field by its toolkit, or only
// named as one. A browser's address bar ("Address and search bar") is named
// as one too; it is left out by what it is (subrole AXAddressField).
enum class SearchFieldMark { none, named, marked };

// How far above an unnamed field a container may name it.
inline constexpr int kSearchFieldAncestorLevels = 3;

// `words` are compared case-insensitively. An attribute that cannot be read
// counts as absent (a hidden state that cannot be read counts as showing).
// `why`, when given, gets the clause that decided, in words, for people
// asking why a field is or is not served.
SearchFieldMark searchFieldMarkOf(const AXUIElement& element, const std::vector<std::string>& words,
                                  std::string* why = nullptr);
bool isSearchFieldByRule(const AXUIElement& element, const std::vector<std::string>& words);

// The qualifying fields below `window`, marked and named alike, in document
// order: a page's search box and the browser's find bar both. Empty when
// none, also when the subtree cannot be read. The subtree is asked for in one
// request, bounded by `limits`.
std::vector<AXUIElement> copySearchFieldsInSubtree(const AXUIElement& window, const std::vector<std::string>& words,
                                                   const AXSubtreeLimits& limits = {});

// The same, and the fields `alsoTaken` takes besides (fields the user
// pointed out), from the one request.
std::vector<AXUIElement> copySearchFieldsInSubtree(const AXUIElement& window, const std::vector<std::string>& words,
                                                   const std::function<bool(const AXUIElement&)>& alsoTaken,
                                                   const AXSubtreeLimits& limits = {});

// Whether `text` holds one of `words`, ignoring case (full Unicode case
// folding: "SUCHE" holds "suche"). Empty words hold nowhere.
bool containsAnyWord(const std::string& text, const std::vector<std::string>& words);

}  // namespace vantorel
