// Watching the settings file for edits made by other programs. GIO's monitor
// of a file watches its folder, so a file that an editor replaces (written
// beside it, renamed over it) is seen as well as one written in place; a
// link's target is watched too. A burst of changes is told once, after it
// settles, so that a file being written is not read half way.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "glib_ptr.h"

namespace vantorel::linux_desktop {

class SettingsFileWatch {
public:
    static constexpr guint kSettleMs = 150;

    // `changed` runs on the main loop once the file has stopped changing.
    SettingsFileWatch(const std::filesystem::path& file, std::function<void()> changed);
    ~SettingsFileWatch();
    SettingsFileWatch(const SettingsFileWatch&) = delete;
    SettingsFileWatch& operator=(const SettingsFileWatch&) = delete;

    bool watching() const { return !monitors_.empty(); }

private:
    static void onEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
    static gboolean onSettled(gpointer self);

    std::function<void()> changed_;
    std::vector<GObjectPtr<GFileMonitor>> monitors_;
    guint settle_ = 0;
};

}  // namespace vantorel::linux_desktop
