#include "ui_element/search_field_rule.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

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

}  // namespace

bool containsAnyWord(const std::string& text, const std::vector<std::string>& words) {
    if (text.empty()) return false;
    const std::u16string subject = folded(text);
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return !word.empty() && subject.find(folded(word)) != std::u16string::npos;
    });
}

SearchFieldMark searchFieldMarkOf(const AXUIElement& element, const std::vector<std::string>& words) {
    enum { role, subrole, title, description, placeholder, hidden };
    Array values;
    if (AXUIElementCopyMultipleAttributeValues(element,
                                               {kAXRoleAttribute, kAXSubroleAttribute, kAXTitleAttribute,
                                                kAXDescriptionAttribute, kAXPlaceholderValueAttribute,
                                                kAXHiddenAttribute},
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
    for (size_t index : {size_t{title}, size_t{description}, size_t{placeholder}})
        if (const std::string* text = textAt(values, index); text && containsAnyWord(*text, words))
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
