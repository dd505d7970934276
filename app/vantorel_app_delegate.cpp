#include "app/vantorel_app_delegate.h"

#include <algorithm>

#include "login_item/login_item.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/user_defaults.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {

VantorelAppDelegate::VantorelAppDelegate() {
    watchers_.push_back(std::make_unique<ApplicationWatcher>(*this));
    menuWatcher_ = watchers_.front().get();
}

VantorelAppDelegate::~VantorelAppDelegate() { cancelTimer(historyWriteTimer_); }

void VantorelAppDelegate::initialize() {
    PropertyDictionary defaults;
    defaults[kLaunchAutomaticallyOnLoginKey] = PropertyValue(false);
    defaults[kShowSettingsOnLaunchKey] = PropertyValue(true);
    defaults[kHideDockIconKey] = PropertyValue(true);
    defaults[kMaxHistoryNumKey] = PropertyValue(30);
    defaults[kShowMenuTextKey] = PropertyValue(NSBundle::mainBundle().localizedStringForKey("ShowMenuText", ""));
    defaults[kHistoryTextArrayKey] = PropertyValue(PropertyArray{});
    NSUserDefaults::standardUserDefaults().registerDefaults(defaults);
}

NSApplicationDelegateClass VantorelAppDelegate::delegateClass() {
    return {&VantorelAppDelegate::initialize,
            []() -> std::unique_ptr<NSApplicationDelegate> { return std::make_unique<VantorelAppDelegate>(); }};
}

void VantorelAppDelegate::applicationDidFinishLaunching() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    maxHistoryNum = static_cast<int32_t>(defaults.integerForKey(kMaxHistoryNumKey));
    loadHistory();
    showMenuString = defaults.stringForKey(kShowMenuTextKey);
    checkAXAPI();
    // The stored setting follows the real login items, whatever it said.
    defaults.setBool(isLaunchAutomaticallyOnLogin(NSApp()), kLaunchAutomaticallyOnLoginKey);
    if (!defaults.boolForKey(kHideDockIconKey)) showDockIcon(NSApp());
    if (defaults.boolForKey(kShowSettingsOnLaunchKey)) bringToFront();
    NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidLaunchApplicationNotification,
                                               [this](const NSNotification& n) { didLaunchApplication(n); });
    setup_axObserverCallback();
}

bool VantorelAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    bringToFront();
    return true;
}

void VantorelAppDelegate::changeSetting() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    showMenuString = defaults.stringForKey(kShowMenuTextKey);
    maxHistoryNum = static_cast<int32_t>(defaults.integerForKey(kMaxHistoryNumKey));
    setLaunchAutomaticallyOnLogin(NSApp(), defaults.boolForKey(kLaunchAutomaticallyOnLoginKey));
}

void VantorelAppDelegate::checkAXAPI() {
    if (AXAPIEnabled()) {
        if (axapiMessageTextField_) {
            axapiMessageTextField_->setStringValue("\"Enable access for assistive devices\" is ON.");
            axapiMessageTextField_->setTextColor(NSColor::black);
        }
    } else {
        // The label keeps the interface file's text, which says "off".
        bringToFront();
    }
}

void VantorelAppDelegate::openUniversalAccessPref() {
    const auto paths =
        NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSPreferencePanesDirectory, NSSystemDomainMask, true);
    if (paths.size() != 1) return;
    const std::string pane = stringByAppendingPathComponent(paths.front(), "UniversalAccessPref.prefPane");
    NSWorkspace::sharedWorkspace().openURL(NSURL::fileURLWithPath(pane));
}

void VantorelAppDelegate::performAction(std::string_view selector) {
    if (selector == "changeSetting:") changeSetting();
    else if (selector == "openUniversalAccessPref:") openUniversalAccessPref();
}

void VantorelAppDelegate::bringToFront() {
    if (window_) window_->orderFront();
    NSApp().activateIgnoringOtherApps(true);
    if (window_) window_->orderFront();
}

void VantorelAppDelegate::setup_axObserverCallback() { watchers_.front()->setup_axObserverCallback(); }

void VantorelAppDelegate::removeAXObserverCallback() { watchers_.front()->removeAXObserverCallback(); }

void VantorelAppDelegate::didLaunchApplication(const NSNotification& notification) {
    watchers_.front()->didLaunchApplication(notification);
}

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

void VantorelAppDelegate::showHistoryMenuWithX(int32_t x, int32_t y, int32_t /*searchBoxTop*/) {
    if (historyArray_.count() == 0) NSBeep();

    historyMenu = std::make_unique<NSMenu>("historyMenu");
    historyMenu->setDelegate(this);
    for (size_t i = 0; i < historyArray_.count(); ++i) {
        NSMenuItem item(historyArray_.at(i), "chooseHistory:", "");
        item.setTarget(this);
        item.setTag(static_cast<int64_t>(i));
        historyMenu->addItem(std::move(item));
    }

    // The window system counts y from the bottom of the main screen.
    const double screenHeight = NSScreen::mainScreen().frame.size.height;
    const Point location{static_cast<double>(x), screenHeight - static_cast<double>(y)};

    historyMenuWindow =
        NSWindow::initWithContentRect(Rect{{-1, -1}, {1, 1}}, NSBorderlessWindowMask, NSBackingStoreBuffered, false);
    NSApp().activateIgnoringOtherApps(true);
    const int64_t windowNumber = historyMenuWindow ? historyMenuWindow->windowNumber() : 0;
    const NSEvent event = NSEvent::mouseEventWithType(NSEventType::leftMouseDown, location, 0, 0.0, windowNumber,
                                                      nullptr, 0, 0, 1.0f);
    NSMenu::popUpContextMenu(*historyMenu, event, nullptr, nullptr);
}

void VantorelAppDelegate::showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop,
                                               ApplicationWatcher& watcher) {
    // Only a watcher of ours is sure to live as long as the pointer to it.
    const auto ours =
        std::find_if(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.get() == &watcher; });
    if (ours != watchers_.end()) menuWatcher_ = ours->get();
    showHistoryMenuWithX(x, y, searchBoxTop);
}

void VantorelAppDelegate::chooseHistory(const NSMenuItem& sender) {
    historyMenuWindow.reset();
    NSApp().hide();
    const auto tag = static_cast<int32_t>(sender.tag);
    if (tag < 0 || static_cast<size_t>(tag) >= historyArray_.count()) {
        NSBeep();
        return;
    }
    // A copy: recording moves the entry, and the list owns the original.
    const std::string entry = historyArray_.at(static_cast<size_t>(tag));
    const AXUIElement& sfElement = menuWatcher_->sfElement;
    if (!sfElement) return;
    addHistory(entry);
    UIElementUtilities::setStringValue(entry, kAXValueAttribute, sfElement);
}

void VantorelAppDelegate::menuDidClose(NSMenu& menu) {
    if (&menu != historyMenu.get()) return;
    historyMenuWindow.reset();
    NSApp().hide();
}

void VantorelAppDelegate::performMenuAction(std::string_view selector, const NSMenuItem& sender) {
    if (selector == "chooseHistory:") chooseHistory(sender);
}

void VantorelAppDelegate::saveHistory() {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(historyArray_.toPropertyArray(), kHistoryTextArrayKey);
    defaults.synchronize();
}

}  // namespace vantorel
