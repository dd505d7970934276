// Behaves like the served application where Vantorel looks: a search field in
// the tool bar that, on Return, sets its text anew and selects all of it.

#include <QApplication>
#include <QByteArray>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <glib-unix.h>

#include <csignal>
#include <optional>
#include <string>

#include "command_line.h"

namespace {

class NotesWindow : public QMainWindow {
public:
    explicit NotesWindow(const QString& title) {
        setWindowTitle(title);
        resize(800, 500);

        auto* toolBar = new QToolBar(QStringLiteral("Main"), this);
        toolBar->setMovable(false);
        addToolBar(toolBar);

        // A plain widget is what AT-SPI sees between the tool bar and the field.
        auto* group = new QWidget;
        group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* layout = new QHBoxLayout(group);
        layout->setContentsMargins(4, 2, 4, 2);
        field_ = new QLineEdit(group);
        field_->setPlaceholderText(QStringLiteral("Search"));
        field_->setAccessibleName(QStringLiteral("Search"));
        // A fixed width keeps the field from spanning the whole tool bar.
        field_->setFixedWidth(280);
        layout->addWidget(field_);
        toolBar->addWidget(group);

        body_ = new QListWidget(this);
        setCentralWidget(body_);

        connect(field_, &QLineEdit::returnPressed, this, [this] { commitSearch(); });
    }

private:
    void commitSearch() {
        const QString text = field_->text();
        field_->setText(text);
        field_->selectAll();
        body_->clear();
        body_->addItem(QStringLiteral("Searched: ") + text);
    }

    QLineEdit* field_ = nullptr;
    QListWidget* body_ = nullptr;
};

void openWindow(const QString& title) {
    static int opened = 0;
    auto* window = new NotesWindow(title);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // There is no window manager: offset each window so all stay visible.
    window->move(40 * opened, 40 * opened);
    ++opened;
    window->show();
}

const vantorel::CommandLineSpec kSpec{
    "vantorel-sample-app",
    "[--second-window] [--new-window-after MS] [--title TITLE]",
    "A sample application with a search field in its tool bar; SIGUSR1 opens one\nmore window.",
    {{"second-window", "", "open a second window at start"},
     {"new-window-after", "MS", "open one more window after MS milliseconds"},
     {"title", "TITLE", "the windows' title (default: Sample Notes)"}},
    ""};

}  // namespace

int main(int argc, char* argv[]) {
    QString windowTitle = QStringLiteral("Sample Notes");
    bool secondWindow = false;
    int delayMs = -1;
    const auto done = vantorel::parseCommandLine(argc, argv, kSpec, [&](std::string_view option, const char* value) {
        std::optional<std::string> problem;
        if (option == "second-window") {
            secondWindow = true;
        } else if (option == "new-window-after") {
            bool ok = false;
            delayMs = QByteArray(value).toInt(&ok);
            if (!ok || delayMs < 0) problem = "--new-window-after needs a non-negative number of ms";
        } else if (option == "title") {
            windowTitle = QString::fromLocal8Bit(value);
        } else {
            problem = "unexpected argument " + std::string(value);
        }
        return problem;
    });
    if (done) return *done;
    // Qt's X11 platform would take options such as -title for itself: it is
    // given none.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // AT-SPI reports the application name, not the display name.
    QCoreApplication::setApplicationName(QStringLiteral("com.evernote.Evernote"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sample Notes"));

    openWindow(windowTitle);
    if (secondWindow) openWindow(windowTitle);
    if (delayMs >= 0) QTimer::singleShot(delayMs, &app, [windowTitle] { openWindow(windowTitle); });
    // SIGUSR1 opens one more window, for tests of windows created later.
    static QString titleForSignal = windowTitle;
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer) -> gboolean {
            openWindow(titleForSignal);
            return G_SOURCE_CONTINUE;
        },
        nullptr);

    return app.exec();
}
