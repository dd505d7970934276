// The program's own resources.
#pragma once

#include <optional>
#include <string>

namespace vantorel {

class NSBundle {
public:
    static NSBundle& mainBundle();
    // Where the running program lives; nothing when it cannot be told.
    std::optional<std::string> bundlePath() const;
    // The text under `key` in the strings table `table` (none: the default
    // table) of the current localization; `value` when the key is missing and
    // `value` is not empty; else the key itself.
    std::string localizedStringForKey(const std::string& key, const std::string& value,
                                      const std::optional<std::string>& table = std::nullopt) const;
};

}  // namespace vantorel
