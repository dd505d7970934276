#include "session/linux_session.h"

#include <syslog.h>

#include <cstdio>

#include "session/autostart_login_items.h"
#include "session/settings_file_watch.h"
#include "strings_table.h"

#ifndef VANTOREL_SOURCE_RESOURCE_DIR
#define VANTOREL_SOURCE_RESOURCE_DIR ""
#endif
#ifndef VANTOREL_INSTALLED_RESOURCE_DIR
#define VANTOREL_INSTALLED_RESOURCE_DIR ""
#endif

namespace vantorel::linux_desktop {

std::filesystem::path installedResourceDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "share" / "vantorel";
        if (std::filesystem::exists(installed / "strings", ec)) return installed;
    }
    if (std::filesystem::exists(std::filesystem::path(VANTOREL_INSTALLED_RESOURCE_DIR) / "strings", ec))
        return VANTOREL_INSTALLED_RESOURCE_DIR;
    return VANTOREL_SOURCE_RESOURCE_DIR;
}

LinuxSession::LinuxSession(std::filesystem::path resourceDir, std::filesystem::path defaultsFile, ClockService& clock)
    : resourceDir_(std::move(resourceDir)), defaultsFile_(std::move(defaultsFile)), clock_(clock) {
    openlog("vantorel", LOG_PID, LOG_USER);
}

LinuxSession::~LinuxSession() {
    clock_.cancelTimer(settingsReload_);
    settingsWatch_.reset();
    defaults_.reset();
}

void LinuxSession::log(const std::string& line) {
    syslog(LOG_NOTICE, "%s", line.c_str());
    // Also where a user who started us from a terminal (or a test) will look.
    std::fprintf(stderr, "vantorel: %s\n", line.c_str());
}

std::optional<std::string> LinuxSession::localizedString(const std::string& key,
                                                         const std::optional<std::string>& table) {
    if (table) return std::nullopt;
    if (!stringsLoaded_) {
        stringsLoaded_ = true;
        std::string error;
        if (auto table = StringsTable::loadForLocale(resourceDir_ / "strings", &error))
            strings_ = std::make_unique<StringsTable>(std::move(*table));
        else
            log("cannot read the strings table: " + error);
    }
    return strings_ ? strings_->find(key) : std::nullopt;
}

NSUserDefaults& LinuxSession::standardUserDefaults() {
    if (!defaults_) {
        defaults_ = std::make_unique<NSUserDefaults>(defaultsFile_.empty() ? NSUserDefaults::standardPath()
                                                                           : defaultsFile_);
        // A long history takes tens of milliseconds to encode and write.
        defaults_->setSavesInBackground(true);
        settingsWatch_ = std::make_unique<SettingsFileWatch>(defaults_->path(), [this] { settingsFileChanged(); });
    }
    return *defaults_;
}

void LinuxSession::settingsFileChanged() {
    clock_.cancelTimer(settingsReload_);
    settingsReload_ = 0;
    // Not while the history menu is up: it shows the list as it was.
    if (clock_.runLoopMode() != kCFRunLoopDefaultMode) {
        settingsReload_ = clock_.scheduleTimer(std::chrono::milliseconds(200), [this] {
            settingsReload_ = 0;
            settingsFileChanged();
        });
        return;
    }
    defaults_->reloadIfChangedOutside();
}

std::optional<std::string> LinuxSession::programPath() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.string();
}

std::unique_ptr<LSSharedFileList> LinuxSession::createSessionLoginItems() {
    return openAutostartLoginItems(autostartOptionsFromEnvironment());
}

std::string LinuxSession::displayNameAtPath(const std::string& path) {
    if (programPath() == path) return "Vantorel";
    return displayNameOfProgram(path);
}

std::optional<std::string> LinuxSession::programIcon(const std::string& path) {
    // Only our own icon is known; an installed one goes by its theme name.
    if (programPath() != path) return std::nullopt;
    std::error_code ec;
    const auto installed = std::filesystem::path(path).parent_path().parent_path() / "share" / "icons" /
                           "hicolor" / "scalable" / "apps" / "vantorel.svg";
    if (std::filesystem::exists(installed, ec)) return std::string("vantorel");
    const auto shipped = installedResourceDir() / "vantorel.svg";
    if (std::filesystem::exists(shipped, ec)) return shipped.string();
    return std::nullopt;
}

std::vector<std::string> LinuxSession::settingsPanelFolders() {
    // The desktop's settings panels stand where the program keeps its pointers to them.
    return {(resourceDir_ / "PreferencePanes").string()};
}

}  // namespace vantorel::linux_desktop
