#include "app/regex_match.h"

#include <unicode/uregex.h>

#include <memory>
#include <unordered_map>

#include "platform/utf16.h"

namespace vantorel {

namespace {

struct RegexCloser {
    void operator()(URegularExpression* r) const { uregex_close(r); }
};
using CompiledPattern = std::unique_ptr<URegularExpression, RegexCloser>;

// Two patterns are in use (trigger and exclusion); the bound only guards
// against a user who edits the trigger pattern a thousand times.
constexpr size_t kCacheLimit = 16;

// A pattern that failed to compile is cached as null, so that it stays a
// non-match without being compiled again.
std::unordered_map<std::string, CompiledPattern>& cache() {
    static std::unordered_map<std::string, CompiledPattern> patterns;
    return patterns;
}

URegularExpression* compiled(const std::string& pattern) {
    auto& patterns = cache();
    if (auto it = patterns.find(pattern); it != patterns.end()) return it->second.get();
    if (patterns.size() >= kCacheLimit) patterns.clear();
    CompiledPattern regex;
    const std::u16string source = toUTF16(pattern);
    if (!source.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        regex.reset(uregex_open(reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                                0, &parseError, &status));
        if (U_FAILURE(status)) regex.reset();
    }
    return patterns.emplace(pattern, std::move(regex)).first->second.get();
}

}  // namespace

bool regexMatches(const std::string& pattern, const std::string& text) {
    URegularExpression* regex = compiled(pattern);
    if (!regex) return false;
    const std::u16string subject = toUTF16(text);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, reinterpret_cast<const UChar*>(subject.c_str()), static_cast<int32_t>(subject.size()),
                   &status);
    const bool found = U_SUCCESS(status) && uregex_find(regex, 0, &status) && U_SUCCESS(status);
    // The expression must not keep pointing into `subject` once it is gone.
    UErrorCode resetStatus = U_ZERO_ERROR;
    uregex_setText(regex, u"", 0, &resetStatus);
    return found;
}

}  // namespace vantorel
