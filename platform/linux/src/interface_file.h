// The interface file: a Qt Designer file loaded at run time. It holds the
// settings window (outlet "window"), its label ("axapiMessageTextField"),
// buttons that name a delegate action (property "action"), and controls that
// edit one setting each (property "defaultsKey"; "sendsAction" names the
// action sent after an edit).
#pragma once

#include <QLabel>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"

namespace vantorel::linux_desktop {

struct SettingBinding {
    QWidget* control;
    std::string key;
    enum class Kind { text, integer, boolean } kind;
    std::string sendsAction;  // empty: none
};

struct ActionButton {
    QWidget* button;
    std::string action;
};

struct InterfaceFile {
    std::unique_ptr<QWidget> window;
    QLabel* axapiMessageTextField = nullptr;
    std::vector<SettingBinding> bindings;
    std::vector<ActionButton> actions;
};

// Nothing, with what is wrong in *error, when the file cannot be read, lacks
// an outlet, or binds a setting to a control that cannot edit it.
std::optional<InterfaceFile> loadInterfaceFile(const std::filesystem::path& file, std::string* error);

// Shows each setting's stored value in its control, as a change made to the
// settings elsewhere (by the program itself) must show.
void showSettings(InterfaceFile& file, NSUserDefaults& defaults);

// Shows each setting in its control and stores every edit, written through;
// `send` receives the actions of buttons and of edited controls.
void connectInterfaceFile(InterfaceFile& file, NSUserDefaults& defaults,
                          std::function<void(const std::string& action)> send);

}  // namespace vantorel::linux_desktop
