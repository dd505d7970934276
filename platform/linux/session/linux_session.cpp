#include "session/linux_session.h"

#include <syslog.h>

#include <cstdio>

#include "session/autostart_entries.h"
#include "session/settings_file_watch.h"
#include "strings_table.h"

#ifndef VANTOREL_SOURCE_RESOURCE_DIR
#define VANTOREL_SOURCE_RESOURCE_DIR ""
#endif
#ifndef VANTOREL_INSTALLED_RESOURCE_DIR
#define VANTOREL_INSTALLED_RESOURCE_DIR ""
#endif

namespace vantorel::linux_desktop {

std::filesystem::path installedResourceDir(const std::string& name) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "share" / name;
        if (std::filesystem::exists(installed / "strings", ec)) return installed;
    }
    if (std::filesystem::exists(std::filesystem::path(VANTOREL_INSTALLED_RESOURCE_DIR) / "strings", ec))
        return VANTOREL_INSTALLED_RESOURCE_DIR;
    return VANTOREL_SOURCE_RESOURCE_DIR;
}

LinuxSession::LinuxSession(ProgramIdentity program, std::filesystem::path resourceDir,
                           std::filesystem::path defaultsFile)
    : program_(std::move(program)), resourceDir_(std::move(resourceDir)), defaultsFile_(std::move(defaultsFile)) {
    // syslog keeps the pointer: the ident lives as long as the session.
    openlog(program_.name.c_str(), LOG_PID, LOG_USER);
}

LinuxSession::~LinuxSession() {
    // The settings store goes while the log and the loop still take it.
    keptForSession_.reset();
    closelog();
}

void LinuxSession::log(const std::string& line) {
    syslog(LOG_NOTICE, "%s", line.c_str());
    // Also where a user who started us from a terminal (or a test) will look.
    std::fprintf(stderr, "%s: %s\n", program_.name.c_str(), line.c_str());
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

SettingsFile LinuxSession::settingsFile() {
    // A long history takes tens of milliseconds to encode and write.
    SettingsFile file{std::nullopt, true};
    if (!defaultsFile_.empty()) file.path = defaultsFile_;
    return file;
}

std::shared_ptr<void> LinuxSession::watchFile(const std::filesystem::path& file, std::function<void()> changed) {
    return std::make_shared<SettingsFileWatch>(file, std::move(changed));
}

std::optional<std::string> LinuxSession::programPath() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.string();
}

std::unique_ptr<AutostartEntries> LinuxSession::openAutostartEntries() {
    return linux_desktop::openAutostartEntries(autostartOptionsFromEnvironment(program_));
}

std::string LinuxSession::displayNameAtPath(const std::string& path) {
    if (programPath() == path) return program_.displayName;
    return displayNameOfProgram(path);
}

std::optional<std::string> LinuxSession::programIcon(const std::string& path) {
    // Only our own icon is known; an installed one goes by its theme name.
    if (programPath() != path) return std::nullopt;
    std::error_code ec;
    const std::string file = program_.name + ".svg";
    const auto installed = std::filesystem::path(path).parent_path().parent_path() / "share" / "icons" /
                           "hicolor" / "scalable" / "apps" / file;
    if (std::filesystem::exists(installed, ec)) return program_.name;
    const auto shipped = installedResourceDir(program_.name) / file;
    if (std::filesystem::exists(shipped, ec)) return shipped.string();
    return std::nullopt;
}

std::vector<std::string> LinuxSession::accessibilitySettingsFolders() {
    // No such folder exists: the entry in it is only a name the workspace
    // knows to open the desktop's accessibility settings for.
    return {(resourceDir_ / "PreferencePanes").string()};
}

}  // namespace vantorel::linux_desktop
