// The interface file: a Qt Designer file loaded at run time. It holds the
// settings window (outlet "window"), its label ("axapiMessageTextField"),
// buttons that name an action (property "action"; "terminate:" is the
// application's Quit, the others the delegate's), and controls that edit
// one setting each (property "defaultsKey"; "sendsAction" names the action
// sent after an edit). A text control marked "pattern" holds an ICU regular
// expression: it is stored only once it compiles, and a label whose
// "problemOf" names the same setting says why when it does not. A label
// named "noticeTextField", if there is one, tells what an action could not do.
// The served applications, where the file has them: a list
// ("servedApplicationsList"), an editable combo box to add one from
// ("servedApplicationField") and a label ("servedApplicationsMessage"); a
// status line ("servedStatusTextField"), and the running applications one
// click serves ("runningApplicationsList", clicked or activated it sends the
// action its "sendsAction" names; Return in the field to add from clicks the
// button of the action its "returnSends" names), inside
// "runningApplicationsBox", which is hidden while the list is empty. The search fields added by hand: a list
// ("addedSearchFieldsList"), the wait for the field ("addFieldWaitTextField",
// inside "addFieldWaitBox" with its Cancel button, hidden while it says
// nothing; Escape in the window sends the action its "escapeSends" names) and a
// label for what came of it ("addedSearchFieldsMessage"). What the desktop
// needs of the user first ("desktopSetupTextField", hidden while it says
// nothing). A text control
// marked "words" edits a list of words, shown and typed separated by commas.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/program_start.h"

namespace vantorel::linux_desktop {

struct SettingBinding {
    QWidget* control;
    std::string key;
    enum class Kind { text, integer, boolean, words } kind;
    std::string sendsAction;  // empty: none
    bool pattern = false;
    QLabel* problem = nullptr;  // where a pattern's problem is told; may be none
};

struct ActionButton {
    QWidget* button;
    std::string action;
};

struct InterfaceFile {
    std::unique_ptr<QWidget> window;
    QLabel* axapiMessageTextField = nullptr;
    QLabel* noticeTextField = nullptr;  // may be none
    // Each may be none.
    QListWidget* servedApplicationsList = nullptr;
    QComboBox* servedApplicationField = nullptr;
    QLabel* servedApplicationsMessage = nullptr;
    QLabel* servedStatusTextField = nullptr;
    QListWidget* runningApplicationsList = nullptr;
    QWidget* runningApplicationsBox = nullptr;  // the list itself when the file has no box
    QListWidget* addedSearchFieldsList = nullptr;
    QLabel* addFieldWaitTextField = nullptr;
    QWidget* addFieldWaitBox = nullptr;  // the label itself when the file has no box
    QLabel* addedSearchFieldsMessage = nullptr;
    // What the desktop needs of the user first; hidden while empty.
    QLabel* desktopSetupTextField = nullptr;
    std::vector<SettingBinding> bindings;
    std::vector<ActionButton> actions;
    std::shared_ptr<void> settingsObserver;  // while connected: settings changed elsewhere show at once
};

// Nothing, with what is wrong in *error, when the file cannot be read, lacks
// an outlet, or binds a setting to a control that cannot edit it.
std::optional<InterfaceFile> loadInterfaceFile(const std::filesystem::path& file, std::string* error);

// Shows each setting's stored value in its control, as a change made to the
// settings elsewhere (by the program itself) must show.
void showSettings(InterfaceFile& file, SettingsValues& settings);

// Shows each setting in its control and stores every edit, written through;
// `send` receives the actions of buttons and of edited controls. A setting
// stored elsewhere while the window lives (the tray's Pause Recording) shows
// in its control at once.
void connectInterfaceFile(InterfaceFile& file, SettingsValues& settings,
                          std::function<void(const std::string& action)> send);

// Shows `text` in the window's notice label (hidden again when empty).
void showNotice(InterfaceFile& file, const std::string& text);

// Why `pattern` does not compile as an ICU regular expression, in a few of
// ICU's words; nothing when it compiles. The empty pattern does not.
std::optional<std::string> patternProblem(const std::string& pattern);

// A stored whole number as the window shows it when its control's range
// cannot hold it ("no limit" for a negative limit); nothing when it can.
std::optional<std::string> limitInWords(int64_t value, int minimum, int maximum);

// A setting the file edits with a whole-number control: its key, the
// control's accessible name and the range it offers.
struct IntegerSetting {
    std::string key;
    std::string name;
    int minimum = 0;
    int maximum = 0;
};

// Every whole-number setting of the file, read without building the window.
std::vector<IntegerSetting> integerSettings(const std::filesystem::path& file);

// The range the file's control for `key` offers, read from the file without
// building the window; nothing when no whole-number control edits `key`.
std::optional<std::pair<int, int>> integerSettingRange(const std::filesystem::path& file, const std::string& key);

}  // namespace vantorel::linux_desktop
