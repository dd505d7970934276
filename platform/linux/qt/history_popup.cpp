#include "qt/history_popup.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/backend/menu_tracking.h"
#include "x11/x11_key_grab.h"

namespace vantorel::linux_desktop {

namespace {

constexpr int kRowTextWidth = 600;  // longer titles are elided in the middle
constexpr int kRowPadding = 3;
constexpr int kSidePadding = 8;

const QString kFilterHint = QStringLiteral("Type to filter");
const QString kNoMatch = QStringLiteral("No matching searches");

bool isTypedText(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    return !text.isEmpty() &&
           std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QFont rowFont() { return QApplication::font("QListWidget"); }

int rowHeightFor(const QFontMetrics& metrics) { return metrics.height() + 2 * kRowPadding; }

}  // namespace

QString oneLineTitle(const std::string& entry) {
    QString title = QString::fromStdString(entry);
    for (QChar& c : title)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return title;
}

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

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("entries"));
    list_->setFont(rowFont());
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setStyleSheet(QStringLiteral("QListWidget::item { padding: %1px %2px; }").arg(kRowPadding).arg(kSidePadding));
    // The list's own minimum (room for scroll bars) would make a short menu
    // taller than its rows, with blank space under them.
    list_->setMinimumHeight(1);
    layout->addWidget(list_);
    QObject::connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) tracking_.hover(static_cast<size_t>(list_->row(item)));
        refresh();
    });
    QObject::connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) tracking_.click(static_cast<size_t>(list_->row(item)));
        refresh();
    });
    refresh();
}

HistoryPopup::~HistoryPopup() = default;

QSize HistoryPopup::wantedSize(const std::vector<std::string>& titles, int* rowHeight) {
    const QFontMetrics metrics(rowFont());
    int textWidth = metrics.horizontalAdvance(kFilterHint);
    const size_t rows = std::min(titles.size(), MenuTracking::kRowsShown);
    for (size_t r = 0; r < rows; ++r)
        textWidth = std::max(textWidth, std::min(kRowTextWidth, metrics.horizontalAdvance(oneLineTitle(titles[r]))));
    const int row = rowHeightFor(metrics);
    if (rowHeight) *rowHeight = row;
    const int scrollBar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int filterLine = QFontMetrics(QApplication::font()).height() + 8;
    const int shownRows = static_cast<int>(std::max<size_t>(1, rows + (titles.size() > rows ? 1 : 0)));
    // A few pixels more than the rows: the list's own margins, so that a
    // menu that fits shows no scroll bar.
    constexpr int kListSlack = 6;
    return {textWidth + 2 * kSidePadding + scrollBar + 2, filterLine + row * shownRows + 2 + kListSlack};
}

void HistoryPopup::refresh() {
    if (tracking_.revision() != shownRevision_) showState(tracking_.revision());
    if (tracking_.closed()) close();
}

void HistoryPopup::showState(unsigned revision) {
    shownRevision_ = revision;
    // The hint is drawn as disabled text, the typed filter as text.
    filterLine_->setEnabled(!tracking_.filter().empty());
    filterLine_->setText(tracking_.filter().empty() ? kFilterHint : QString::fromStdString(tracking_.filter()));

    const QFontMetrics metrics(list_->font());
    const std::vector<size_t> rows = tracking_.rows();
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (size_t item : rows)
        list_->addItem(metrics.elidedText(oneLineTitle(tracking_.title(item)), Qt::ElideMiddle, kRowTextWidth));
    auto addNote = [&](const QString& text) {
        auto* note = new QListWidgetItem(text);
        note->setFlags(Qt::NoItemFlags);
        list_->addItem(note);
    };
    if (tracking_.matchCount() > rows.size()) addNote(QStringLiteral("… %1 more").arg(tracking_.matchCount() - rows.size()));
    if (tracking_.showsNoMatch()) addNote(kNoMatch);
    if (const auto row = tracking_.highlightedRow()) {
        list_->setCurrentRow(static_cast<int>(*row));
        list_->scrollToItem(list_->item(static_cast<int>(*row)));
    } else {
        list_->setCurrentRow(-1);
        list_->clearSelection();
    }
    list_->setUpdatesEnabled(true);
}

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

void HistoryPopup::mousePressEvent(QMouseEvent* event) {
    // A click elsewhere comes here while the pointer is grabbed.
    if (rect().contains(event->position().toPoint())) return QFrame::mousePressEvent(event);
    tracking_.dismiss();
    refresh();
}

void HistoryPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A click elsewhere closes a pop-up without a choice.
    if (!tracking_.closed()) tracking_.dismiss();
    if (loop_) loop_->quit();
}

void HistoryPopup::exec(const QRect& geometry, MenuFocus focus) {
    std::unique_ptr<x11::MenuKeyGrab> keys;
    if (focus == MenuFocus::leavesFieldFocused) {
        keys = std::make_unique<x11::MenuKeyGrab>(
            [this](const x11::HeardKey& key) {
                if (!tracking_.closed() && x11::feedMenu(key, tracking_, pageRows())) refresh();
            },
            [this] {
                tracking_.dismiss();
                refresh();
            });
        if (!keys->active()) keys.reset();
    }
    if (keys) {
        // Shown above everything, never given the focus nor managed.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    }
    setGeometry(geometry);
    QEventLoop loop;
    loop_ = &loop;
    QFrame::show();
    if (keys) {
        grabMouse();
    } else {
        activateWindow();
        setFocus(Qt::PopupFocusReason);
    }
    if (!tracking_.closed()) loop.exec();
    loop_ = nullptr;
    if (keys) releaseMouse();
    hide();
}

}  // namespace vantorel::linux_desktop
