// The session service a backend provides: what the program keeps and finds
// in the user's session: its settings store, localized strings, the system
// log, the login items, where it lives, and the folder of settings panels.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/login_items.h"
#include "platform/user_defaults.h"

namespace vantorel {

class SessionService {
public:
    virtual ~SessionService() = default;
    virtual void log(const std::string& line) = 0;
    // Nothing when the table lacks the key.
    virtual std::optional<std::string> localizedString(const std::string& key,
                                                       const std::optional<std::string>& table) = 0;
    virtual NSUserDefaults& standardUserDefaults() = 0;
    // The running program's executable; nothing when it cannot be told.
    virtual std::optional<std::string> programPath() = 0;
    virtual std::unique_ptr<LSSharedFileList> createSessionLoginItems() = 0;
    virtual std::string displayNameAtPath(const std::string& path) = 0;
    // The icon the session shows for the program at `path`: a theme name or
    // an image file; nothing when it has none.
    virtual std::optional<std::string> programIcon(const std::string& path) = 0;
    // The folders of the system's settings panels.
    virtual std::vector<std::string> settingsPanelFolders() = 0;
};

}  // namespace vantorel
