// What a pop-up menu that filters as the user types does with the user's
// keys, written once for every backend: a backend shows `rows()` with
// `highlightedRow()` marked and the filter line, and feeds in what the user
// types, presses and clicks until `closed()`.
//
// Nothing is highlighted when the menu opens, so Down, Down, Return chooses
// the second item. A typed filter highlights its first match; Backspace
// widens the filter again, and an empty filter highlights nothing, as at the
// start. Shift+Delete removes the highlighted item (the owner decides what
// is left) and the menu stays open. Return chooses the highlighted item;
// with none highlighted (no match, say) it does nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class MenuTracking {
public:
    // A menu of thousands shows this many rows; the filter reaches the rest.
    static constexpr size_t kRowsShown = 300;

    struct Owner {
        // Indices of the items that match `filter` (never empty text), in order.
        std::function<std::vector<size_t>(const std::string& filter)> matching;
        // Removes the item at `index`; answers the titles left. Empty: the
        // menu does not delete.
        std::function<std::vector<std::string>(size_t index)> remove;
    };
    enum class Key { up, down, pageUp, pageDown, home, end, returnKey, escape, backspace, shiftDelete };

    MenuTracking(std::vector<std::string> titles, Owner owner);

    // What the user did.
    void type(const std::string& text);
    void press(Key key, size_t pageRows = 10);
    void hover(size_t row);
    void click(size_t row);
    // A click elsewhere, or the menu taken down: closed without a choice.
    void dismiss() { closed_ = true; }

    // What the menu shows.
    const std::string& filter() const { return filter_; }
    // Item indices of the rows shown, at most kRowsShown of them.
    std::vector<size_t> rows() const;
    // How many items match in all (more than rows() when there are many).
    size_t matchCount() const { return matches_.size(); }
    const std::string& title(size_t item) const { return titles_.at(item); }
    std::optional<size_t> highlightedRow() const { return highlighted_; }
    // The filter matches nothing: the menu says so.
    bool showsNoMatch() const { return !filter_.empty() && matches_.empty(); }
    // Bumped at every change of the rows, for a view to redraw.
    unsigned revision() const { return revision_; }

    bool closed() const { return closed_; }
    // The item chosen, once closed with a choice.
    std::optional<size_t> chosen() const { return chosen_; }

private:
    void setFilter(std::string filter);
    void highlight(std::optional<size_t> row);
    size_t rowCount() const;

    std::vector<std::string> titles_;
    Owner owner_;
    std::string filter_;
    std::vector<size_t> matches_;
    std::optional<size_t> highlighted_;
    std::optional<size_t> chosen_;
    bool closed_ = false;
    unsigned revision_ = 0;
};

}  // namespace vantorel
