// Qt Designer's loader, kept out of the program's start: QtUiTools and the
// OpenGL libraries it brings are mapped only when the settings window is first
// built. The loader lives in a module of its own (vantorel_interface_loader);
// a program that links the module's source directly uses that instead.
#pragma once

#include <QIODevice>
#include <QString>
#include <QWidget>

namespace vantorel::linux_desktop {

// A class of our own for `className`, or nullptr for the toolkit's.
using CustomWidgetFactory = QWidget* (*)(const QString& className, QWidget* parent, const QString& name);

// The widgets the device describes; the caller owns the root. nullptr with
// `error` set when the file is not an interface file or the module cannot be
// loaded (the module is looked for beside the installed program, then in the
// build tree).
QWidget* loadInterfaceWidgets(QIODevice* device, CustomWidgetFactory custom, QString* error);

}  // namespace vantorel::linux_desktop

// The module's one entry point.
extern "C" QWidget* vantorel_load_interface(QIODevice* device, vantorel::linux_desktop::CustomWidgetFactory custom,
                                            QString* error);
