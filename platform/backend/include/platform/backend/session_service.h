// The session service a backend provides: what a program keeps and finds
// in the user's session: where its settings file lives and the edits other
// programs make to it, localized strings, the system log, the entries the
// session starts at login, where the program lives, and where the desktop's
// accessibility settings are reached from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// One program the session starts when the user logs in.
struct AutostartEntry {
    uint64_t id = 0;  // identity within the handle that listed it
    std::string name;
};

// A handle on the session's autostart entries, read afresh on every listing.
class AutostartEntries {
public:
    virtual ~AutostartEntries() = default;
    // In the session's order.
    virtual std::vector<AutostartEntry> list() = 0;
    // The program `entry` starts, as an absolute path; nothing when it names
    // none that can be found without asking the user or mounting a volume.
    virtual std::optional<std::string> programOf(const AutostartEntry& entry) = 0;
    // A new entry that starts the program at `path`, first where the session
    // keeps an order; `icon` is a theme name or an image file.
    virtual void addFirst(const std::string& name, const std::optional<std::string>& icon,
                          const std::string& path) = 0;
    virtual void remove(const AutostartEntry& entry) = 0;
};

// How the program's settings file is kept on this desktop.
struct SettingsFile {
    // Nothing: the program's standard place.
    std::optional<std::filesystem::path> path;
    // Saves are encoded and written on a thread of their own.
    bool savesInBackground = false;
};

class SessionService {
public:
    virtual ~SessionService() = default;
    virtual void log(const std::string& line) = 0;
    // Nothing when the table lacks the key.
    virtual std::optional<std::string> localizedString(const std::string& key,
                                                       const std::optional<std::string>& table) = 0;
    virtual SettingsFile settingsFile() = 0;
    // Calls `changed` on the main loop once edits of `file` by another
    // program have settled, until the answer is let go; nothing when this
    // desktop does not watch files.
    virtual std::shared_ptr<void> watchFile(const std::filesystem::path& file, std::function<void()> changed) = 0;
    // What the caller keeps for as long as this service lives (the settings
    // store it made): let go first when the service ends, while the other
    // services are still up.
    virtual std::shared_ptr<void>& keptForSession() = 0;
    // The running program's executable; nothing when it cannot be told.
    virtual std::optional<std::string> programPath() = 0;
    virtual std::unique_ptr<AutostartEntries> openAutostartEntries() = 0;
    virtual std::string displayNameAtPath(const std::string& path) = 0;
    // The icon the session shows for the program at `path`: a theme name or
    // an image file; nothing when it has none.
    virtual std::optional<std::string> programIcon(const std::string& path) = 0;
    // The folders the program is given as holding the desktop's settings: an
    // accessibility entry in one stands for the desktop's accessibility
    // settings (WorkspaceService::openAccessibilitySettings opens them).
    virtual std::vector<std::string> accessibilitySettingsFolders() = 0;
};

}  // namespace vantorel
