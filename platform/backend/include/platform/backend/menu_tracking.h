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
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class MenuTracking {
public:
    // A menu of thousands shows this many rows; the filter reaches the rest.
    static constexpr size_t kRowsShown = 300;

    // One row: its title, and the tag its owner knows the item by.
    struct Item {
        std::string title;
        int64_t tag = 0;
    };
    struct Owner {
        // The items that match `filter` (empty: every item), in order: how
        // many in all, and the first kRowsShown of them. The owner makes
        // only those, so a menu of 100,000 opens as fast as one of 300.
        std::function<size_t(const std::string& filter, std::vector<Item>& shown)> matching;
        // Removes the item of the row shown at `row`; false when it stays.
        // Empty: the menu does not delete.
        std::function<bool(size_t row)> remove;
    };
    enum class Key { up, down, pageUp, pageDown, home, end, returnKey, escape, backspace, shiftDelete };

    explicit MenuTracking(Owner owner);

    // What the user did.
    void type(const std::string& text);
    void press(Key key, size_t pageRows = 10);
    void hover(size_t row);
    void click(size_t row);
    // A click elsewhere, or the menu taken down: closed without a choice.
    void dismiss() { closed_ = true; }

    // What the menu shows.
    const std::string& filter() const { return filter_; }
    // Indices of the rows shown (0, 1, ...), at most kRowsShown of them.
    std::vector<size_t> rows() const;
    // How many items match in all (more than rows() when there are many).
    size_t matchCount() const { return matchCount_; }
    const std::string& title(size_t row) const { return shown_.at(row).title; }
    int64_t tag(size_t row) const { return shown_.at(row).tag; }
    std::optional<size_t> highlightedRow() const { return highlighted_; }
    // The filter matches nothing: the menu says so.
    bool showsNoMatch() const { return !filter_.empty() && matchCount_ == 0; }
    // Bumped at every change of the rows, for a view to redraw.
    unsigned revision() const { return revision_; }

    bool closed() const { return closed_; }
    // The row chosen, once closed with a choice.
    std::optional<size_t> chosen() const { return chosen_; }

private:
    void setFilter(std::string filter);
    void highlight(std::optional<size_t> row);
    size_t rowCount() const { return shown_.size(); }

    Owner owner_;
    std::string filter_;
    std::vector<Item> shown_;
    size_t matchCount_ = 0;
    std::optional<size_t> highlighted_;
    std::optional<size_t> chosen_;
    bool closed_ = false;
    unsigned revision_ = 0;
};

}  // namespace vantorel
