// Return and keypad Enter heard from the X server itself, through XInput 2
// raw key events on the root window. GTK 4's accessibility bridge hands the
// registry no keys, so a GTK 4 field's Return is heard only this way. The
// connection, and with it the selection, exists only while someone listens:
// nothing is asked of the X server otherwise.
#pragma once

#include <sys/types.h>

#include <chrono>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/backend/input_service.h"

namespace vantorel::linux_desktop::x11 {

class RawKeys {
public:
    RawKeys();
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;

    // False when the display offers no XInput 2.
    bool add(KeyListenerId id, std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler);
    void remove(KeyListenerId id);

private:
    struct Connection;
    struct Listener {
        std::vector<ListenedKey> keys;
        std::function<void(ListenedKey)> handler;
    };
    void readAvailable();
    void deliver(const std::vector<ListenedKey>& pressed);
    void dropWaiting();

    std::unique_ptr<Connection> connection_;
    std::map<KeyListenerId, Listener> listeners_;
    // Keys heard and not yet handed on, and the timer that hands them.
    std::vector<ListenedKey> waiting_;
    unsigned timer_ = 0;
};

// The server tells of a key before the application has read the keys typed
// just before it: Return is handed on once the field's text has caught up
// (a busy GTK 4 application was seen more than 100 ms behind).
inline constexpr std::chrono::milliseconds kApplicationCatchesUp{300};

// Whether `pid` runs GTK 4: its keys never reach the registry.
bool processRunsGtk4(pid_t pid);

// How many connections select raw keys now, in this process.
int rawKeySelections();

}  // namespace vantorel::linux_desktop::x11
