#include "platform/bundle.h"

#include "platform/backend/integration.h"

namespace vantorel {

NSBundle& NSBundle::mainBundle() {
    static NSBundle bundle;
    return bundle;
}

std::optional<std::string> NSBundle::bundlePath() const { return currentPlatform().session().programPath(); }

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::optional<std::string>& table) const {
    if (auto text = currentPlatform().session().localizedString(key, table)) return *text;
    return value.empty() ? key : value;
}

}  // namespace vantorel
