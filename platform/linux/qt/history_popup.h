// A menu that filters as the user types, as the Linux desktop shows it: a
// pop-up list under a filter line. What the keys do is MenuTracking's; this
// shows its state and hands it the user's keys and clicks. The list scrolls
// when the pop-up is shorter than its rows; long titles are elided in the
// middle (the whole text stays the item's).
#pragma once

#include <QFrame>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/windowing_service.h"

class QLabel;
class QListView;
class QEventLoop;

namespace vantorel {
class MenuTracking;
}

namespace vantorel::linux_desktop {

class HistoryRows;

class HistoryPopup : public QFrame {
public:
    HistoryPopup(const std::string& title, MenuTracking& tracking);
    ~HistoryPopup() override;

    // What a pop-up of `titles` wants, in logical pixels, and one row's height.
    static QSize wantedSize(const std::vector<std::string>& titles, int* rowHeight = nullptr);

    // Shows the pop-up at `geometry` (logical pixels) and returns once the
    // tracking has closed. Leaving the field focused, it hears the keys
    // through a grab on the focused window and never takes the focus; where
    // that grab cannot be had, it takes the keyboard after all.
    void exec(const QRect& geometry, MenuFocus focus = MenuFocus::takesKeyboard);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The entry row under `point` (the pop-up's own coordinates), if any.
    std::optional<size_t> entryAt(const QPoint& point) const;
    void showState(unsigned revision);
    void refresh();
    size_t pageRows() const;

    MenuTracking& tracking_;
    QLabel* filterLine_;
    QListView* list_;
    HistoryRows* rows_;
    QEventLoop* loop_ = nullptr;
    unsigned shownRevision_ = ~0u;
};

// An entry as a one-line title: controls (tabs, new lines) show as blanks.
QString oneLineTitle(const std::string& entry);

}  // namespace vantorel::linux_desktop
