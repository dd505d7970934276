// A watcher's delegate that only keeps what the watcher tells it: the
// searches recorded and how many menus it asked for, with the default trigger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/application_watcher.h"
#include "app/search_field_delegate.h"

namespace vantorel::testing {

class RecordingDelegate : public SearchFieldDelegate {
public:
    const std::optional<std::string>& triggerPattern() const override { return showMenuString; }
    void showHistoryMenuWithX(int32_t, int32_t, int32_t, ApplicationWatcher&) override { ++menus; }
    void addHistory(const std::string& text) override { recorded.push_back(text); }
    std::optional<std::string> showMenuString = "^\\?$";
    std::vector<std::string> recorded;
    int menus = 0;
};

}  // namespace vantorel::testing
