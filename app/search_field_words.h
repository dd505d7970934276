// The words that mark a text field as a search field by its title,
// description or placeholder: the English ones always, and those of the
// program's own language from its strings table (key "SearchFieldWords",
// separated by commas), since the served application speaks the user's
// language.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

inline constexpr const char* kSearchFieldWordsKey = "SearchFieldWords";

std::vector<std::string> searchFieldWords();

}  // namespace vantorel
