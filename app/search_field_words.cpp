/*
 * Builds the word lists that mark a text field as a search field. The defaults are three English
 * words followed by those of the strings table; a usable stored list replaces them as a whole, so
 * the two are not merged. Each word from the table or the setting passes through addWord, which
 * trims it and drops blanks and repeats, so order is that of first appearance.
 */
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

void addWord(std::vector<std::string>& words, const std::string& text) {
    // The comparison is exact, so "Find" and "find" are kept as two words.
    const std::string word = trimmed(text);
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
}

}  // namespace

std::vector<std::string> searchFieldWords() {
    std::vector<std::string> words{"search", "find", "filter"};
    const std::string localized = NSBundle::mainBundle().localizedStringForKey(kSearchFieldWordsKey, "");
    // A table without the key answers the key itself: no words then.
    if (localized == kSearchFieldWordsKey) return words;
    for (const std::string& word : splitWords(localized)) addWord(words, word);
    return words;
}

std::vector<std::string> readSearchFieldWords(NSUserDefaults& defaults) {
    const std::optional<PropertyValue> stored = defaults.objectForKey(kSearchFieldWordsSettingKey);
    if (!stored) return searchFieldWords();
    const auto* list = std::get_if<PropertyArray>(&stored->data);
    std::vector<std::string> words;
    const char* problem = list ? nullptr : "not a list of words";
    for (size_t i = 0; list && !problem && i < list->size(); ++i) {
        const auto* text = std::get_if<std::string>(&(*list)[i].data);
        // One bad entry ends the loop and discards the words gathered so far: the list counts as a
        // whole or not at all.
        if (!text || !NSUserDefaults::canStore((*list)[i])) problem = "a list with an entry that is not a word";
        else addWord(words, *text);
    }
    if (!problem) return words;
    defaults.reportUnusableValue(kSearchFieldWordsSettingKey, problem, "the default words");
    return searchFieldWords();
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    // With "a,b" the second pass finds no comma, so end becomes 3, the text's size, and start = 4
    // ends the loop. An empty text makes one pass with an empty piece, which addWord drops.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        addWord(words, text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace vantorel
