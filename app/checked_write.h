// Writing the chosen entry back into the search field, and making sure it
// arrived. An application may refuse the accessibility write, ignore it, or
// report it done and change nothing (a web page that draws its field anew);
// so the field is read back. Where it does not hold the entry, the entry is
// typed as the user would type it, select-all first, but only into the
// field the menu was opened for, and only while that field still exists and
// has its application's keyboard focus: keys go wherever the focus is. If
// the typed entry does not arrive either, the user hears a beep and the log
// gets one line (without the entry: the history is private).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// What the check needs of the field and the desktop. The owner of the
// checked write keeps it alive as long as the write.
class WriteBackField {
public:
    virtual ~WriteBackField() = default;
    // The field's text now; nothing when it cannot be read.
    virtual std::optional<std::string> readValue() = 0;
    // The field still exists and has its application's keyboard focus.
    virtual bool hasKeyboardFocus() = 0;
    // Selects the field's whole text and types `text` over it with synthetic
    // keys; false when nothing could be typed.
    virtual bool selectAllAndType(const std::string& text) = 0;
    // Runs `action` once after `delay`; the returned cancel undoes that if
    // called before.
    virtual std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    // The beep and the log line that tell the user the entry is not there.
    virtual void reportNotWritten(const std::string& logLine) = 0;
};

enum class WriteBackOutcome {
    pending,     // typed; waiting for the field to show it
    written,     // the accessibility write took
    typed,       // the typed entry arrived
    unchecked,   // the field's text cannot be read, so nothing can be told
    notWritten,  // reported: beep and log line
};

class CheckedWrite {
public:
    // How often and how long the field is read after typing. Keys reach the
    // application through the display server, so the text arrives a little
    // later; longer entries take longer to type.
    static constexpr std::chrono::milliseconds kPollInterval{20};
    static constexpr std::chrono::milliseconds kTypingWait{400};
    static constexpr std::chrono::microseconds kTypingWaitPerCharacter{2000};
    // How long the field may take to get the keyboard back before typing.
    static constexpr std::chrono::milliseconds kFocusWait{1000};

    // Call right after the accessibility write; checks it at once.
    CheckedWrite(std::string entry, std::unique_ptr<WriteBackField> field);
    ~CheckedWrite();
    CheckedWrite(const CheckedWrite&) = delete;
    CheckedWrite& operator=(const CheckedWrite&) = delete;

    WriteBackOutcome outcome() const { return outcome_; }

private:
    void start();
    void typeOnceFocused();
    void poll();
    void fail(const std::string& reason);
    void finish(WriteBackOutcome outcome);

    std::string entry_;
    std::unique_ptr<WriteBackField> field_;
    WriteBackOutcome outcome_ = WriteBackOutcome::pending;
    std::chrono::milliseconds focusWaited_{0};
    std::chrono::milliseconds waited_{0};
    std::chrono::milliseconds waitLimit_{0};
    std::function<void()> cancelPoll_;
};

// Whether `text` can be typed without side effects: control characters
// (new line, tab) would commit the search or move the focus.
bool typableText(const std::string& text);

}  // namespace vantorel
