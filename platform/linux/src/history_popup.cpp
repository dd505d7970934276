/*
 * Runs a pop-up list over a set of titles and hands back the index of the one picked. Rows, notes
 * and highlight are derived from shown_, a list of title indices that setFilter refills and
 * rebuild turns into list items. Keys and mouse act through highlightRow, moveHighlight and
 * choose, which accept only rows backed by shown_ below kRowsShown, so a note row can't be
 * highlighted or chosen. exec waits in a local event loop; choose stores the index in chosen_ and
 * closes, and hideEvent ends the loop however the pop-up went away.
 */
#include "history_popup.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel::linux_desktop {

namespace {

// A history of thousands shows its first rows; the filter reaches the rest.
constexpr size_t kRowsShown = 300;
constexpr int kRowTextWidth = 600;  // longer entries are elided in the middle
constexpr int kRowRole = Qt::UserRole + 1;

// True for text that belongs in the filter. Ctrl and Meta combinations are refused so that
// shortcuts don't type; Tab and the like carry text too and are caught by their control category.
bool typedText(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    if (text.isEmpty()) return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

HistoryPopup::HistoryPopup(std::vector<QString> titles, Owner owner, QString noMatchText)
    : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint),
      titles_(std::move(titles)),
      owner_(std::move(owner)),
      noMatchText_(std::move(noMatchText)) {
    setObjectName(QStringLiteral("historyMenu"));
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    filterLine_ = new QLabel(this);
    filterLine_->setObjectName(QStringLiteral("filter"));
    filterLine_->setTextFormat(Qt::PlainText);
    filterLine_->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(filterLine_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("entries"));
    // The list takes no focus, so key events arrive at the pop-up's own keyPressEvent rather than
    // at the list's built-in navigation.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without mouse tracking, itemEntered would come only while a button is held, and the
    // highlight would not follow the pointer.
    list_->setMouseTracking(true);
    list_->setStyleSheet(QStringLiteral("QListWidget::item { padding: 3px 8px; }"));
    layout->addWidget(list_);
    QObject::connect(list_, &QListWidget::itemEntered, this,
                     [this](QListWidgetItem* item) { highlightRow(list_->row(item)); });
    QObject::connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });

    // Needs filterLine_ and list_, so it comes after both are built.
    setFilter(QString());
}

HistoryPopup::~HistoryPopup() = default;

// The indices that owner_.matching returns are used directly as positions in titles_, so each must
// be below its size; their order becomes the order of the rows.
void HistoryPopup::setFilter(const QString& filter) {
    filter_ = filter;
    if (filter_.isEmpty()) {
        shown_.resize(titles_.size());
        for (size_t i = 0; i < titles_.size(); ++i) shown_[i] = i;
    } else {
        shown_ = owner_.matching(filter_);
    }
    // The hint is drawn as disabled text, the typed filter as text.
    filterLine_->setEnabled(!filter_.isEmpty());
    filterLine_->setText(filter_.isEmpty() ? QStringLiteral("Type to filter") : filter_);
    rebuild();
    // A typed filter offers its first match; an empty one highlights nothing,
    // as when the menu opened.
    highlightRow(filter_.isEmpty() || shown_.empty() ? -1 : 0);
}

void HistoryPopup::rebuild() {
    list_->clear();
    const QFontMetrics metrics(list_->font());
    const size_t rows = std::min(shown_.size(), kRowsShown);
    for (size_t r = 0; r < rows; ++r) {
        auto* item = new QListWidgetItem(metrics.elidedText(titles_[shown_[r]], Qt::ElideMiddle, kRowTextWidth));
        item->setData(kRowRole, static_cast<qulonglong>(shown_[r]));
        list_->addItem(item);
    }
    auto addNote = [&](const QString& text) {
        auto* note = new QListWidgetItem(text);
        note->setFlags(Qt::NoItemFlags);
        list_->addItem(note);
    };
    // With 1000 entries shown, 300 rows are built and the note says 700 more; with 300 or fewer
    // there is no such note.
    if (shown_.size() > rows) addNote(QStringLiteral("… %1 more").arg(shown_.size() - rows));
    if (shown_.empty() && !filter_.isEmpty()) addNote(noMatchText_);
}

// Meant to be asked before anything is typed: the width comes from titles_, but the row count
// comes from what list_ holds now, notes included.
QSize HistoryPopup::wantedSize() const {
    // Style sheets take effect when a widget is polished, normally at its first show; measuring
    // earlier than that needs it done here.
    list_->ensurePolished();
    const QFontMetrics metrics(list_->font());
    int textWidth = metrics.horizontalAdvance(filterLine_->text());
    const size_t rows = std::min(titles_.size(), kRowsShown);
    for (size_t r = 0; r < rows; ++r) textWidth = std::max(textWidth, std::min(kRowTextWidth, metrics.horizontalAdvance(titles_[r])));
    // The 6 is the item's 3 pixels of padding above and below, for when there is no row to
    // measure.
    const int rowHeight = list_->count() > 0 ? list_->sizeHintForRow(0) : metrics.height() + 6;
    const int rowCount = std::max(1, list_->count());
    // 16 is the 8 pixels of padding on either side of an item, and 2 the layout's one-pixel
    // margins left and right.
    const int width = textWidth + 16 + 2 + list_->verticalScrollBar()->sizeHint().width();
    const int height = filterLine_->sizeHint().height() + rowHeight * rowCount + 2;
    return {width, height};
}

int HistoryPopup::minimumUsefulHeight() const {
    const int rowHeight = list_->count() > 0 ? list_->sizeHintForRow(0) : QFontMetrics(list_->font()).height() + 6;
    return filterLine_->sizeHint().height() + rowHeight + 2;
}

std::vector<QString> HistoryPopup::shownTitles() const {
    std::vector<QString> out;
    for (size_t index : shown_) out.push_back(titles_[index]);
    return out;
}

// Gives an index into titles_, not a row number.
std::optional<size_t> HistoryPopup::highlighted() const {
    const int row = list_->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= std::min(shown_.size(), kRowsShown)) return std::nullopt;
    return shown_[static_cast<size_t>(row)];
}

void HistoryPopup::highlightRow(int row) {
    const int rows = static_cast<int>(std::min(shown_.size(), kRowsShown));
    if (row < 0 || row >= rows) {
        list_->setCurrentRow(-1);
        list_->clearSelection();
        return;
    }
    list_->setCurrentRow(row);
    list_->scrollToItem(list_->item(row));
}

// Single steps wrap and longer ones stop at the ends. With 5 rows and the highlight on row 4, step
// 1 gives (4 + 1 + 5) % 5 = 0; from row 0, step -1 gives 4, since adding rows keeps the sum from
// going negative. A page of 10 from row 3 is clamped to 4. With nothing highlighted, going down
// starts at the first row and going up at the last.
void HistoryPopup::moveHighlight(int step) {
    const int rows = static_cast<int>(std::min(shown_.size(), kRowsShown));
    if (rows == 0) return;
    const int current = list_->currentRow();
    int next;
    if (current < 0)
        next = step > 0 ? 0 : rows - 1;
    else if (step == 1 || step == -1)
        next = (current + step + rows) % rows;  // wraps, as menus do
    else
        next = std::clamp(current + step, 0, rows - 1);
    highlightRow(next);
}

void HistoryPopup::choose(int row) {
    const int rows = static_cast<int>(std::min(shown_.size(), kRowsShown));
    if (row < 0 || row >= rows) return;
    // Kept as a title index, because a row number depends on the filter in force.
    chosen_ = shown_[static_cast<size_t>(row)];
    close();
}

void HistoryPopup::keyPressEvent(QKeyEvent* event) {
    // sizeHintForRow is -1 on an empty list; the two maxima keep the division valid and the step
    // at least 1.
    const int pageRows = std::max(1, list_->viewport()->height() / std::max(1, list_->sizeHintForRow(0)));
    switch (event->key()) {
        case Qt::Key_Escape: close(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter: choose(list_->currentRow()); return;
        case Qt::Key_Down: moveHighlight(1); return;
        case Qt::Key_Up: moveHighlight(-1); return;
        case Qt::Key_PageDown: moveHighlight(pageRows); return;
        case Qt::Key_PageUp: moveHighlight(-pageRows); return;
        case Qt::Key_Home: highlightRow(0); return;
        case Qt::Key_End: highlightRow(static_cast<int>(std::min(shown_.size(), kRowsShown)) - 1); return;
        case Qt::Key_Backspace: {
            if (filter_.isEmpty()) return;
            // Cuts a whole visible character, so an emoji made of several code units goes at once
            // instead of leaving half a surrogate pair in the filter.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, filter_);
            graphemes.toEnd();
            const qsizetype cut = graphemes.toPreviousBoundary();
            setFilter(filter_.left(cut < 0 ? 0 : cut));
            return;
        }
        case Qt::Key_Delete:
            if (event->modifiers() & Qt::ShiftModifier) {
                // Read before setFilter runs, because that moves the highlight.
                const int row = list_->currentRow();
                const std::optional<size_t> index = highlighted();
                if (!index) return;
                // From here the indices in shown_ belong to the old titles; applying the same
                // filter again renews them.
                titles_ = owner_.remove(*index);
                const QString filter = filter_;
                setFilter(filter);
                // The highlight stays where it was: on the entry after the
                // removed one, or the new last.
                highlightRow(std::min(row, static_cast<int>(std::min(shown_.size(), kRowsShown)) - 1));
            }
            return;
        default: break;
    }
    if (typedText(*event)) {
        setFilter(filter_ + event->text());
        return;
    }
    QFrame::keyPressEvent(event);
}

void HistoryPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (loop_) loop_->quit();
}

std::optional<size_t> HistoryPopup::exec(QPoint topLeft, int width, int height) {
    // A choice from an earlier run must not be returned when this one is dismissed.
    chosen_.reset();
    setGeometry(topLeft.x(), topLeft.y(), width, height);
    QEventLoop loop;
    loop_ = &loop;
    show();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
    loop.exec();
    loop_ = nullptr;
    // Matters when something other than closing the pop-up ended the loop; loop_ is null by now,
    // so hideEvent leaves the finished loop alone.
    hide();
    return chosen_;
}

}  // namespace vantorel::linux_desktop
