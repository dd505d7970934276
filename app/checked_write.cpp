#include "app/checked_write.h"

#include "platform/utf16.h"

namespace vantorel {

bool typableText(const std::string& text) {
    for (const char16_t c : toUTF16(text))
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    return true;
}

CheckedWrite::CheckedWrite(std::string entry, std::unique_ptr<WriteBackField> field)
    : entry_(std::move(entry)), field_(std::move(field)) {
    start();
}

CheckedWrite::~CheckedWrite() {
    if (cancelPoll_) cancelPoll_();
}

void CheckedWrite::start() {
    const std::optional<std::string> value = field_->readValue();
    if (!value) return finish(WriteBackOutcome::unchecked);
    // The write's own result code is not trusted: some applications answer
    // success and keep their old text.
    if (*value == entry_) return finish(WriteBackOutcome::written);
    if (!typableText(entry_)) return fail("it holds characters that cannot be typed");
    typeOnceFocused();
}

void CheckedWrite::typeOnceFocused() {
    cancelPoll_ = nullptr;
    if (!field_->hasKeyboardFocus()) {
        // The keyboard goes back to the application when the menu closes;
        // on a busy desktop that is not always done by now.
        if (focusWaited_ >= kFocusWait) return fail("the field is gone or no longer has the keyboard focus");
        focusWaited_ += kPollInterval;
        cancelPoll_ = field_->after(kPollInterval, [this] { typeOnceFocused(); });
        return;
    }
    if (!field_->selectAllAndType(entry_)) return fail("no synthetic keyboard input on this display");
    const auto perCharacter = kTypingWaitPerCharacter * utf16Length(entry_);
    waitLimit_ = kTypingWait + std::chrono::duration_cast<std::chrono::milliseconds>(perCharacter);
    cancelPoll_ = field_->after(kPollInterval, [this] { poll(); });
}

void CheckedWrite::poll() {
    cancelPoll_ = nullptr;
    waited_ += kPollInterval;
    const std::optional<std::string> value = field_->readValue();
    if (value && *value == entry_) return finish(WriteBackOutcome::typed);
    if (waited_ >= waitLimit_) return fail("the field did not take the typed entry");
    cancelPoll_ = field_->after(kPollInterval, [this] { poll(); });
}

void CheckedWrite::fail(const std::string& reason) {
    field_->reportNotWritten("the chosen history entry (" + std::to_string(utf16Length(entry_)) +
                             " characters) is not in the search field: " + reason);
    finish(WriteBackOutcome::notWritten);
}

void CheckedWrite::finish(WriteBackOutcome outcome) {
    outcome_ = outcome;
    // Nothing more to ask of the field: its handle goes now.
    field_.reset();
}

}  // namespace vantorel
