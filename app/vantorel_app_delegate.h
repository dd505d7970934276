// The application delegate: owns the history list and, while a menu is up,
// its anchor window. One instance lives as long as the program.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/history_list.h"
#include "platform/run_loop.h"
#include "platform/window.h"

namespace vantorel {

class VantorelAppDelegate {
public:
    // Recordings reach the disk at most this long after they were made, so
    // that a crash loses at most the last moment of history.
    static constexpr std::chrono::milliseconds kHistoryWriteDelay{1000};

    VantorelAppDelegate() = default;
    ~VantorelAppDelegate();
    VantorelAppDelegate(const VantorelAppDelegate&) = delete;
    VantorelAppDelegate& operator=(const VantorelAppDelegate&) = delete;

    // Launch step: the stored history becomes the list.
    void loadHistory();
    // Records `text` under the list's rules; discards the anchor window first.
    void addHistory(const std::string& text);
    // Saves the history and writes the defaults through.
    void applicationWillTerminate();

    const HistoryList& historyArray() const { return historyArray_; }
    std::unique_ptr<NSWindow> historyMenuWindow;

private:
    void saveHistory();

    HistoryList historyArray_;
    TimerId historyWriteTimer_ = 0;
};

}  // namespace vantorel
