// Key-down monitors over AT-SPI's keystroke listener. The registry sends a
// listener every matching key of the session, so it is registered only while
// a monitor exists, and only for the keys a monitor can ask for. Keys come
// from the toolkits, not from the X server: Qt sends them only while some
// client listens for accessibility events of any kind.
#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <map>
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

private:
    struct Monitor {
        std::vector<ListenedKey> keys;
        std::function<void(ListenedKey)> handler;
    };
    static gboolean onKey(AtspiDeviceEvent* stroke, void* data);
    static gboolean onIdle(void* data);
    bool listen(bool on);
    void deliver();

    GObjectPtr<AtspiDeviceListener> listener_;
    bool listening_ = false;
    std::map<KeyListenerId, Monitor> monitors_;
    KeyListenerId next_ = 1;
    std::vector<ListenedKey> pressed_;
    guint idle_ = 0;
};

}  // namespace vantorel::linux_desktop
