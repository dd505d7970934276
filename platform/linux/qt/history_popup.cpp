/*
 * Shows a menu of entries under a filter line and runs it as a nested event loop until it is
 * closed. Keys, clicks and pointer moves are handed to the MenuTracking, which holds the filter,
 * the highlight and the outcome; refresh then compares its revision with the one shown and redraws
 * or closes. Closing hides the window, and hiding ends the loop in exec. The pop-up either takes
 * the focus itself or, with a working key grab, leaves it in the user's field and grabs the
 * pointer as well.
 */
#include "qt/history_popup.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/backend/menu_tracking.h"
#include "x11/x11_key_grab.h"

namespace vantorel::linux_desktop {

namespace {

constexpr int kRowTextWidth = 600;  // longer titles are elided in the middle
constexpr int kRowPadding = 3;
constexpr int kSidePadding = 8;

const QString kFilterHint = QStringLiteral("Type to filter");
const QString kNoMatch = QStringLiteral("No matching searches");

// Ctrl and Meta combinations are shortcuts, not filter text, and a key whose text holds a control
// character, such as Tab, is refused too. An empty text, as from a lone Shift, does not count
// either.
bool isTypedText(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    return !text.isEmpty() &&
           std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Used both by the list and by wantedSize, which measures before a pop-up exists; the two must
// agree or the window would not fit its rows.
QFont rowFont() { return QApplication::font("QListWidget"); }

// With a font 17 pixels high a row takes 17 + 2 * 3 = 23.
int rowHeightFor(const QFontMetrics& metrics) { return metrics.height() + 2 * kRowPadding; }

}  // namespace

// The rows the tracking shows, then its notes ("… n more", "No matching
// searches"). A title is elided when the view paints its row: of 300 rows,
// only the few on screen are ever measured.
class HistoryRows : public QAbstractListModel {
public:
    HistoryRows(MenuTracking& tracking, const QFont& font, QObject* parent)
        : QAbstractListModel(parent), tracking_(tracking), metrics_(font) {}

    // The rows are copied, so the view's row numbers stay valid until the next reset even when the
    // tracking has moved on. With 350 matches and 300 rows the note reads "… 50 more".
    void reset() {
        beginResetModel();
        rows_ = tracking_.rows();
        notes_.clear();
        if (tracking_.matchCount() > rows_.size())
            notes_.push_back(QStringLiteral("… %1 more").arg(tracking_.matchCount() - rows_.size()));
        if (tracking_.showsNoMatch()) notes_.push_back(kNoMatch);
        endResetModel();
    }
    // Rows from this number on are notes; hit tests compare with it so that a note is never
    // hovered or clicked as an entry.
    size_t entryRows() const { return rows_.size(); }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size() + notes_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
        const auto row = static_cast<size_t>(index.row());
        // Notes are numbered on from the entries: with 300 entries, row 300 is the first note.
        if (row >= rows_.size()) return row - rows_.size() < notes_.size() ? notes_[row - rows_.size()] : QVariant();
        // A row's place in the list is not its title's index: rows_ translates, since a filter
        // leaves gaps. The tool tip gives the whole title where the row shows it elided.
        const QString title = oneLineTitle(tracking_.title(rows_[row]));
        return role == Qt::ToolTipRole ? title : metrics_.elidedText(title, Qt::ElideMiddle, kRowTextWidth);
    }
    // Notes are neither enabled nor selectable, which also makes the delegate paint them in the
    // disabled colour.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() && static_cast<size_t>(index.row()) < rows_.size()
                   ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                   : Qt::NoItemFlags;
    }

private:
    MenuTracking& tracking_;
    const QFontMetrics metrics_;
    std::vector<size_t> rows_;
    std::vector<QString> notes_;
};

namespace {

// A row as wantedSize counts it: the text's height and the padding around it.
class PaddedRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Every row is as high as the first (uniform sizes): no text is measured here.
        return {kRowTextWidth + 2 * kSidePadding, rowHeightFor(option.fontMetrics)};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        // With its text taken out, the style draws only the background and the selection; the text
        // is drawn below with this menu's own side padding.
        o.text.clear();
        const QWidget* view = o.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
        const bool enabled = o.state & QStyle::State_Enabled;
        // The Normal group is used even in an inactive window, which is what the pop-up is while
        // the focus stays in the user's field.
        const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
        const QPalette::ColorRole role =
            o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
        painter->save();
        painter->setPen(o.palette.color(group, role));
        painter->setFont(o.font);
        painter->drawText(o.rect.adjusted(kSidePadding, 0, -kSidePadding, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

}  // namespace

// Each control character becomes one space, so a title with line breaks stays on one row: "a\nb"
// shows as "a b".
QString oneLineTitle(const std::string& entry) {
    QString title = QString::fromStdString(entry);
    for (QChar& c : title)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return title;
}

// The tracking is held by reference and must outlive the pop-up.
HistoryPopup::HistoryPopup(const std::string& title, MenuTracking& tracking)
    : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), tracking_(tracking) {
    setObjectName(QString::fromStdString(title));
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    filterLine_ = new QLabel(this);
    filterLine_->setObjectName(QStringLiteral("filter"));
    filterLine_->setTextFormat(Qt::PlainText);
    filterLine_->setContentsMargins(kSidePadding, 4, kSidePadding, 4);
    layout->addWidget(filterLine_);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("entries"));
    list_->setFont(rowFont());
    // Keys must reach the pop-up's own keyPressEvent, not the list's built-in navigation, which
    // would move the highlight behind the tracking's back.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, the entered signal would come only while a button is held.
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemDelegate(new PaddedRow(list_));
    // The view does not own its model; the parent given here frees it with the list. Its metrics
    // copy the list's font, so that font is set first.
    rows_ = new HistoryRows(tracking_, list_->font(), list_);
    list_->setModel(rows_);
    // The list's own minimum (room for scroll bars) would make a short menu
    // taller than its rows, with blank space under them.
    list_->setMinimumHeight(1);
    layout->addWidget(list_);
    const auto entry = [this](const QModelIndex& index) -> std::optional<size_t> {
        if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_->entryRows()) return std::nullopt;
        return static_cast<size_t>(index.row());
    };
    QObject::connect(list_, &QListView::entered, this, [this, entry](const QModelIndex& index) {
        if (const auto row = entry(index)) tracking_.hover(*row);
        refresh();
    });
    QObject::connect(list_, &QListView::clicked, this, [this, entry](const QModelIndex& index) {
        if (const auto row = entry(index)) tracking_.click(*row);
        refresh();
    });
    refresh();
}

HistoryPopup::~HistoryPopup() = default;

QSize HistoryPopup::wantedSize(const std::vector<std::string>& titles, int* rowHeight) {
    const QFont font = rowFont();
    const QFontMetrics metrics(font);
    // Shaping a title is most of a long menu's cost, and the next menu shows
    // the same titles: their widths are kept, for one font.
    static QFont measuredFont;
    static std::unordered_map<std::string, int> widths;
    // Checked before measuring, so the cache may pass the limit by one menu's rows before it is
    // emptied. Widths of another font would be wrong, hence the clearing. The statics have no
    // lock: for the GUI thread only.
    if (font != measuredFont || widths.size() > 4 * MenuTracking::kRowsShown) {
        widths.clear();
        measuredFont = font;
    }
    int textWidth = metrics.horizontalAdvance(kFilterHint);
    const size_t rows = std::min(titles.size(), MenuTracking::kRowsShown);
    // Stops as soon as the widest allowed row is reached, since further titles could not widen the
    // menu.
    for (size_t r = 0; r < rows && textWidth < kRowTextWidth; ++r) {
        auto [it, added] = widths.try_emplace(titles[r], 0);
        // The full width is cached; the cap is applied only when it is compared.
        if (added) it->second = metrics.horizontalAdvance(oneLineTitle(titles[r]));
        textWidth = std::max(textWidth, std::min(kRowTextWidth, it->second));
    }
    const int row = rowHeightFor(metrics);
    if (rowHeight) *rowHeight = row;
    const int scrollBar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The 8 are the filter label's margins, 4 above and 4 below.
    const int filterLine = QFontMetrics(QApplication::font()).height() + 8;
    // An empty list still gets one row, for the note that nothing matches, and a cut list one more
    // for its count of the rest.
    const int shownRows = static_cast<int>(std::max<size_t>(1, rows + (titles.size() > rows ? 1 : 0)));
    // A few pixels more than the rows: the list's own margins, so that a
    // menu that fits shows no scroll bar.
    constexpr int kListSlack = 6;
    // The 2 are the layout's one-pixel margins on both sides. With rows of 23, a filter line of 25
    // and three titles, the height is 25 + 69 + 2 + 6 = 102.
    return {textWidth + 2 * kSidePadding + scrollBar + 2, filterLine + row * shownRows + 2 + kListSlack};
}

// The pop-up learns of a change only by looking here, so the input handlers call this after
// feeding the tracking. An unchanged revision skips the model reset, which matters for pointer
// moves within one row.
void HistoryPopup::refresh() {
    if (tracking_.revision() != shownRevision_) showState(tracking_.revision());
    if (tracking_.closed()) close();
}

void HistoryPopup::showState(unsigned revision) {
    shownRevision_ = revision;
    // The hint is drawn as disabled text, the typed filter as text.
    filterLine_->setEnabled(!tracking_.filter().empty());
    filterLine_->setText(tracking_.filter().empty() ? kFilterHint : QString::fromStdString(tracking_.filter()));

    // A reset drops the view's current index, so the highlight has to be set again after it, not
    // before.
    rows_->reset();
    if (const auto row = tracking_.highlightedRow()) {
        const QModelIndex index = rows_->index(static_cast<int>(*row));
        list_->setCurrentIndex(index);
        list_->scrollTo(index);
    } else {
        list_->setCurrentIndex(QModelIndex());
        list_->clearSelection();
    }
}

// The size hint is -1 when there are no rows, so both values are held to at least 1 against a
// division by zero. A viewport of 470 with rows of 23 gives 20; a partly visible row does not
// count.
size_t HistoryPopup::pageRows() const {
    const int rowHeight = std::max(1, list_->sizeHintForRow(0));
    return static_cast<size_t>(std::max(1, list_->viewport()->height() / rowHeight));
}

void HistoryPopup::keyPressEvent(QKeyEvent* event) {
    using Key = MenuTracking::Key;
    std::optional<Key> key;
    switch (event->key()) {
        case Qt::Key_Escape: key = Key::escape; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key = Key::returnKey; break;
        case Qt::Key_Down: key = Key::down; break;
        case Qt::Key_Up: key = Key::up; break;
        case Qt::Key_PageDown: key = Key::pageDown; break;
        case Qt::Key_PageUp: key = Key::pageUp; break;
        case Qt::Key_Home: key = Key::home; break;
        case Qt::Key_End: key = Key::end; break;
        case Qt::Key_Backspace: key = Key::backspace; break;
        // Delete without Shift sets no key, and having no printable text it ends in the base
        // class.
        case Qt::Key_Delete:
            if (event->modifiers() & Qt::ShiftModifier) key = Key::shiftDelete;
            break;
        default: break;
    }
    if (key)
        tracking_.press(*key, pageRows());
    else if (isTypedText(*event))
        tracking_.type(event->text().toStdString());
    else
        return QFrame::keyPressEvent(event);
    refresh();
}

// The point is in the pop-up's coordinates and the list wants its viewport's. Notes and blank
// space give nothing.
std::optional<size_t> HistoryPopup::entryAt(const QPoint& point) const {
    const QModelIndex index = list_->indexAt(list_->viewport()->mapFrom(this, point));
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_->entryRows()) return std::nullopt;
    return static_cast<size_t>(index.row());
}

// While the pointer is grabbed every click and move comes here, not to
// the list: a row is hovered and clicked from here, anything else dismisses.
void HistoryPopup::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (rect().contains(point)) {
        // Without the grab the list receives its own clicks, so a press that arrives here fell on
        // the filter line or the border.
        if (mouseGrabber() != this) return QFrame::mousePressEvent(event);
        if (const auto row = entryAt(point)) tracking_.click(*row);
        return refresh();
    }
    tracking_.dismiss();
    refresh();
}

void HistoryPopup::mouseMoveEvent(QMouseEvent* event) {
    if (mouseGrabber() == this)
        if (const auto row = entryAt(event->position().toPoint())) {
            tracking_.hover(*row);
            refresh();
        }
    QFrame::mouseMoveEvent(event);
}

// Every way of closing passes here. Dismissing only when the tracking is still open keeps a choice
// already made from being overwritten.
void HistoryPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A click elsewhere closes a pop-up without a choice.
    if (!tracking_.closed()) tracking_.dismiss();
    if (loop_) loop_->quit();
}

// Blocks until the menu is closed; the outcome is then read from the tracking.
void HistoryPopup::exec(const QRect& geometry, MenuFocus focus) {
    std::unique_ptr<x11::MenuKeyGrab> keys;
    if (focus == MenuFocus::leavesFieldFocused) {
        keys = std::make_unique<x11::MenuKeyGrab>(
            [this](const x11::HeardKey& key) {
                // A key may still be heard after the menu has closed; it must not act on it.
                if (!tracking_.closed() && x11::feedMenu(key, tracking_, pageRows())) refresh();
            },
            [this] {
                tracking_.dismiss();
                refresh();
            });
        // A grab that failed is dropped, and the menu falls back to taking the focus itself, as
        // keys would otherwise not reach it.
        if (!keys->active()) keys.reset();
    }
    // Done before the window is shown. These flags replace Qt::Popup, so Qt no longer closes the
    // menu on an outside click; the mouse grab below brings such clicks to mousePressEvent.
    if (keys) {
        // Shown above everything, never given the focus nor managed.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    }
    setGeometry(geometry);
    QEventLoop loop;
    // Set before showing, because the window can be hidden again at once and hideEvent needs the
    // loop.
    loop_ = &loop;
    QFrame::show();
    if (keys) {
        setMouseTracking(true);
        grabMouse();
    } else {
        activateWindow();
        setFocus(Qt::PopupFocusReason);
    }
    // A quit that came before exec would be lost and the loop would wait for ever, so the tracking
    // is asked first.
    if (!tracking_.closed()) loop.exec();
    // The loop lives on this stack frame; the hide below runs hideEvent again if the window is
    // still up, as when the application quits, and must not find a pointer to it.
    loop_ = nullptr;
    if (keys) releaseMouse();
    hide();
}

}  // namespace vantorel::linux_desktop
