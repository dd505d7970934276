// Watching one instance of the served application: one observer on its
// process, window creation on its application element, value changes on the
// search field of each window, and the menu trigger over those fields. The
// watcher is the context of every registration it makes, so each
// notification comes back to the watcher that asked for it; what it decides
// goes to its owner (SearchFieldDelegate), which owns the watcher.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace vantorel {

class SearchFieldDelegate;

inline constexpr const char* kServedApplicationBundleIdentifier = "com.evernote.Evernote";

class ApplicationWatcher {
public:
    explicit ApplicationWatcher(SearchFieldDelegate& owner) : owner_(owner) {}
    // Its handles go with it; nothing is unregistered first. Its address is
    // in its registrations: it neither copies nor moves.
    virtual ~ApplicationWatcher() = default;
    ApplicationWatcher(const ApplicationWatcher&) = delete;
    ApplicationWatcher& operator=(const ApplicationWatcher&) = delete;

    // Attaches to the first running instance of the served application, if
    // one runs; further instances are left alone.
    void setup_axObserverCallback();
    void removeAXObserverCallback();
    // Attaches anew when the launched application is the served one.
    void didLaunchApplication(const NSNotification& notification);
    // Registers the window's search field: toolbar, then the first group that
    // holds a field with subrole AXSearchField; direct children only.
    void addObserverAddNotificationWithWindow(const AXUIElement& window);

    // The observer's callback; `context` is the watcher that registered.
    static void axObserverCallback(const AXObserver& observer, const AXUIElement& element,
                                   const std::string& notification, void* context);

    // The attachment; empty handles and -1 when detached.
    AXObserver observer;
    AXUIElement appElement;
    pid_t pid = -1;
    // The menu trigger over this watcher's fields: the latch, and the field
    // that last opened the menu (empty when none). Both outlive re-attachments.
    bool canShowMenu = false;
    AXUIElement sfElement;

protected:
    // One notification for this watcher; `element` is borrowed for the call.
    virtual void handleNotification(const AXUIElement& element, const std::string& notification);

private:
    void valueChanged(const AXUIElement& element);

    SearchFieldDelegate& owner_;
};

}  // namespace vantorel
