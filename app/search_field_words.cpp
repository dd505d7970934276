#include "app/search_field_words.h"

#include <algorithm>

#include "platform/bundle.h"

namespace vantorel {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

std::vector<std::string> searchFieldWords() {
    std::vector<std::string> words{"search", "find", "filter"};
    const std::string localized = NSBundle::mainBundle().localizedStringForKey(kSearchFieldWordsKey, "");
    // A table without the key answers the key itself: no words then.
    if (localized == kSearchFieldWordsKey) return words;
    size_t start = 0;
    while (start <= localized.size()) {
        const size_t end = std::min(localized.find(',', start), localized.size());
        const std::string word = trimmed(localized.substr(start, end - start));
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        start = end + 1;
    }
    return words;
}

}  // namespace vantorel
