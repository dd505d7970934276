#include "app/vantorel_app_delegate.h"

#include "platform/bundle.h"
#include "platform/user_defaults.h"

namespace vantorel {

VantorelAppDelegate::~VantorelAppDelegate() { cancelTimer(historyWriteTimer_); }

void VantorelAppDelegate::loadHistory() {
    historyArray_.load(NSUserDefaults::standardUserDefaults().objectForKey(kHistoryTextArrayKey), maxHistoryNum);
}

void VantorelAppDelegate::addHistory(const std::string& text) {
    historyMenuWindow.reset();
    // Looked up on every recording: the pattern is a resource, not a setting.
    const std::string exclusion = NSBundle::mainBundle().localizedStringForKey("NG Pattern", "");
    if (!historyArray_.add(text, maxHistoryNum, exclusion)) return;
    if (historyWriteTimer_ == 0)
        historyWriteTimer_ = scheduleTimer(kHistoryWriteDelay, [this] {
            historyWriteTimer_ = 0;
            saveHistory();
        });
}

void VantorelAppDelegate::applicationWillTerminate() {
    cancelTimer(historyWriteTimer_);
    historyWriteTimer_ = 0;
    saveHistory();
}

void VantorelAppDelegate::saveHistory() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(historyArray_.toPropertyArray(), kHistoryTextArrayKey);
    defaults.synchronize();
}

}  // namespace vantorel
