/*
 * Reads a field's text and its selection over AT-SPI and gives the selection as a start and a
 * length in UTF-16 units. Both readers share one remembered text, which counts only while its
 * generation equals the current counter, so a selection asked after the text can often be answered
 * without another request. Text goes through the follower before it is returned or remembered, and
 * the selection's offsets are converted against that same text. Opening or ending a
 * ReadCacheScope, or calling forgetReadTexts, moves the counter on and so outdates what was
 * remembered.
 */
#include "atspi/atspi_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_element.h"
#include "glib_ptr.h"
#include "platform/utf16.h"
#include "atspi/text_follower.h"
#include "atspi/toolkit_quirks.h"

namespace vantorel::linux_desktop {

namespace {

// Texts read during the delivery in progress, by identity: the handler reads
// a field's value and then its selection, and both answers come from one read.
uint64_t textGeneration = 1;
bool remembering = false;  // only while a ReadCacheScope is open
struct CachedText {
    // The counter starts at 1, so an entry still at 0 is never taken for an answer.
    uint64_t generation = 0;
    AtspiIdentity identity;
    std::string text;
    // The first selection as the application gave it, asked together with the text.
    std::optional<std::pair<int32_t, int32_t>> selection;
};
CachedText lastText;

// True only for a complete pair: a surrogate standing alone counts as one code point of one unit.
bool isLeadSurrogateAt(const std::u16string& s, size_t i) {
    return s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000;
}

int64_t codePointsIn(const std::u16string& s) {
    int64_t n = 0;
    for (size_t i = 0; i < s.size(); ++i, ++n)
        if (isLeadSurrogateAt(s, i)) ++i;
    return n;
}

// Steps two units over a pair. In a letter, a pair and a letter, code point 2 is unit 3. An offset
// past the end keeps its excess: 5 in that text of three code points gives 4 + 2 = 6.
int64_t utf16OffsetOf(const std::u16string& s, int64_t codePoints) {
    size_t i = 0;
    for (int64_t n = 0; n < codePoints && i < s.size(); ++n, ++i)
        if (isLeadSurrogateAt(s, i)) ++i;
    return static_cast<int64_t>(i) + std::max<int64_t>(0, codePoints - codePointsIn(s));
}

bool usesCodePoints(AtspiAccessible* a, AtspiText* text, const std::u16string& units) {
    const int64_t points = codePointsIn(units);
    if (points == static_cast<int64_t>(units.size())) return false;  // no difference to tell
    // Learnt from the first text that tells the units apart (toolkit_quirks.h).
    const std::string bus = identityOf(a).busName;
    if (const auto known = countsCodePoints(bus)) return *known;
    RemoteCallError error;
    const gint count = atspi_text_get_character_count(text, error.out());
    // A failed count teaches nothing: the offsets stay as they are this time, and the next text
    // with a pair asks again.
    if (error) return false;
    const bool codePoints = count == points;
    learnCountsCodePoints(bus, codePoints);
    return codePoints;
}

}  // namespace

AccessResult readFieldText(AtspiAccessible* a, AtspiText* text, std::string& out) {
    const AtspiIdentity id = identityOf(a);
    // The flag is tested as well as the generation, because the plain read below stores its text
    // outside a scope too. Without it, two reads outside a scope would share one answer.
    if (remembering && lastText.generation == textGeneration && lastText.identity == id) {
        out = lastText.text;
        return AccessResult::success;
    }
    if (remembering) {
        if (auto both = readTextAndSelection(a)) {
            // An answer that lacks the text is a failure; only no answer at all leads to the plain
            // request below.
            if (!both->text) return AccessResult::cannotComplete;
            out = textAsFollowed(id, *both->text);
            lastText = {textGeneration, id, out, both->selection};
            return AccessResult::success;
        }
    }
    RemoteCallError error;
    const GCharPtr s(atspi_text_get_text(text, 0, -1, error.out()));
    if (error || !s) return AccessResult::cannotComplete;
    out = textAsFollowed(id, s.get());
    // With no selection stored, readFieldSelection asks for it itself even when the text is
    // remembered.
    lastText = {textGeneration, id, out, std::nullopt};
    return AccessResult::success;
}

// Qt and GTK both answer the first selection with the caret, twice, when
// nothing is selected: one request tells both.
AccessResult readFieldSelection(AtspiAccessible* a, AtspiText* text, TextRange& range) {
    int64_t start = 0, end = 0;
    if (remembering && lastText.generation == textGeneration && lastText.identity == identityOf(a) &&
        lastText.selection) {
        // The two ends may come in either order; sorted, they cannot give a negative length.
        start = std::min(lastText.selection->first, lastText.selection->second);
        end = std::max(lastText.selection->first, lastText.selection->second);
    } else {
        RemoteCallError e;
        const GMallocPtr<AtspiRange> r(atspi_text_get_selection(text, 0, e.out()));
        if (!r || e) return AccessResult::cannotComplete;
        start = std::min(r->start_offset, r->end_offset);
        end = std::max(r->start_offset, r->end_offset);
    }
    // A negative start means there is no selection to report, so the caret stands in as an empty
    // range: caret 4 becomes start 4, length 0.
    if (start < 0) {
        RemoteCallError c;
        start = end = atspi_text_get_caret_offset(text, c.out());
        if (c) return AccessResult::cannotComplete;
    }
    // Offset 0 is the same in both units, so the text need not be read.
    if (start == 0 && end == 0) {
        range = {0, 0};
        return AccessResult::success;
    }
    std::string content;
    if (readFieldText(a, text, content) != AccessResult::success) return AccessResult::cannotComplete;
    const std::u16string units = toUTF16(content);
    if (usesCodePoints(a, text, units)) {
        // Both ends are converted before the length is taken. With a pair selected after one
        // letter, 1 to 2 becomes 1 to 3, a range of start 1 and length 2.
        start = utf16OffsetOf(units, start);
        end = utf16OffsetOf(units, end);
    }
    range = {start, end - start};
    return AccessResult::success;
}

void forgetReadTexts() { ++textGeneration; }

ReadCacheScope::ReadCacheScope() {
    remembering = true;
    ++textGeneration;
}

ReadCacheScope::~ReadCacheScope() { endEarly(); }

void ReadCacheScope::endEarly() {
    remembering = false;
    ++textGeneration;
}

}  // namespace vantorel::linux_desktop
