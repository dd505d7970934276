// Behaves like the served application where Vantorel looks: a search field in
// the tool bar that, on Return, sets its text anew and selects all of it.

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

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

// Qt's X11 platform takes "-title" and "--title" from the command line for
// itself, so the option is removed before Qt sees it.
bool takeTitle(int& argc, char** argv, QString& title) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--title" || arg == "-title") {
            if (i + 1 >= argc) return false;
            title = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith("--title=")) {
            title = QString::fromLocal8Bit(arg.mid(8));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QString windowTitle = QStringLiteral("Sample Notes");
    if (!takeTitle(argc, argv, windowTitle)) {
        std::fprintf(stderr, "vantorel-sample-app: --title needs a value\n");
        return 2;
    }
    QApplication app(argc, argv);
    // AT-SPI reports the application name, not the display name.
    QCoreApplication::setApplicationName(QStringLiteral("com.evernote.Evernote"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sample Notes"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A sample application with a search field in its tool bar."));
    parser.addHelpOption();
    const QCommandLineOption secondWindow(QStringLiteral("second-window"),
                                          QStringLiteral("Open a second window at start."));
    const QCommandLineOption newWindowAfter(QStringLiteral("new-window-after"),
                                            QStringLiteral("Open one more window after <ms> milliseconds."),
                                            QStringLiteral("ms"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Window title (default: Sample Notes)."),
                                   QStringLiteral("title"));
    parser.addOptions({secondWindow, newWindowAfter, title});
    parser.process(app);

    int delayMs = -1;
    if (parser.isSet(newWindowAfter)) {
        bool ok = false;
        delayMs = parser.value(newWindowAfter).toInt(&ok);
        if (!ok || delayMs < 0) {
            std::fprintf(stderr, "vantorel-sample-app: --new-window-after needs a non-negative number of ms\n");
            return 2;
        }
    }

    openWindow(windowTitle);
    if (parser.isSet(secondWindow)) openWindow(windowTitle);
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
