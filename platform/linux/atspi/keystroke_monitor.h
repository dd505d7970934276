// Key-down monitors over AT-SPI's keystroke listener. The registry sends a
// listener every matching key of the session, so it is registered only while
// a monitor exists, and only for the keys a monitor can ask for. Keys come
// from the toolkits, not from the X server: Qt sends them only while some
// client listens for accessibility events of any kind.
#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "glib_ptr.h"
#include "platform/backend/input_service.h"

namespace vantorel::linux_desktop {

class KeystrokeMonitor {
public:
    KeystrokeMonitor();
    ~KeystrokeMonitor();
    KeystrokeMonitor(const KeystrokeMonitor&) = delete;
    KeystrokeMonitor& operator=(const KeystrokeMonitor&) = delete;

    // 0 when the registry does not hold the listener.
    KeyListenerId add(std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler);
    void remove(KeyListenerId listener);
    bool listening() const { return listening_; }

    // A key pressed while the keys are taken.
    struct TakenKey {
        guint keysym = 0;
        std::string text;  // what it types, UTF-8; empty for keys that type nothing
        bool shift = false;
    };
    // Takes the keys `wants` (asked as each key comes, typed without
    // Control, Alt or Super) from the application with the keyboard, which
    // never sees them, and hands the presses to `handler` from the main
    // loop: a menu of ours that leaves the served field its focus. The rest
    // go on to the application. Synchronous, so each key costs every
    // application a round trip to us: held only while such a menu is open.
    // False when the registry does not hold the listener.
    bool takeKeys(std::function<bool(const TakenKey&)> wants, std::function<void(const TakenKey&)> handler);
    void releaseKeys();
    bool takingKeys() const { return taking_; }

private:
    struct Monitor {
        std::vector<ListenedKey> keys;
        std::function<void(ListenedKey)> handler;
    };
    static gboolean onKey(AtspiDeviceEvent* stroke, void* data);
    static gboolean onIdle(void* data);
    static gboolean onTakenKey(AtspiDeviceEvent* stroke, void* data);
    static gboolean onTakenIdle(void* data);
    bool registerTaker(bool on);
    bool listen(bool on);
    void deliver();

    GObjectPtr<AtspiDeviceListener> listener_;
    bool listening_ = false;
    std::map<KeyListenerId, Monitor> monitors_;
    KeyListenerId next_ = 1;
    std::vector<ListenedKey> pressed_;
    guint idle_ = 0;

    GObjectPtr<AtspiDeviceListener> taker_;
    bool taking_ = false;
    std::function<bool(const TakenKey&)> wanted_;
    std::function<void(const TakenKey&)> takenHandler_;
    std::vector<gint> held_;  // the hardware codes of taken keys not yet released
    std::vector<TakenKey> taken_;
    guint takenIdle_ = 0;
};

}  // namespace vantorel::linux_desktop
