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
    // tracking has closed.
    void exec(const QRect& geometry);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showState(unsigned revision);
    void refresh();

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
