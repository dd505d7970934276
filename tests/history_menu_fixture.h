// What the history menu's tests on the in-memory desktop start from: the
// program's delegate beside a served application whose window has a search
// field, a history seeded as if it had been stored.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application_watcher.h"
#include "app/history_list.h"
#include "app/vantorel_app_delegate.h"
#include "platform/user_defaults.h"
#include "test_support.h"

namespace vantorel::testing {

class HistoryMenuFixture : public DesktopTest {
protected:
    using Entries = std::vector<std::string>;

    void SetUp() override {
        delegate.showMenuString = "^\\?$";
        desktop.setLocalizedString("NG Pattern", "^#");
        desktop.setMainScreenFrame({{0, 0}, {1440, 900}});
        served = &desktop.launchApplication(kServedApplicationBundleIdentifier, "Served");
        window = addServedWindow(*served);
    }
    void TearDown() override {
        delegate.removeAXObserverCallback();
        watcher().sfElement = AXUIElement();
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
    }

    // Stored and loaded, so that entries the recording rules refuse can be
    // in the list too.
    void seed(const Entries& newestFirst) {
        PropertyArray stored;
        for (const auto& e : newestFirst) stored.emplace_back(e);
        NSUserDefaults::standardUserDefaults().setObject(stored, kHistoryTextArrayKey);
        delegate.loadHistory();
    }
    ApplicationWatcher& watcher() { return *delegate.watchers().front(); }
    void rememberField() { watcher().sfElement = desktop.element(*window.field); }
    const Entries& history() const { return delegate.historyArray().entries(); }

    memory::MemoryApplication* served = nullptr;
    ServedWindow window{};
    VantorelAppDelegate delegate;
};

}  // namespace vantorel::testing
