/*
 * Runs the program from start to exit: it checks for a display, hands over to an instance already
 * running, builds the desktop, the delegate and the settings window, then enters Qt's event loop.
 * Small adapters let the delegate work with the Qt window and label through NSWindow and
 * NSTextField. Actions, reopen requests and quit requests come in as callbacks on that loop, and
 * the delegate's termination handler runs after it returns.
 */
#include "platform/linux/application_main.h"

#include <glib-unix.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "instance_channel.h"
#include "interface_file.h"
#include "platform/linux/linux_desktop.h"

namespace vantorel::linux_desktop {

namespace {

// The interface file's settings window as the program sees it.
class SettingsWindow : public NSWindow {
public:
    // Keeps references only: the interface file and the defaults must outlive this object.
    SettingsWindow(InterfaceFile& ui, NSUserDefaults& defaults) : ui_(ui), defaults_(defaults) {}
    Rect frame() const override {
        const QRect g = ui_.window->geometry();
        return Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
    }
    // Asking Qt for winId creates the native window if there is none yet, so a number exists
    // before the first show.
    int64_t windowNumber() const override { return static_cast<int64_t>(ui_.window->winId()); }
    void orderFront() override {
        // Controls are refreshed before the window appears, so it opens with the stored values.
        showSettings(ui_, defaults_);
        ui_.window->show();
        // Focus is set only while the window is not yet active: a reopen during typing leaves the
        // cursor where it is.
        ui_.window->raise();
        // The keyboard lands in the file's first setting when the window comes forward.
        if (!ui_.window->isActiveWindow() && !ui_.bindings.empty())
            ui_.bindings.front().control->setFocus(Qt::ActiveWindowFocusReason);
    }
    bool isVisible() const override { return ui_.window->isVisible(); }

private:
    InterfaceFile& ui_;
    NSUserDefaults& defaults_;
};

class Label : public NSTextField {
public:
    explicit Label(QLabel* label) : label_(label) {}
    void setStringValue(const std::string& text) override { label_->setText(QString::fromStdString(text)); }
    std::string stringValue() const override { return label_->text().toStdString(); }
    void setTextColor(NSColor color) override {
        color_ = color;
        // A colour other than black or red is shown gray.
        const char* css = color == NSColor::black ? "color: black;" : color == NSColor::red ? "color: #b00020;"
                                                                                            : "color: gray;";
        label_->setStyleSheet(QString::fromLatin1(css));
    }
    NSColor textColor() const override { return color_; }

private:
    QLabel* label_;
    NSColor color_ = NSColor::red;
};

// GLib calls this from the main loop, not inside the signal handler, so calling Qt here is
// allowed. Continuing keeps the source installed for a repeated signal.
gboolean quitOnSignal(gpointer) {
    QCoreApplication::quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int NSApplicationMain(int argc, char** argv, const NSApplicationDelegateClass& cls) {
    if (!std::getenv("DISPLAY")) {
        std::fputs("vantorel: no X11 display (DISPLAY is not set)\n", stderr);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    // On Unix this constructor adopts the locale of the environment, so the numeric locale has to
    // be set after it.
    QApplication application(argc, argv);
    // Closing the settings window must not end the program, which goes on behind its tray entry.
    QApplication::setQuitOnLastWindowClosed(false);
    // Descriptions and parsing of values use '.' whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    const std::string socketPath = instanceSocketPath();
    // Asked before the desktop is created, so a second start exits with 0 having set up none of
    // it.
    if (sendReopenRequest(socketPath)) return 0;

    std::string error;
    auto desktop = LinuxDesktop::create({LinuxDesktop::defaultResourceDir(), {}, 400}, &error);
    if (!desktop) {
        std::fprintf(stderr, "vantorel: %s\n", error.c_str());
        return 1;
    }

    // Loaded as the platform does: the class first, then its one instance.
    if (cls.initialize) cls.initialize();
    // Created only after the class's initialize has run, for a delegate that relies on what that
    // prepared.
    std::unique_ptr<NSApplicationDelegate> delegate = cls.create();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();

    auto ui = loadInterfaceFile(LinuxDesktop::defaultResourceDir() / "settings.ui", &error);
    if (!ui) {
        std::fprintf(stderr, "vantorel: the interface file: %s\n", error.c_str());
        return 1;
    }
    // The callback refers to the local delegate, which is declared before the interface file and
    // so is destroyed after it.
    connectInterfaceFile(*ui, defaults, [&](const std::string& action) { delegate->performAction(action); });
    // The delegate gets plain pointers to this adapter and the label; both stay on this frame
    // until after applicationWillTerminate.
    SettingsWindow window(*ui, defaults);
    Label label(ui->axapiMessageTextField);
    delegate->setWindow(&window);
    delegate->setAxapiMessageTextField(&label);
    desktop->setSettingsWindow(ui->window.get());

    // Visibility is read at the time of each request, whether it comes from the tray or from a
    // second start.
    auto reopen = [&] { delegate->applicationShouldHandleReopen(window.isVisible()); };
    desktop->setTrayActions(reopen, [] { QCoreApplication::quit(); });
    InstanceServer instance;
    // Failing to listen is logged and not fatal: this instance runs on without taking reopen
    // requests.
    if (!instance.listen(socketPath, reopen, &error)) desktop->log("a second start cannot reach this one: " + error);

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quitOnSignal, nullptr);
    // Logging out ends the session's programs through the session manager.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application, [] { QCoreApplication::quit(); });

    delegate->applicationDidFinishLaunching();
    showSettings(*ui, defaults);  // the launch handler stores the real login-item state
    // Tray, signal and logout handlers all just make this call return, so they share the one
    // termination path below.
    const int status = QApplication::exec();
    delegate->applicationWillTerminate();
    return status;
}

}  // namespace vantorel::linux_desktop
