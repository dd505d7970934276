// The search field of a served application in the desktop tests: found,
// read, and a search committed in it until the program has recorded it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/accessibility.h"
#include "ui_element/attributes.h"

namespace vantorel::testing {

// The search field of the first window of `pid` that shows one, if any yet.
inline std::optional<AXUIElement> firstSearchFieldOf(pid_t pid) {
    auto fields = searchFieldsOf(pid);
    if (fields.empty()) return std::nullopt;
    return fields.front();
}

// Its text; "<unreadable>" when there is no field or no text to read.
inline std::string searchFieldTextOf(pid_t pid) {
    const auto field = firstSearchFieldOf(pid);
    const auto v = field ? copyValueOfExistingAttribute(kAXValueAttribute, *field) : std::nullopt;
    return v && v->is<std::string>() ? *v->get<std::string>() : "<unreadable>";
}

// Selects the text of the field that has the keyboard, types `text` and
// presses Return, again until `stored()` begins with it (the program may not
// have attached yet); false after 20 s.
inline bool commitUntilRecorded(const std::string& text, const std::function<std::vector<std::string>()>& stored) {
    return waitUntil(
        [&] {
            pressKey("ctrl+a");
            typeText(text);
            pressKey("Return");
            return waitUntil(
                [&] {
                    const auto history = stored();
                    return !history.empty() && history.front() == text;
                },
                std::chrono::seconds(2));
        },
        std::chrono::seconds(20));
}

}  // namespace vantorel::testing
