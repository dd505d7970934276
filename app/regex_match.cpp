#include "app/regex_match.h"

#include <unicode/uregex.h>

#include <memory>
#include <unordered_map>

#include "platform/system_log.h"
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

// A pattern such as (a+)+$ can take ages on a long text; a match must never
// freeze the program. ICU counts in steps of its engine, of the order of a
// millisecond each.
constexpr int32_t kMatchTimeLimit = 50;


struct Compiled {
    CompiledPattern regex;  // null: the pattern does not compile
    bool timeoutLogged = false;
};

// A pattern that failed to compile is cached as null, so that it stays a
// non-match without being compiled again.
std::unordered_map<std::string, Compiled>& cache() {
    static std::unordered_map<std::string, Compiled> patterns;
    return patterns;
}

Compiled& compiled(const std::string& pattern) {
    auto& patterns = cache();
    if (auto it = patterns.find(pattern); it != patterns.end()) return it->second;
    if (patterns.size() >= kCacheLimit) patterns.clear();
    CompiledPattern regex;
    const std::u16string source = toUTF16(pattern);
    if (!source.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        regex.reset(uregex_open(reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                                0, &parseError, &status));
        if (U_FAILURE(status)) regex.reset();
        if (regex) {
            UErrorCode limitStatus = U_ZERO_ERROR;
            uregex_setTimeLimit(regex.get(), kMatchTimeLimit, &limitStatus);
        }
    }
    return patterns.emplace(pattern, Compiled{std::move(regex), false}).first->second;
}

}  // namespace

bool regexCompiles(const std::string& pattern) { return compiled(pattern).regex != nullptr; }

bool regexMatches(const std::string& pattern, const std::string& text) {
    Compiled& entry = compiled(pattern);
    URegularExpression* regex = entry.regex.get();
    if (!regex) return false;
    const std::u16string subject = toUTF16(text);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, reinterpret_cast<const UChar*>(subject.c_str()), static_cast<int32_t>(subject.size()),
                   &status);
    const bool found = U_SUCCESS(status) && uregex_find(regex, 0, &status) && U_SUCCESS(status);
    if (status == U_REGEX_TIME_OUT && !entry.timeoutLogged) {
        entry.timeoutLogged = true;
        NSLog("the pattern %s took too long on a text of %zu characters; such texts do not match it",
              pattern.c_str(), subject.size());
    }
    // The expression must not keep pointing into `subject` once it is gone.
    UErrorCode resetStatus = U_ZERO_ERROR;
    uregex_setText(regex, u"", 0, &resetStatus);
    return found;
}

}  // namespace vantorel
