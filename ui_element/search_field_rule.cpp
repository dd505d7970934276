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
    std::u16string out(source.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                      U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<size_t>(length));
    return out;
}

const std::string* textAt(const Array& values, size_t index) {
    return index < values.size() ? values[index].get<std::string>() : nullptr;
}

bool isNamedAround(const AXUIElement& field, const std::vector<std::string>& words, const Value& parentValue);

}  // namespace

bool containsAnyWord(const std::string& text, const std::vector<std::string>& words) {
    if (text.empty()) return false;
    const std::u16string subject = folded(text);
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return !word.empty() && subject.find(folded(word)) != std::u16string::npos;
    });
}

namespace {

// The title of the element that labels `element`, if it has one.
std::optional<std::string> labelOf(const AXUIElement& element) {
    Value label;
    if (AXUIElementCopyAttributeValue(element, kAXTitleUIElementAttribute, label) != AXError::success) return {};
    const AXUIElement* labelElement = label.get<AXUIElement>();
    Value title;
    if (!labelElement || AXUIElementCopyAttributeValue(*labelElement, kAXTitleAttribute, title) != AXError::success)
        return {};
    const std::string* text = title.get<std::string>();
    if (!text || text->empty()) return {};
    return *text;
}

// For a field with no words of its own: a label of it ("Search for:"), or of
// the combo box it is the text of; else a container close above it named as
// a search ("Search", "Find"). The window's title is not asked: it names a
// document as often as not.
bool isNamedAround(const AXUIElement& field, const std::vector<std::string>& words, const Value& parentValue) {
    if (std::optional<std::string> label = labelOf(field)) return containsAnyWord(*label, words);
    const AXUIElement* first = parentValue.get<AXUIElement>();
    if (!first) return false;
    AXUIElement ancestor = *first;
    for (int level = 0; level < kSearchFieldAncestorLevels; ++level) {
        enum { role, title, up };
        Array values;
        if (AXUIElementCopyMultipleAttributeValues(ancestor, {kAXRoleAttribute, kAXTitleAttribute, kAXParentAttribute},
                                                   0, values) != AXError::success)
            return false;
        const std::string* roleText = textAt(values, role);
        if (!roleText || *roleText == kAXWindowRole || *roleText == kAXApplicationRole) return false;
        if (level == 0 && *roleText == kAXComboBoxRole)
            if (std::optional<std::string> label = labelOf(ancestor)) return containsAnyWord(*label, words);
        if (const std::string* text = textAt(values, title); text && containsAnyWord(*text, words)) return true;
        const AXUIElement* next = up < values.size() ? values[up].get<AXUIElement>() : nullptr;
        if (!next) return false;
        ancestor = AXUIElement(*next);
    }
    return false;
}

}  // namespace

SearchFieldMark searchFieldMarkOf(const AXUIElement& element, const std::vector<std::string>& words) {
    enum { role, subrole, title, description, placeholder, hidden, parent };
    Array values;
    if (AXUIElementCopyMultipleAttributeValues(element,
                                               {kAXRoleAttribute, kAXSubroleAttribute, kAXTitleAttribute,
                                                kAXDescriptionAttribute, kAXPlaceholderValueAttribute,
                                                kAXHiddenAttribute, kAXParentAttribute},
                                               0, values) != AXError::success)
        return SearchFieldMark::none;
    const std::string* roleText = textAt(values, role);
    if (!roleText || *roleText != kAXTextFieldRole) return SearchFieldMark::none;
    const std::string* subroleText = textAt(values, subrole);
    if (subroleText && *subroleText == kAXSecureTextFieldSubrole) return SearchFieldMark::none;
    if (hidden < values.size())
        if (const Number* isHidden = values[hidden].get<Number>(); isHidden && isHidden->doubleValue() != 0)
            return SearchFieldMark::none;
    if (subroleText && *subroleText == kAXSearchFieldSubrole) return SearchFieldMark::marked;
    bool hasWords = false;
    for (size_t index : {size_t{title}, size_t{description}, size_t{placeholder}}) {
        const std::string* text = textAt(values, index);
        if (!text || text->empty()) continue;
        if (containsAnyWord(*text, words)) return SearchFieldMark::named;
        hasWords = true;
    }
    // A field that says what it is for, and says something else, is not one.
    if (!hasWords && parent < values.size() && isNamedAround(element, words, values[parent]))
        return SearchFieldMark::named;
    return SearchFieldMark::none;
}

bool isSearchFieldByRule(const AXUIElement& element, const std::vector<std::string>& words) {
    return searchFieldMarkOf(element, words) != SearchFieldMark::none;
}

std::vector<AXUIElement> copySearchFieldsInSubtree(const AXUIElement& window, const std::vector<std::string>& words,
                                                   const AXSubtreeLimits& limits, SearchFieldMark* mark) {
    std::vector<AXUIElement> marked, named;
    Array candidates;
    if (mark) *mark = SearchFieldMark::none;
    if (AXUIElementCopyTextFieldsInSubtree(window, limits, candidates) != AXError::success) return {};
    for (const Value& candidate : candidates) {
        const AXUIElement* field = candidate.get<AXUIElement>();
        if (!field) continue;
        switch (searchFieldMarkOf(*field, words)) {
        case SearchFieldMark::marked: marked.push_back(*field); break;
        case SearchFieldMark::named: named.push_back(*field); break;
        case SearchFieldMark::none: break;
        }
    }
    if (mark) *mark = !marked.empty() ? SearchFieldMark::marked : !named.empty() ? SearchFieldMark::named : SearchFieldMark::none;
    return marked.empty() ? named : marked;
}

}  // namespace vantorel
