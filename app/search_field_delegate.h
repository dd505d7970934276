// What the search-field event handler asks of the context that came with a
// notification: the application delegate, or a test's stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

class SearchFieldDelegate {
public:
    // A point in accessibility screen coordinates: the field's left edge,
    // 2 points below its bottom edge, and its top edge.
    virtual void showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop) = 0;
    virtual void addHistory(const std::string& text) = 0;

protected:
    ~SearchFieldDelegate() = default;
};

}  // namespace vantorel
