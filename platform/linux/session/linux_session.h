// The session service after the freedesktop conventions: the settings
// file (watched for edits made outside), the strings tables, the system
// log, the autostart entries, where the program lives.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/program_identity.h"
#include "platform/backend/session_service.h"

namespace vantorel {
class StringsTable;
}

namespace vantorel::linux_desktop {

// The data folder (share/<name>) next to an installed program named `name`,
// else the installed one, else the source tree's resources.
std::filesystem::path installedResourceDir(const std::string& name);

class LinuxSession : public SessionService {
public:
    // `resourceDir` holds the strings tables (<dir>/strings/<lang>.plist);
    // `defaultsFile` is the settings file, the program's standard one when
    // empty. `program` names the log's lines, its entries and its icon.
    LinuxSession(ProgramIdentity program, std::filesystem::path resourceDir, std::filesystem::path defaultsFile);
    ~LinuxSession() override;

    void log(const std::string& line) override;
    std::optional<std::string> localizedString(const std::string& key,
                                               const std::optional<std::string>& table) override;
    SettingsFile settingsFile() override;
    std::shared_ptr<void> watchFile(const std::filesystem::path& file, std::function<void()> changed) override;
    std::shared_ptr<void>& keptForSession() override { return keptForSession_; }
    std::optional<std::string> programPath() override;
    std::unique_ptr<AutostartEntries> openAutostartEntries() override;
    std::string displayNameAtPath(const std::string& path) override;
    std::optional<std::string> programIcon(const std::string& path) override;
    std::vector<std::string> accessibilitySettingsFolders() override;

private:
    ProgramIdentity program_;
    std::filesystem::path resourceDir_;
    std::filesystem::path defaultsFile_;
    std::shared_ptr<void> keptForSession_;
    bool stringsLoaded_ = false;
    std::unique_ptr<StringsTable> strings_;
};

}  // namespace vantorel::linux_desktop
