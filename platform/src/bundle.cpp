#include "platform/bundle.h"

#include "platform/backend.h"

namespace vantorel {

NSBundle& NSBundle::mainBundle() {
    static NSBundle bundle;
    return bundle;
}

std::optional<std::string> NSBundle::bundlePath() const { return currentPlatform().bundlePath(); }

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::optional<std::string>& table) const {
    if (auto text = currentPlatform().localizedString(key, table)) return *text;
    return value.empty() ? key : value;
}

}  // namespace vantorel
