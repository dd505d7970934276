// A question put to the user in a small window of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

using NSModalResponse = int64_t;
// The first button added answers this, the second one more, and so on.
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
// The window closed without a button.
inline constexpr NSModalResponse NSModalResponseCancel = 0;

class NSAlert {
public:
    std::string messageText;
    std::string informativeText;
    // The first button is the default one (Return presses it).
    void addButtonWithTitle(std::string title) { buttons_.push_back(std::move(title)); }
    const std::vector<std::string>& buttons() const { return buttons_; }
    // Returns once the user has answered.
    NSModalResponse runModal();

private:
    std::vector<std::string> buttons_;
};

}  // namespace vantorel
