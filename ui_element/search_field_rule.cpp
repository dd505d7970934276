/*
 * Decides whether a text field is a search field, and gathers such fields below a window.
 * searchFieldMarkOf reads the needed attributes in one request and rules in a fixed order:
 * exclusions first, then the toolkit's own mark, then the field's own words, and last, for a field
 * without words, its label and nearby containers. Words are compared case-folded and as
 * substrings. Each verdict can leave a readable reason in `why`; the subtree search passes none.
 * No state is kept, so a field is judged afresh on each call.
 */
#include "ui_element/search_field_rule.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <optional>

#include "platform/utf16.h"

namespace vantorel {

namespace {

std::u16string folded(const std::string& text) {
    const std::u16string source = toUTF16(text);
    // Full folding can lengthen text, up to three units for one, so the buffer is sized for the
    // worst case plus one: "Straße" has 6 units, gets room for 19 and folds to the 7 of "strasse".
    std::u16string out(source.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                      U_FOLD_CASE_DEFAULT, &status);
    // Unfolded text still allows a match, though only one in the same case.
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<size_t>(length));
    return out;
}

// Null stands for an index past the end, a value of another kind and an attribute the element
// could not deliver, so callers need a single test.
const std::string* textAt(const Array& values, size_t index) {
    return index < values.size() ? values[index].get<std::string>() : nullptr;
}

// The word `text` holds, as `words` spells it.
const std::string* wordIn(const std::string& text, const std::vector<std::string>& words) {
    if (text.empty()) return nullptr;
    const std::u16string subject = folded(text);
    for (const std::string& word : words)
        if (!word.empty() && subject.find(folded(word)) != std::u16string::npos) return &word;
    return nullptr;
}

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

std::string wordList(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
    return out;
}

// Says why, where a caller asked; the search for fields asks nothing.
void say(std::string* why, const std::string& text) {
    if (why) *why = text;
}

// The reason is written for a miss as well as for a match, which lets searchFieldMarkOf collect
// the misses of several texts.
bool holdsAWord(const std::string& what, const std::string& text, const std::vector<std::string>& words,
                std::string* why) {
    const std::string* word = wordIn(text, words);
    if (why) *why = what + " " + quoted(text) + (word ? " holds " + quoted(*word) : " holds none of the words");
    return word != nullptr;
}

// The title of the element that labels `element`, if it has one.
std::optional<std::string> labelOf(const AXUIElement& element) {
    Value label;
    if (AXUIElementCopyAttributeValue(element, kAXTitleUIElementAttribute, label) != AXError::success) return {};
    const AXUIElement* labelElement = label.get<AXUIElement>();
    Value title;
    if (!labelElement || AXUIElementCopyAttributeValue(*labelElement, kAXTitleAttribute, title) != AXError::success)
        return {};
    const std::string* text = title.get<std::string>();
    // An empty label counts as no label, so the search for a name goes on to the containers.
    if (!text || text->empty()) return {};
    return *text;
}

// For a field with no words of its own: a label of it ("Search for:"), or of
// the combo box it is the text of; else a container close above it named as
// a search ("Search", "Find"). The window's title is not asked: it names a
// document as often as not.
bool isNamedAround(const AXUIElement& field, const std::vector<std::string>& words, const Value& parentValue,
                   std::string* why) {
    // A label settles the matter either way: one without any of the words ends the search here,
    // and no container is asked.
    if (std::optional<std::string> label = labelOf(field)) return holdsAWord("its label", *label, words, why);
    const std::string nothing = "no title, description, placeholder or label, and no container up to " +
                                std::to_string(kSearchFieldAncestorLevels) + " levels above it named with the words";
    const AXUIElement* first = parentValue.get<AXUIElement>();
    // The comma writes the reason first and then returns false; the other refusals use the same
    // form.
    if (!first) return say(why, nothing), false;
    AXUIElement ancestor = *first;
    for (int level = 0; level < kSearchFieldAncestorLevels; ++level) {
        // These names index the answer, so their order must stay that of the attributes in the
        // request.
        enum { role, title, up };
        Array values;
        if (AXUIElementCopyMultipleAttributeValues(ancestor, {kAXRoleAttribute, kAXTitleAttribute, kAXParentAttribute},
                                                   0, values) != AXError::success)
            return say(why, nothing), false;
        const std::string* roleText = textAt(values, role);
        // Tested before the title is looked at, so a window's or application's own title never
        // counts. An unreadable role ends the climb too.
        if (!roleText || *roleText == kAXWindowRole || *roleText == kAXApplicationRole) return say(why, nothing), false;
        // Only the direct parent can be the combo box whose text this field is. Its label is as
        // final as the field's own.
        if (level == 0 && *roleText == kAXComboBoxRole)
            if (std::optional<std::string> label = labelOf(ancestor))
                return holdsAWord("the label of its combo box", *label, words, why);
        // Unlike a label, a container title without the words does not end the search; the climb
        // goes on. The words are tested first so that `why` is written only for a match, and
        // holdsAWord then repeats the lookup to phrase it.
        if (const std::string* text = textAt(values, title); text && wordIn(*text, words))
            return holdsAWord("the container " + std::to_string(level + 1) + " up, titled", *text, words, why);
        const AXUIElement* next = up < values.size() ? values[up].get<AXUIElement>() : nullptr;
        if (!next) return say(why, nothing), false;
        // The handle is copied before `values`, which holds `next`, ends with this round.
        ancestor = AXUIElement(*next);
    }
    return say(why, nothing), false;
}

}  // namespace

bool containsAnyWord(const std::string& text, const std::vector<std::string>& words) {
    return wordIn(text, words) != nullptr;
}

SearchFieldMark searchFieldMarkOf(const AXUIElement& element, const std::vector<std::string>& words,
                                  std::string* why) {
    // Same order as the attribute list below; a new attribute must be added at the same place in
    // both. Option 0 lets the request continue past attributes the element lacks, so their places
    // stay filled and the indexes hold.
    enum { role, subrole, title, description, placeholder, hidden, parent };
    Array values;
    if (AXUIElementCopyMultipleAttributeValues(element,
                                               {kAXRoleAttribute, kAXSubroleAttribute, kAXTitleAttribute,
                                                kAXDescriptionAttribute, kAXPlaceholderValueAttribute,
                                                kAXHiddenAttribute, kAXParentAttribute},
                                               0, values) != AXError::success)
        return say(why, "its attributes cannot be read"), SearchFieldMark::none;
    const std::string* roleText = textAt(values, role);
    if (!roleText || *roleText != kAXTextFieldRole)
        return say(why, roleText && *roleText == kAXTextAreaRole ? "a text of several lines"
                                                                  : "not a single-line text field"),
               SearchFieldMark::none;
    const std::string* subroleText = textAt(values, subrole);
    if (subroleText && *subroleText == kAXSecureTextFieldSubrole)
        return say(why, "a password field"), SearchFieldMark::none;
    if (subroleText && *subroleText == kAXAddressFieldSubrole)
        return say(why, "a browser's address bar (it completes what is typed from a list)"), SearchFieldMark::none;
    // A missing or non-numeric value counts as showing. The test stands before the toolkit's mark,
    // so even a marked search field is refused while hidden.
    if (hidden < values.size())
        if (const Number* isHidden = values[hidden].get<Number>(); isHidden && isHidden->doubleValue() != 0)
            return say(why, "hidden (not showing)"), SearchFieldMark::none;
    if (subroleText && *subroleText == kAXSearchFieldSubrole)
        return say(why, "marked as a search field by its toolkit"), SearchFieldMark::marked;
    bool hasWords = false;
    std::string ownWords;
    // The first text holding a word decides: title "Name" with placeholder "Search people" is
    // named by its placeholder when "search" is a word. Title "Name" alone sets hasWords, which
    // rules the field out without asking its surroundings.
    for (auto [index, what] : {std::pair{size_t{title}, "its title"}, std::pair{size_t{description}, "its description"},
                               std::pair{size_t{placeholder}, "its placeholder"}}) {
        const std::string* text = textAt(values, index);
        if (!text || text->empty()) continue;
        if (holdsAWord(what, *text, words, why)) return SearchFieldMark::named;
        // Each call of holdsAWord overwrites `why`, so its sentence is saved here to report all
        // the misses together.
        if (why) ownWords += (ownWords.empty() ? "" : "; ") + *why;
        hasWords = true;
    }
    // A field that says what it is for, and says something else, is not one.
    if (hasWords) return say(why, ownWords + " (" + wordList(words) + ")"), SearchFieldMark::none;
    // Reached only when title, description and placeholder are all missing or empty.
    if (parent < values.size() && isNamedAround(element, words, values[parent], why)) return SearchFieldMark::named;
    return SearchFieldMark::none;
}

bool isSearchFieldByRule(const AXUIElement& element, const std::vector<std::string>& words) {
    return searchFieldMarkOf(element, words) != SearchFieldMark::none;
}

std::vector<AXUIElement> copySearchFieldsInSubtree(const AXUIElement& window, const std::vector<std::string>& words,
                                                   const AXSubtreeLimits& limits) {
    // A null function means no additional test; the overload checks for that before calling it.
    return copySearchFieldsInSubtree(window, words, nullptr, limits);
}

std::vector<AXUIElement> copySearchFieldsInSubtree(const AXUIElement& window, const std::vector<std::string>& words,
                                                   const std::function<bool(const AXUIElement&)>& alsoTaken,
                                                   const AXSubtreeLimits& limits) {
    std::vector<AXUIElement> found;
    Array candidates;
    // A failed request looks the same to the caller as a window without text fields.
    if (AXUIElementCopyTextFieldsInSubtree(window, limits, candidates) != AXError::success) return {};
    for (const Value& candidate : candidates)
        if (const AXUIElement* field = candidate.get<AXUIElement>();
            field && (searchFieldMarkOf(*field, words) != SearchFieldMark::none || (alsoTaken && alsoTaken(*field))))
            found.push_back(*field);
    return found;
}

}  // namespace vantorel
