/*
 * Finds the function that builds widgets from an interface file and forwards the call to it. A
 * definition linked into the program wins; otherwise the shared module is searched for, and the
 * outcome is kept in function statics that later calls reuse.
 */
#include "session/interface_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#ifndef VANTOREL_INSTALLED_MODULE_DIR
#define VANTOREL_INSTALLED_MODULE_DIR ""
#endif
#ifndef VANTOREL_BUILT_INTERFACE_LOADER
#define VANTOREL_BUILT_INTERFACE_LOADER ""
#endif

// Defined where the module's source is linked in; otherwise the module is loaded.
extern "C" __attribute__((weak)) QWidget* vantorel_load_interface(QIODevice*, vantorel::linux_desktop::CustomWidgetFactory,
                                                                  QString*);

namespace vantorel::linux_desktop {

namespace {

using Entry = QWidget* (*)(QIODevice*, CustomWidgetFactory, QString*);

Entry moduleEntry(QString* error) {
    static Entry entry = nullptr;
    static QString failure;
    static bool tried = false;
    // One search per process: after a failure later calls give the same text and do not look
    // again.
    if (!tried) {
        tried = true;
        // Beside the installed program first: an unpacked copy uses its own.
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        // For a program at /opt/x/bin/app this path starts with /opt/x/bin/../, so the module
        // folder counts from /opt/x.
        const QString installed = QFileInfo(exe).absolutePath() + QStringLiteral("/../") +
                                  QStringLiteral(VANTOREL_INSTALLED_MODULE_DIR) +
                                  QStringLiteral("/libvantorel_interface_loader.so");
        for (const QString& path : {installed, QStringLiteral(VANTOREL_BUILT_INTERFACE_LOADER)}) {
            if (path.isEmpty() || !QFileInfo::exists(path)) continue;
            QLibrary library(path);
            if (auto found = reinterpret_cast<Entry>(library.resolve("vantorel_load_interface"))) {
                entry = found;  // the library stays loaded for the life of the process
                break;
            }
            // Reached when a file exists but does not load or lacks the symbol. A second such
            // failure replaces the first; the "missing" text is for when neither path gave a
            // reason.
            failure = library.errorString();
        }
        if (!entry && failure.isEmpty())
            failure = QStringLiteral("the interface loader module is missing (looked for %1)").arg(installed);
    }
    if (!entry && error) *error = failure;
    return entry;
}

}  // namespace

QWidget* loadInterfaceWidgets(QIODevice* device, CustomWidgetFactory custom, QString* error) {
    // The weak symbol's address is null when nothing linked in defines it.
    Entry entry = vantorel_load_interface ? &vantorel_load_interface : moduleEntry(error);
    return entry ? entry(device, custom, error) : nullptr;
}

}  // namespace vantorel::linux_desktop
