// The session service after the freedesktop conventions: the settings
// file (watched for edits made outside), the strings tables, the system
// log, login items as autostart entries, where the program lives.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/clock_service.h"
#include "platform/backend/session_service.h"

namespace vantorel {
class StringsTable;
}

namespace vantorel::linux_desktop {

class SettingsFileWatch;

// The resource folder next to an installed program, else the source tree's.
std::filesystem::path installedResourceDir();

class LinuxSession : public SessionService {
public:
    // `resourceDir` holds the strings tables (<dir>/strings/<lang>.plist);
    // `defaultsFile` is the settings file, the standard one when empty. An
    // edit made outside is read on `clock`'s loop, not while a menu is up.
    LinuxSession(std::filesystem::path resourceDir, std::filesystem::path defaultsFile, ClockService& clock);
    ~LinuxSession() override;

    void log(const std::string& line) override;
    std::optional<std::string> localizedString(const std::string& key,
                                               const std::optional<std::string>& table) override;
    NSUserDefaults& standardUserDefaults() override;
    std::optional<std::string> programPath() override;
    std::unique_ptr<LSSharedFileList> createSessionLoginItems() override;
    std::string displayNameAtPath(const std::string& path) override;
    std::optional<std::string> programIcon(const std::string& path) override;
    std::vector<std::string> settingsPanelFolders() override;

private:
    void settingsFileChanged();

    std::filesystem::path resourceDir_;
    std::filesystem::path defaultsFile_;
    ClockService& clock_;
    std::unique_ptr<NSUserDefaults> defaults_;
    // Edits of the settings file made by other programs, read at once.
    std::unique_ptr<SettingsFileWatch> settingsWatch_;
    TimerId settingsReload_ = 0;
    bool stringsLoaded_ = false;
    std::unique_ptr<StringsTable> strings_;
};

}  // namespace vantorel::linux_desktop
