// The history pop-up's size, as the menu's placement asks for it: as wide as
// the widest title shown, as tall as its rows, and the same for the same
// titles each time, whatever was measured before.
#include "qt/history_popup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <string>
#include <vector>

#include "offscreen_toolkit.h"
#include "platform/backend/menu_tracking.h"

namespace vantorel {
namespace {

using linux_desktop::HistoryPopup;

class HistoryPopupSize : public ::testing::Test {
protected:
    static void SetUpTestSuite() { toolkit = new testing::OffscreenToolkit; }
    static void TearDownTestSuite() {
        delete toolkit;
        toolkit = nullptr;
    }
    static int width(const std::vector<std::string>& titles) { return HistoryPopup::wantedSize(titles).width(); }
    static inline testing::OffscreenToolkit* toolkit = nullptr;
};

const std::string kLong(40, 'w');
const std::string kLonger(60, 'w');

TEST_F(HistoryPopupSize, AsWideAsTheWidestTitleShownEachTime) {
    const int shortOnly = width({"a"});
    const int withLong = width({"a", kLong});
    EXPECT_GT(withLong, shortOnly);
    EXPECT_EQ(width({"a"}), shortOnly) << "a title measured before does not widen a menu without it";
    EXPECT_EQ(width({kLong, "a"}), withLong);
    EXPECT_GT(width({"a", kLonger}), withLong);
    // Past the rows shown, a title takes no room.
    std::vector<std::string> many(MenuTracking::kRowsShown, "a");
    const int manyShort = width(many);
    many.push_back(kLonger);
    EXPECT_EQ(width(many), manyShort);
}

TEST_F(HistoryPopupSize, OneRowHigherPerTitle) {
    int row = 0;
    const int two = HistoryPopup::wantedSize({"a", "b"}, &row).height();
    const int three = HistoryPopup::wantedSize({"a", "b", "c"}).height();
    EXPECT_GT(row, 0);
    EXPECT_EQ(three - two, row);
}

// Widths measured in one font are not the widths in another.
TEST_F(HistoryPopupSize, ALargerFontWidensTheSameTitles) {
    const std::vector<std::string> titles = {"a", kLong};
    const QFont before = QApplication::font("QListWidget");
    const int small = width(titles);
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.5);
    QApplication::setFont(larger, "QListWidget");
    const int large = width(titles);
    QApplication::setFont(before, "QListWidget");
    EXPECT_GT(large, small);
    EXPECT_EQ(width(titles), small);
}

}  // namespace
}  // namespace vantorel
