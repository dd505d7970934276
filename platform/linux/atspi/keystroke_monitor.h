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
#include "platform/events.h"

namespace vantorel::linux_desktop {

class KeystrokeMonitor {
public:
    KeystrokeMonitor();
    ~KeystrokeMonitor();
    KeystrokeMonitor(const KeystrokeMonitor&) = delete;
    KeystrokeMonitor& operator=(const KeystrokeMonitor&) = delete;

    // 0 when the registry does not hold the listener.
    NSEventMonitor add(std::vector<NSKey> keys, std::function<void(NSKey)> handler);
    void remove(NSEventMonitor monitor);
    bool listening() const { return listening_; }

private:
    struct Monitor {
        std::vector<NSKey> keys;
        std::function<void(NSKey)> handler;
    };
    static gboolean onKey(AtspiDeviceEvent* stroke, void* data);
    static gboolean onIdle(void* data);
    bool listen(bool on);
    void deliver();

    GObjectPtr<AtspiDeviceListener> listener_;
    bool listening_ = false;
    std::map<NSEventMonitor, Monitor> monitors_;
    NSEventMonitor next_ = 1;
    std::vector<NSKey> pressed_;
    guint idle_ = 0;
};

}  // namespace vantorel::linux_desktop
