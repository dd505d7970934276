// The application delegate: owns the settings the program runs on, the
// history list, the history menu and the watchers of the served application. One instance lives as
// long as the program; it is the owner every watcher reports to.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/added_search_fields.h"
#include "app/added_search_fields_editor.h"
#include "app/application_watcher.h"
#include "app/checked_write.h"
#include "app/history_filter.h"
#include "app/history_list.h"
#include "app/search_field_delegate.h"
#include "app/served_applications.h"
#include "app/served_applications_editor.h"
#include "platform/application.h"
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
inline constexpr const char* kRecordingPausedKey = "recordingPaused";

class VantorelAppDelegate : public NSApplicationDelegate,
                            public SearchFieldDelegate,
                            public NSMenuDelegate,
                            public NSMenuItemTarget {
public:
    // Recordings reach the disk at most this long after they were made, so
    // that a crash loses at most the last moment of history.
    static constexpr std::chrono::milliseconds kHistoryWriteDelay{1000};
    // The history menu holds at most this many items, as it shows no more.
    static constexpr size_t kHistoryMenuItemsShown = 300;

    VantorelAppDelegate();
    ~VantorelAppDelegate();
    VantorelAppDelegate(const VantorelAppDelegate&) = delete;
    VantorelAppDelegate& operator=(const VantorelAppDelegate&) = delete;

    // What the application object needs to make the delegate.
    static NSApplicationDelegateClass delegateClass();
    // Registers the settings' fallbacks; once, before the delegate is made.
    static void initialize();
    // The launch sequence: settings, history, access state, login item,
    // desktop presence, settings window, then the watcher.
    void applicationDidFinishLaunching() override;
    // Opening the program again: the settings window comes to the front.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    // Applies the settings that take effect at once: pattern, limit, login item.
    void changeSetting();
    // Another program changed the settings file and the store read it again:
    // the history takes the file's list with our own unsaved changes made
    // again on it, and the settings apply as after an edit in the window.
    void settingsChangedOutside(const std::vector<std::string>& keys);
    // Tells the user whether access for assistive devices is on.
    void checkAXAPI();
    // Tells the user what the desktop still needs of them, if anything.
    void showDesktopSetup();
    void openUniversalAccessPref();
    void performAction(std::string_view selector) override;
    std::vector<std::string> settingsWindowKeys() const override;

    NSWindow* window() const { return window_; }
    void setWindow(NSWindow* window) override { window_ = window; }
    void setAxapiMessageTextField(NSTextField* field) override { axapiMessageTextField_ = field; }
    void setDesktopSetupTextField(NSTextField* label) override { desktopSetupTextField_ = label; }
    void setServedApplicationsTable(NSTableView* table) override { servedEditor_.setTable(table); }
    void setServedApplicationField(NSComboBox* field) override { servedEditor_.setField(field); }
    void setServedApplicationsMessage(NSTextField* label) override { servedEditor_.setMessage(label); }
    void setServedStatusTextField(NSTextField* label) override { servedEditor_.setStatus(label); }
    void setRunningApplicationsTable(NSTableView* table) override { servedEditor_.setRunningTable(table); }
    void setAddedSearchFieldsTable(NSTableView* table) override { addedEditor_.setTable(table); }
    void setAddFieldWaitTextField(NSTextField* label) override { addedEditor_.setWaitText(label); }
    void setAddedSearchFieldsMessage(NSTextField* label) override { addedEditor_.setMessage(label); }
    // The settings window's edits of the served applications, applied at once.
    void addServedApplication();
    void removeServedApplication();
    void serveRunningApplication();
    // "Add a field…": waits for the keyboard to go to a text field in another
    // application, and serves it from then on; cancelled by Escape or Cancel.
    void addSearchField();
    void cancelAddingSearchField();
    void removeAddedSearchField();
    const AddedSearchFieldsEditor& addedSearchFieldsEditor() const { return addedEditor_; }
    // A watcher found fields or lost them: the window says so.
    void watchedFieldsChanged(ApplicationWatcher& watcher) override;
    // Launch step: the stored history becomes the list.
    void loadHistory();
    // Records `text` under the list's rules.
    void addHistory(const std::string& text) override;
    // Pops the history up for the field whose left edge is x, whose bottom
    // edge lies 2 above y and whose top edge is searchBoxTop (accessibility
    // coordinates, origin top left); the platform places it. Returns when
    // the menu has closed.
    void showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop);
    // The same, asked by `watcher`, one of this delegate's: a choice is
    // written into its sfElement from now on.
    void showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop, ApplicationWatcher& watcher) override;
    // Writes the chosen entry into the field that the watcher which last asked
    // for the menu remembers (the first watcher's until one has asked), and
    // moves it to the top.
    void chooseHistory(const NSMenuItem& sender);
    void menuDidClose(NSMenu& menu) override;
    // Typing in the history menu: the entries holding the text, in the
    // user's language's case rules.
    std::optional<size_t> menuItemsMatchingFilter(NSMenu& menu, const std::string& filter, size_t limit) override;
    // Shift+Delete in the history menu: the entry leaves the history too.
    void menuDeleteItem(NSMenu& menu, size_t index) override;
    // After asking once: the history is emptied, on disk too, with every copy
    // of the settings file the store set aside.
    void clearHistory();
    // Recording stops or starts again; the menu works either way.
    void toggleRecordingPaused();
    // The icon's menu (pause, clear) and its badge, as recordingPaused is.
    void updateDockMenu();
    // The write-back of the last choice, while it is being checked.
    const CheckedWrite* writeBack() const { return writeBack_.get(); }
    void performMenuAction(std::string_view selector, const NSMenuItem& sender) override;
    // Saves the history and writes the defaults through.
    void applicationWillTerminate() override;

    // The watching: one watcher per running instance of each served
    // application. Attaches every instance not watched yet.
    void setup_axObserverCallback();
    // Detaches every watcher; the one that last asked for the menu stays,
    // detached, with the field it remembers.
    void removeAXObserverCallback();
    // A served application's new instance is attached; one that is watched
    // already (its process id used again) is attached anew.
    void didLaunchApplication(const NSNotification& notification);
    // The instance's watcher is detached, the others stay.
    void didTerminateApplication(const NSNotification& notification);
    // Never empty: a detached watcher waits for the next instance.
    const std::vector<std::unique_ptr<ApplicationWatcher>>& watchers() const { return watchers_; }

    const std::optional<std::string>& triggerPattern() const override { return showMenuString; }
    const ServedApplications* servedApplications() const override { return &servedApplications_; }
    bool typingChoiceInto(const AXUIElement& field) const override;
    std::vector<std::string> searchWords() const override;
    const AddedSearchFields* addedSearchFields() const override { return &addedSearchFields_; }

    // Read from the settings at launch and by changeSetting.
    std::optional<std::string> showMenuString;  // the trigger pattern
    int64_t maxHistoryNum = 30;                 // the history's size limit, below 0 none
    bool recordingPaused = false;               // nothing is recorded while set

    const HistoryList& historyArray() const { return historyArray_; }
    std::unique_ptr<NSMenu> historyMenu;

private:
    void saveHistory();
    void scheduleHistoryWrite();
    // The stored trigger pattern and limit; a value of the wrong kind is
    // reported once and the default is used in its place.
    std::optional<std::string> readTriggerPattern();
    int64_t readHistoryLimit();
    void bringToFront();
    // The history menu's items: the first `limit` of `entries` (indices into
    // the list; null: the list from its newest).
    void fillHistoryMenu(const std::vector<size_t>* entries, size_t limit);

    // Reads servedApplications; true when it changed since the last read.
    bool readServedApplications();
    // Reads what makes a field a search field (the words, the fields added
    // by hand); true when it changed since the last read.
    bool readSearchRules();
    // A field was pointed out in `name`: it is served, and the setting applied.
    void serveAddedField(const std::string& name);
    void attachInstance(const std::string& bundleIdentifier, pid_t instance);
    // Detaches `watcher` and lets it go, unless the menu may still write
    // through it or it is the last one.
    void detach(ApplicationWatcher& watcher);
    // The settings window's rows and status line, as the watchers are now.
    void showServedState();

    NSWindow* window_ = nullptr;                  // the interface file's
    NSTextField* axapiMessageTextField_ = nullptr;  // the interface file's
    NSTextField* desktopSetupTextField_ = nullptr;  // the interface file's

    HistoryList historyArray_;
    TimerId historyWriteTimer_ = 0;
    HistoryFilter historyFilter_;  // the folding of the history, while the menu is up
    std::unique_ptr<CheckedWrite> writeBack_;

    // One per watched instance of the served application.
    std::vector<std::unique_ptr<ApplicationWatcher>> watchers_;
    ApplicationWatcher* menuWatcher_ = nullptr;  // one of watchers_
    ServedApplications servedApplications_;
    std::optional<PropertyValue> servedSetting_;  // as last read
    ServedApplicationsEditor servedEditor_;
    // Read when first needed, and again by changeSetting.
    mutable std::optional<std::vector<std::string>> searchWords_;
    AddedSearchFields addedSearchFields_;
    std::optional<PropertyValue> addedSetting_;  // as last read
    AddedSearchFieldsEditor addedEditor_;
    std::shared_ptr<void> outsideEdits_;  // while it is held, edits made outside reach us
};

}  // namespace vantorel
