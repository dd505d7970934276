// The history menu as the Linux desktop shows it: a pop-up list with a
// filter line at its top. Typing narrows the list (the owner says which
// entries match), Backspace widens it, Shift+Delete removes the highlighted
// entry (the owner says what is left), Up and Down move the highlight,
// Return chooses it, Escape or a click elsewhere closes with no choice.
// Nothing is highlighted until the user moves or types; a typed filter
// highlights its first match. The list scrolls when it is taller than the
// height it is given.
#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QEventLoop;

namespace vantorel::linux_desktop {

class HistoryPopup : public QFrame {
public:
    struct Owner {
        // Indices into the titles of the entries that match `filter`.
        std::function<std::vector<size_t>(const QString& filter)> matching;
        // The entry at `index` is to go; the titles left afterwards.
        std::function<std::vector<QString>(size_t index)> remove;
    };

    HistoryPopup(std::vector<QString> titles, Owner owner, QString noMatchText);
    ~HistoryPopup() override;

    // The size the whole list wants, before any filter: logical pixels.
    QSize wantedSize() const;
    // The least height that still shows one row under the filter line.
    int minimumUsefulHeight() const;
    // Shows the pop-up with its top left at `topLeft` (logical pixels), as
    // wide as `width` and no taller than `height`, and returns once it has
    // closed: the chosen title's index, or none.
    std::optional<size_t> exec(QPoint topLeft, int width, int height);

    // For tests and measurement: what the pop-up shows now.
    QString filterText() const { return filter_; }
    std::vector<QString> shownTitles() const;
    std::optional<size_t> highlighted() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setFilter(const QString& filter);
    void rebuild();
    void moveHighlight(int step);
    void highlightRow(int row);
    void choose(int row);

    std::vector<QString> titles_;
    Owner owner_;
    QString noMatchText_;
    QString filter_;
    std::vector<size_t> shown_;  // title index of each row
    QLabel* filterLine_;
    QListWidget* list_;
    QEventLoop* loop_ = nullptr;
    std::optional<size_t> chosen_;
};

}  // namespace vantorel::linux_desktop
