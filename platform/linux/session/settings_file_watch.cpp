/*
 * Turns GIO's change events for a file, and for a link's target, into one delayed callback. Each
 * event that counts restarts a single timer shared by the monitors, and the callback runs when it
 * expires.
 */
#include "session/settings_file_watch.h"

#include <system_error>

namespace vantorel::linux_desktop {

SettingsFileWatch::SettingsFileWatch(const std::filesystem::path& file, std::function<void()> changed)
    : changed_(std::move(changed)) {
    std::vector<std::filesystem::path> watched{file};
    std::error_code ec;
    if (std::filesystem::is_symlink(file, ec)) {
        const auto target = std::filesystem::canonical(file, ec);
        if (!ec && target != file) watched.push_back(target);
    }
    for (const auto& path : watched) {
        const GObjectPtr<GFile> gfile(g_file_new_for_path(path.c_str()));
        GError* error = nullptr;
        GObjectPtr<GFileMonitor> monitor(g_file_monitor_file(gfile.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
        if (error) g_error_free(error);
        // A path that cannot be monitored is skipped; watching() is false only when none could be.
        if (!monitor) continue;
        g_signal_connect(monitor.get(), "changed", G_CALLBACK(onEvent), this);
        monitors_.push_back(std::move(monitor));
    }
}

SettingsFileWatch::~SettingsFileWatch() {
    // The timer and the signal handlers hold a bare pointer to this object, so both must go before
    // it does.
    if (settle_) g_source_remove(settle_);
    for (const auto& monitor : monitors_) {
        g_signal_handlers_disconnect_by_data(monitor.get(), this);
        g_file_monitor_cancel(monitor.get());
    }
}

void SettingsFileWatch::onEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    // Attributes alone (a chmod, an access time) change no setting.
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    auto* watch = static_cast<SettingsFileWatch*>(self);
    // Events at 0, 100 and 200 ms give one call at about 350 ms.
    if (watch->settle_) g_source_remove(watch->settle_);
    watch->settle_ = g_timeout_add(kSettleMs, onSettled, watch);
}

gboolean SettingsFileWatch::onSettled(gpointer self) {
    auto* watch = static_cast<SettingsFileWatch*>(self);
    // Cleared first, since this source ends on return and its id must not be removed again later.
    watch->settle_ = 0;
    watch->changed_();
    return G_SOURCE_REMOVE;
}

}  // namespace vantorel::linux_desktop
