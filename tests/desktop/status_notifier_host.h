// A tray for the tests' headless desktop: a status notifier watcher and host
// on the session bus, which records the items that register and clicks their
// menu entries the way a panel does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace vantorel::testing {

class StatusNotifierHost {
public:
    // Where an item answers: its bus name and its object.
    struct Item {
        std::string service;
        std::string path;
        bool operator==(const Item&) const = default;
    };
    struct MenuEntry {
        int32_t id;
        std::string label;
    };

    // Up, with the watcher's name owned, when ok(); programs that start
    // afterwards show their tray icons here.
    StatusNotifierHost();
    // Gives the name up: programs started later see no tray.
    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    bool ok() const;
    std::string error() const;

    std::vector<Item> items() const;
    // The first item registered by process `pid`, once there is one.
    std::optional<Item> waitForItemOf(pid_t pid, std::chrono::milliseconds timeout);

    // The item's menu, every entry at any depth, in menu order.
    std::vector<MenuEntry> menuOf(const Item& item, std::string* error);
    // The entry shown as `label`, mnemonic markers aside.
    std::optional<int32_t> menuEntryId(const Item& item, const std::string& label, std::string* error);
    // Clicks an entry; true when the click went out on the bus.
    bool click(const Item& item, int32_t id, std::string* error);

private:
    enum class State { starting, running, failed };

    void run();
    void setState(State state, const std::string& error = {});
    std::optional<std::string> menuPathOf(const Item& item, std::string* error);

    // What the bus calls, on the host's thread.
    struct Bus;
    friend struct Bus;
    void registerItem(const std::string& argument, const std::string& sender, GDBusMethodInvocation* invocation);
    void emit(const char* signal, GVariant* parameters);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;
    std::string error_;
    std::vector<Item> items_;
};

}  // namespace vantorel::testing
