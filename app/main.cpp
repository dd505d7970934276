// The program on the real desktop: Qt's application object on X11, the
// AT-SPI backend, and the delegate that does the rest.
#include <glib-unix.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/vantorel_app_delegate.h"
#include "platform/linux/linux_desktop.h"

namespace {

gboolean quitOnSignal(gpointer) {
    QCoreApplication::quit();
    return G_SOURCE_CONTINUE;
}

void printUsage() {
    std::puts(
        "usage: vantorel\n"
        "Gives the search field of the served application a search history.\n"
        "Runs in the background of an X11 desktop session; see the README.");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    if (!std::getenv("DISPLAY")) {
        std::fputs("vantorel: no X11 display (DISPLAY is not set)\n", stderr);
        return 1;
    }

    QApplication::setApplicationName("Vantorel");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication application(argc, argv);
    // Descriptions and parsing of values use '.' whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    std::string error;
    auto desktop = vantorel::linux_desktop::LinuxDesktop::create(
        {vantorel::linux_desktop::LinuxDesktop::defaultResourceDir(), {}, 400}, &error);
    if (!desktop) {
        std::fprintf(stderr, "vantorel: %s\n", error.c_str());
        return 1;
    }

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quitOnSignal, nullptr);

    vantorel::VantorelAppDelegate::initialize();
    vantorel::VantorelAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    return status;
}
