// Windows of the program's own, and the screens they lie on. Frames are in
// the window system's points with the origin at the bottom left of the main
// screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/value.h"

namespace vantorel {

inline constexpr uint32_t NSBorderlessWindowMask = 0;
inline constexpr int NSBackingStoreBuffered = 2;

// A window of ours; destroying the object destroys the window.
class NSWindow {
public:
    virtual ~NSWindow() = default;
    virtual Rect frame() const = 0;
    virtual int64_t windowNumber() const = 0;
    // Shows the window in front of the program's other windows.
    virtual void orderFront() = 0;
    virtual bool isVisible() const = 0;

    static std::unique_ptr<NSWindow> initWithContentRect(const Rect& contentRect, uint32_t styleMask, int backing,
                                                         bool defer);
};

enum class NSColor { black, red, gray };

// A text label in a window of ours.
class NSTextField {
public:
    virtual ~NSTextField() = default;
    virtual void setStringValue(const std::string& text) = 0;
    virtual std::string stringValue() const = 0;
    virtual void setTextColor(NSColor color) = 0;
    virtual NSColor textColor() const = 0;
};

// A list of text rows in a window of ours; the user selects one at most.
class NSTableView {
public:
    virtual ~NSTableView() = default;
    virtual void setRows(const std::vector<std::string>& rows) = 0;
    virtual std::vector<std::string> rows() const = 0;
    // A second, smaller line under each row (empty: none); as many as rows.
    virtual void setRowDetails(const std::vector<std::string>& details) = 0;
    virtual std::vector<std::string> rowDetails() const = 0;
    // -1 when no row is selected.
    virtual int64_t selectedRow() const = 0;
};

// A text field with a list of values beside it: picking one puts it in the
// field, and the user may type another.
class NSComboBox {
public:
    virtual ~NSComboBox() = default;
    virtual void setStringValue(const std::string& text) = 0;
    virtual std::string stringValue() const = 0;
    // Keeps what the field holds.
    virtual void setItems(const std::vector<std::string>& items) = 0;
    virtual std::vector<std::string> items() const = 0;
};

// What the desktop needs of the user before menus can go under the fields
// they serve (a new login, say), in a sentence; empty when nothing.
std::string desktopSetupNotice();

struct NSScreen {
    Rect frame;
    // How many pixels of the screen one point takes.
    double backingScaleFactor = 1.0;
    static NSScreen mainScreen();
    // Every screen, the main one first.
    static std::vector<NSScreen> screens();
};

}  // namespace vantorel
