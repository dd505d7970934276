// Watching one instance of a served application: one observer on its
// process; on its application element window creation, elements appearing
// and the keyboard focus; the search fields of each served window, and the
// menu trigger over those fields. The watcher is the context of every
// registration it makes, so each notification comes back to the watcher that
// asked for it; what it decides goes to its owner (SearchFieldDelegate),
// which owns the watcher.
//
// A window's fields: the tool bar path first (its first group's field with
// subrole AXSearchField); where it finds nothing, every field below the
// window that the search-field rule takes (ui_element/search_field_rule.h).
// Fields that appear later are looked for when elements appear (one look per
// burst) and when the keyboard enters one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/commit_tracker.h"
#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/run_loop.h"
#include "platform/workspace.h"

namespace vantorel {

class SearchFieldDelegate;

inline constexpr const char* kServedApplicationBundleIdentifier = "com.evernote.Evernote";

class ApplicationWatcher {
public:
    // A burst of appearing elements costs one look, this long after its start.
    static constexpr std::chrono::milliseconds kRescanDelay{150};

    // Watches the instance `instance` of the application named
    // `bundleIdentifier`; -1: whichever instance runs first at attachment.
    explicit ApplicationWatcher(SearchFieldDelegate& owner,
                                std::string bundleIdentifier = kServedApplicationBundleIdentifier,
                                pid_t instance = -1);
    // Its handles go with it; nothing is unregistered first. Its address is
    // in its registrations: it neither copies nor moves.
    virtual ~ApplicationWatcher();
    ApplicationWatcher(const ApplicationWatcher&) = delete;
    ApplicationWatcher& operator=(const ApplicationWatcher&) = delete;

    // What the next attachment is to: a detached watcher can be reused.
    void watch(std::string bundleIdentifier, pid_t instance);
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }

    // Attaches to the instance it watches, if it runs (to the first running
    // one when none was named; further instances are left alone then).
    void setup_axObserverCallback();
    // Detaches: the observer, the fields and the key monitor are released.
    void removeAXObserverCallback();
    // The application quit: what its fields held uncommitted is committed.
    void applicationQuit();
    // A watcher of no particular instance attaches anew when its application
    // is launched; one of a named instance leaves launches to its owner.
    void didLaunchApplication(const NSNotification& notification);
    // Registers the window's search fields, when the window is served: the
    // tool bar path, else the rule.
    void addObserverAddNotificationWithWindow(const AXUIElement& window);
    // Which windows are served may have changed: every known window's title
    // is checked again.
    void servedWindowsChanged();
    // What makes a field a search field changed (the words, the fields
    // added by hand): each served window's fields are looked for again; a
    // field still taken keeps what was typed in it.
    void searchRulesChanged();

    // The observer's callback; `context` is the watcher that registered.
    static void axObserverCallback(const AXObserver& observer, const AXUIElement& element,
                                   const std::string& notification, void* context);

    // The attachment; empty handles and -1 when detached.
    AXObserver observer;
    AXUIElement appElement;
    pid_t pid = -1;
    // The menu trigger over this watcher's fields: the latch, and the field
    // that last opened the menu (empty when none). Both outlive re-attachments.
    // The latch opens on a change to text that is no trigger match, and when
    // a field is first taken or the keyboard enters it holding such text.
    bool canShowMenu = false;
    AXUIElement sfElement;
    // sfElement's frame as read when it opened the menu, for placing it.
    Rect sfFrame;

    // The fields registered now, window by window in the order found.
    std::vector<AXUIElement> watchedFields() const;
    // Whether a key monitor is up: only while a watched field has the keyboard.
    bool listensForKeys() const { return keyMonitor_ != 0; }

protected:
    // One notification for this watcher; `element` is borrowed for the call.
    // Virtual so that a measurement can time the real handling from outside.
    virtual void handleNotification(const AXUIElement& element, const std::string& notification);

private:
    struct WatchedField {
        AXUIElement element;
        CommitTracker commits;
        bool focusSeen = false;  // a focus change has named it
    };
    struct WatchedWindow {
        AXUIElement element;
        bool served = true;
        bool onPath = false;        // its field came by the tool bar path
        bool titleWatched = false;  // AXTitleChanged registered
        std::vector<WatchedField> fields;
    };

    void valueChanged(const AXUIElement& element);
    // A field looked at with no change to go by: text that is no trigger
    // match opens the latch; a match, or text that cannot be read, leaves it.
    void fieldSeen(const AXUIElement& field);
    void focusChanged(const AXUIElement& element);
    void titleChanged(const AXUIElement& window);
    void elementDestroyed(const AXUIElement& element);
    // A search typed and left in a field that is gone is still a search.
    void commitLeftBehind(WatchedField& field);
    void returnPressed();
    void leaveFocusedField();
    void scheduleRescan();
    void rescan();

    WatchedWindow& windowEntry(const AXUIElement& window);
    WatchedWindow* windowOf(const AXUIElement& field);
    WatchedField* findField(const AXUIElement& element);
    // The watched field `element` is, made one when the rule takes it.
    WatchedField* adoptField(const AXUIElement& element);
    void addField(WatchedWindow& window, const AXUIElement& field);
    void dropFields(WatchedWindow& window);
    // The fields below `window` the rule or an added field takes.
    std::vector<AXUIElement> fieldsTakenIn(const AXUIElement& window) const;
    // Whether the rule or an added field takes `element`.
    bool takesField(const AXUIElement& element) const;
    bool windowIsServed(const AXUIElement& window) const;
    // Whether a commit of `text` must not be recorded: it is a trigger match,
    // or there is no trigger pattern to tell.
    bool holdsTrigger(const std::string& text) const;
    void commit(WatchedField& field, bool (CommitTracker::*rule)(const std::string&));
    void stopListeningForKeys();
    // `field` has the keyboard, given to `holder` (the field or its combo box).
    void listenForKeysIn(const AXUIElement& field, const AXUIElement& holder);

    SearchFieldDelegate& owner_;
    std::string bundleIdentifier_;
    pid_t instance_;
    std::vector<WatchedWindow> windows_;
    AXUIElement focusedField_;  // a watched field with the keyboard; empty when none
    AXUIElement focusHolder_;   // what the focus was given to: the field, or its combo box
    NSEventMonitor keyMonitor_ = 0;
    TimerId rescanTimer_ = 0;
};

}  // namespace vantorel
