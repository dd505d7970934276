// A program's start on a desktop: who it is, what the backend calls of it
// while it runs, and the controls of its settings window and its settings
// as the backend shows and edits them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/program_identity.h"
#include "platform/geometry.h"

namespace vantorel {

// How a text stands out.
enum class TextTone { plain, warning, muted };

// A line of text in the settings window.
class TextControl {
public:
    virtual ~TextControl() = default;
    virtual void setText(const std::string& text) = 0;
    // What it shows; empty before the window is built.
    virtual std::string text() const = 0;
    virtual void setTone(TextTone tone) = 0;
};

// A list of rows, each with lines of detail under it, one of which the user
// may select.
class ListControl {
public:
    virtual ~ListControl() = default;
    virtual void setRows(const std::vector<std::string>& rows, const std::vector<std::string>& details) = 0;
    // -1 when none is.
    virtual int64_t selectedRow() const = 0;
};

// A field the user types in or picks one of the items offered for.
class ChoiceControl {
public:
    virtual ~ChoiceControl() = default;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
    virtual void setItems(const std::vector<std::string>& items) = 0;
};

class SettingsWindowControl {
public:
    virtual ~SettingsWindowControl() = default;
    // In screen coordinates from the top left; empty before it is built.
    virtual Rect frame() const = 0;
    // The window system's number for it; 0 before it is built.
    virtual int64_t windowId() const = 0;
    virtual void bringForward() = 0;
    virtual bool isVisible() const = 0;
};

// The settings window's controls the program fills in.
struct SettingsControls {
    SettingsWindowControl* window = nullptr;
    TextControl* accessMessage = nullptr;
    ListControl* servedApplications = nullptr;
    ChoiceControl* servedApplicationField = nullptr;
    TextControl* servedApplicationsMessage = nullptr;
    TextControl* servedStatus = nullptr;
    ListControl* runningApplications = nullptr;
    ListControl* addedSearchFields = nullptr;
    TextControl* addFieldWait = nullptr;
    TextControl* addedSearchFieldsMessage = nullptr;
    // What the desktop still needs before everything works (a new login).
    TextControl* desktopSetup = nullptr;
};

// The program's settings as its settings window shows and edits them: texts,
// whole numbers, switches and lists of words, by key, each read as the
// program reads it (a stored value, else its default).
class SettingsValues {
public:
    virtual ~SettingsValues() = default;
    // Nothing when the key holds no text (a number reads as its digits).
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual int64_t number(const std::string& key) const = 0;
    virtual bool isOn(const std::string& key) const = 0;
    // A list of texts only; nothing for anything else.
    virtual std::optional<std::vector<std::string>> words(const std::string& key) const = 0;
    // Each stored at once and written through.
    virtual void setText(const std::string& key, const std::string& value) = 0;
    virtual void setNumber(const std::string& key, int64_t value) = 0;
    virtual void setOn(const std::string& key, bool value) = 0;
    virtual void setWords(const std::string& key, const std::vector<std::string>& value) = 0;
    // Calls `changed` with the key after each change of a stored value, until
    // the answer is let go.
    virtual std::shared_ptr<void> observe(std::function<void(const std::string& key)> changed) = 0;
    // Writes what is not on disk yet and waits for it.
    virtual void save() = 0;
};

// What the backend calls of the program, in this order: made, its settings
// asked for, connected, launched; then reopened or told of actions while
// it runs; terminating once when it ends, and released last.
class ProgramCallbacks {
public:
    virtual ~ProgramCallbacks() = default;
    // The desktop is up: the program makes its own objects.
    virtual void made() = 0;
    virtual SettingsValues& settings() = 0;
    // The settings window's controls, living until the program has ended.
    virtual void connect(const SettingsControls& controls) = 0;
    virtual void launched() = 0;
    // Started again while it runs.
    virtual void reopened(bool hasVisibleWindows) = 0;
    // An action of a control of the settings window.
    virtual void perform(const std::string& action) = 0;
    virtual void terminating() = 0;
    // The program lets go of its objects: after the controls are gone,
    // while the desktop is still up.
    virtual void released() = 0;
};

struct ProgramStart {
    int argc = 0;
    char** argv = nullptr;
    ProgramIdentity identity;
    ProgramCallbacks* program = nullptr;
};

// Runs the program on the desktop the executable is built with; its exit
// status. When it runs already for this user, hands it a reopen request and
// returns 0.
int runProgram(const ProgramStart& start);

}  // namespace vantorel
