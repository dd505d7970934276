// The application delegate: owns the history list, the history menu and,
// while the menu is up, its anchor window. One instance lives as long as the
// program; it is the context of every accessibility notification.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/history_list.h"
#include "app/search_field_delegate.h"
#include "platform/menu.h"
#include "platform/run_loop.h"
#include "platform/window.h"
#include "platform/workspace.h"

namespace vantorel {

inline constexpr const char* kShowMenuTextKey = "showMenuText";
inline constexpr const char* kMaxHistoryNumKey = "maxHistoryNum";
inline constexpr const char* kLaunchAutomaticallyOnLoginKey = "LaunchAutomaticallyOnLogin";
inline constexpr const char* kHideDockIconKey = "HideDockIcon";
inline constexpr const char* kShowSettingsOnLaunchKey = "ShowSettingsOnLaunch";

class VantorelAppDelegate : public SearchFieldDelegate, public NSMenuDelegate, public NSMenuItemTarget {
public:
    // Recordings reach the disk at most this long after they were made, so
    // that a crash loses at most the last moment of history.
    static constexpr std::chrono::milliseconds kHistoryWriteDelay{1000};

    VantorelAppDelegate() = default;
    ~VantorelAppDelegate();
    VantorelAppDelegate(const VantorelAppDelegate&) = delete;
    VantorelAppDelegate& operator=(const VantorelAppDelegate&) = delete;

    // Registers the settings' fallbacks; once, before the delegate is made.
    static void initialize();
    // The launch sequence: settings, history, then the watcher.
    void applicationDidFinishLaunching();
    // Launch step: the stored history becomes the list.
    void loadHistory();
    // Records `text` under the list's rules; discards the anchor window first.
    void addHistory(const std::string& text) override;
    // Pops the history up just below the point (accessibility coordinates,
    // origin top left); returns when the menu has closed.
    void showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop) override;
    // Writes the chosen entry into the remembered field and moves it to the top.
    void chooseHistory(const NSMenuItem& sender);
    void menuDidClose(NSMenu& menu) override;
    void performMenuAction(std::string_view selector, const NSMenuItem& sender) override;
    // Saves the history and writes the defaults through.
    void applicationWillTerminate();

    void setup_axObserverCallback();
    void removeAXObserverCallback();
    void didLaunchApplication(const NSNotification& notification);

    const HistoryList& historyArray() const { return historyArray_; }
    std::unique_ptr<NSMenu> historyMenu;
    std::unique_ptr<NSWindow> historyMenuWindow;

private:
    void saveHistory();

    HistoryList historyArray_;
    TimerId historyWriteTimer_ = 0;
};

}  // namespace vantorel
