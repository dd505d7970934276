/*
 * Holds the state of a menu that filters while it is open: the filter, the rows shown, the
 * highlight and the choice. Typing, Backspace and removal go through setFilter, which has the
 * owner fill the rows anew, and the highlight is changed through highlight, which checks the row.
 * Return and a click both end in click. Once closed_ is set, type, press, hover and click do
 * nothing.
 */
#include "platform/backend/menu_tracking.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace vantorel {

namespace {

// Backspace takes the last character as the user sees it: a base letter
// with its accents, a flag, a family emoji.
std::string withoutLastCharacter(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale(), status));
    // Used when ICU gives no iterator: steps back one code point, so a surrogate pair is not
    // split.
    int32_t cut = u.length() > 0 ? u.moveIndex32(u.length(), -1) : 0;
    if (U_SUCCESS(status) && characters) {
        characters->setText(u);
        // preceding answers a negative value when there is no earlier boundary, as for an empty
        // text.
        cut = std::max(0, characters->preceding(u.length()));
    }
    std::string out;
    u.tempSubString(0, cut).toUTF8String(out);
    return out;
}

}  // namespace

MenuTracking::MenuTracking(Owner owner) : owner_(std::move(owner)) { setFilter({}); }

std::vector<size_t> MenuTracking::rows() const {
    std::vector<size_t> all(rowCount());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

void MenuTracking::setFilter(std::string filter) {
    filter_ = std::move(filter);
    // Emptied first, because the owner's matching may append to what it is given.
    shown_.clear();
    matchCount_ = owner_.matching ? owner_.matching(filter_, shown_) : 0;
    if (shown_.size() > kRowsShown) shown_.resize(kRowsShown);
    matchCount_ = std::max(matchCount_, shown_.size());
    // Counted even if the highlight stays, since the rows themselves may differ.
    ++revision_;
    // A typed filter highlights its first match, so Return takes it at once; with no filter
    // nothing is highlighted.
    highlight(filter_.empty() || shown_.empty() ? std::nullopt : std::optional<size_t>(0));
}

void MenuTracking::highlight(std::optional<size_t> row) {
    if (row && *row >= rowCount()) row.reset();
    if (row != highlighted_) ++revision_;
    highlighted_ = row;
}

void MenuTracking::type(const std::string& text) {
    if (closed_ || text.empty()) return;
    setFilter(filter_ + text);
}

void MenuTracking::press(Key key, size_t pageRows) {
    if (closed_) return;
    const size_t rows = rowCount();
    // A page of 0 would make pageRows - 1 wrap round to the largest size_t.
    pageRows = std::max<size_t>(1, pageRows);
    switch (key) {
        case Key::escape: closed_ = true; return;
        case Key::returnKey:
            if (highlighted_) click(*highlighted_);
            return;
        case Key::down:
        case Key::up:
            if (rows == 0) return;
            // From nothing, Down starts at the top and Up at the bottom; at
            // the ends they wrap, as menus do.
            if (!highlighted_) return highlight(key == Key::down ? 0 : rows - 1);
            // Adding rows before taking 1 keeps the unsigned sum from wrapping: Up from row 0 of 5
            // gives (0 + 5 - 1) % 5 = 4.
            return highlight(key == Key::down ? (*highlighted_ + 1) % rows : (*highlighted_ + rows - 1) % rows);
        case Key::pageDown:
            // With 10 rows and a page of 4, row 7 goes to 9, and no highlight goes to row 3.
            if (rows > 0) highlight(std::min(rows - 1, highlighted_ ? *highlighted_ + pageRows : pageRows - 1));
            return;
        case Key::pageUp:
            if (rows > 0) highlight(highlighted_ && *highlighted_ > pageRows ? *highlighted_ - pageRows : 0);
            return;
        case Key::home:
            if (rows > 0) highlight(0);
            return;
        case Key::end:
            if (rows > 0) highlight(rows - 1);
            return;
        case Key::backspace:
            if (!filter_.empty()) setFilter(withoutLastCharacter(filter_));
            return;
        case Key::shiftDelete: {
            if (!highlighted_ || !owner_.remove) return;
            const size_t row = *highlighted_;
            // The owner may refuse, and then rows and highlight stay as they are.
            if (!owner_.remove(row)) return;
            const std::string filter = filter_;
            setFilter(filter);
            // The highlight stays on the row: the item after the removed
            // one, or the new last.
            const size_t left = rowCount();
            highlight(left == 0 ? std::nullopt : std::optional<size_t>(std::min(row, left - 1)));
            return;
        }
    }
}

void MenuTracking::hover(size_t row) {
    if (!closed_) highlight(row);
}

void MenuTracking::click(size_t row) {
    if (closed_ || row >= rowCount()) return;
    chosen_ = row;
    closed_ = true;
}

}  // namespace vantorel
