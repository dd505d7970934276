/*
 * Supplies the program's fixed identity strings, and answers for its path and its localized texts
 * from the session service of the installed backend.
 */
#include "platform/bundle.h"

#include "platform/backend/integration.h"
#include "platform/backend/program_identity.h"

namespace vantorel {

// Stored files, peers and users rely on each of these as it is.
ProgramIdentity bundleProgramIdentity() {
    return ProgramIdentity{"Vantorel", "vantorel", "Search history for the served application's search field",
                           "VANTOREL_INSTANCE_LOCK_FD", "VANTOREL_RESTARTED_SETTINGS_SHOWN"};
}

NSBundle& NSBundle::mainBundle() {
    static NSBundle bundle;
    return bundle;
}

std::optional<std::string> NSBundle::bundlePath() const { return currentPlatform().session().programPath(); }

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::optional<std::string>& table) const {
    // A translation that is found wins, even an empty one. Otherwise the key "Quit" with an empty
    // value gives "Quit", and with a value gives that value.
    if (auto text = currentPlatform().session().localizedString(key, table)) return *text;
    return value.empty() ? key : value;
}

}  // namespace vantorel
