// The words that mark a text field as a search field by its title,
// description or placeholder. By default the English ones always, and those
// of the program's own language from its strings table (key
// "SearchFieldWords", separated by commas), since the served application
// speaks the user's language; the user's own list, once edited, is the
// setting `searchFieldWords` (a list of texts).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"

namespace vantorel {

inline constexpr const char* kSearchFieldWordsKey = "SearchFieldWords";
inline constexpr const char* kSearchFieldWordsSettingKey = "searchFieldWords";

// The default words: the English ones and the program's language's.
std::vector<std::string> searchFieldWords();

// The words of the setting: a list of texts, spaces around each dropped and
// empty ones left out (an empty list takes no field by its names). A stored
// value that is not a list of texts is reported once (it stays in the file)
// and the default words are used.
std::vector<std::string> readSearchFieldWords(NSUserDefaults& defaults);

// Words separated by commas, spaces around each dropped, empty ones and
// repeats left out.
std::vector<std::string> splitWords(const std::string& text);

}  // namespace vantorel
