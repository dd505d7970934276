// Real applications from Debian, and a browser showing a local page, played
// on the headless desktop: each in a private home, reached on the
// accessibility bus through libatspi directly, its search field opened the
// way a user opens it and typed into with xdotool.
#pragma once

#include <atspi/atspi.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::testing {

class ChildProcess;

// What tells an application's search field from its other text fields. An
// empty member asks nothing.
struct FieldShape {
    std::string role;          // AT-SPI role name: "entry", "text"
    std::string name;          // the accessible name, exactly
    std::string description;   // the accessible description, exactly
    std::string attribute;     // "key:value" among the object attributes
    std::string ancestorRole;  // a role some ancestor below the application has
};

struct RealApplication {
    std::string key;      // names the test case
    std::string toolkit;  // for messages
    std::string package;  // the Debian package that ships `executable`
    std::string executable;
    // "{page}" stands for the test page's URL, "{pages}" for the URL of the
    // folder of test pages, "{home}" for the private home.
    std::vector<std::string> arguments;
    std::string busName;                 // the accessibility application name
    // Pressed once the window has the keyboard, to show the field; none
    // where it is on screen from the start or opens when typed at.
    std::vector<std::string> openKeys;
    // A web page's field gets the keyboard only from a click.
    bool clickToFocus = false;
    FieldShape field;
    // Written into the private home before the start (path below it, text):
    // settings that keep first-run dialogs away.
    std::vector<std::pair<std::string, std::string>> homeFiles;
};

// gtest names a failing row by this.
inline void PrintTo(const RealApplication& app, std::ostream* out) { *out << app.key << " (" << app.toolkit << ")"; }

// The applications the end-to-end tests drive, one per row.
const std::vector<RealApplication>& realApplications();

// The inserts and deletes a field reported, applied in order: its text as an
// accessibility client can know it where reads answer with nothing.
class TextFromEvents {
public:
    void insert(long offset, const std::string& text);
    void remove(long offset, long length);  // a negative length: to the end
    const std::string& text() const { return text_; }
    int changes() const { return changes_; }

private:
    std::string text_;  // UTF-8; offsets are in characters
    int changes_ = 0;
};

// One run of one application: started on construction in its own home,
// ended (TERM, then KILL) with the object.
class RunningApplication {
public:
    explicit RunningApplication(const RealApplication& app);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    pid_t pid() const;
    bool running();
    // The application's object on the bus once it is there with a window,
    // under its name and with the pid started here; null after `timeout`.
    AtspiAccessible* waitOnBus(std::chrono::milliseconds timeout);
    // Gives the window the keyboard, opens the field and finds it with a
    // bounded walk (retried until `timeout`); null when it is not there.
    AtspiAccessible* openSearchField(std::chrono::milliseconds timeout);
    // Another field of the same application, found as openSearchField finds
    // one (no keys pressed) and followed from then on in its place.
    AtspiAccessible* followField(const FieldShape& shape, std::chrono::milliseconds timeout);
    bool type(const std::string& text);
    bool pressReturn();
    // Runs the main loop until the field's reported text equals `text`; the
    // text followed from the field's own events either way.
    std::string waitForText(const std::string& text, std::chrono::milliseconds timeout);
    const TextFromEvents& followed() const { return followed_; }
    // The last of what the application wrote to its output, for messages.
    std::string logTail() const;
    // How long the application took to show up in waitOnBus.
    std::chrono::milliseconds timeToBus() const { return timeToBus_; }

private:
    static void onEvent(AtspiEvent* event, void* self);
    bool fits(AtspiAccessible* object, const FieldShape& shape) const;
    AtspiAccessible* findField(const FieldShape& shape);

    const RealApplication& app_;
    std::filesystem::path home_;
    std::string log_;
    std::unique_ptr<ChildProcess> process_;
    AtspiAccessible* application_ = nullptr;
    AtspiAccessible* field_ = nullptr;
    AtspiEventListener* listener_ = nullptr;
    TextFromEvents followed_;
    std::chrono::milliseconds timeToBus_{0};
};

// Keeps libatspi's main context turning until `done` holds or `timeout`.
bool pumpAccessibility(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The bounds a field search keeps to.
constexpr int kMaxFieldDepth = 32;
constexpr int kMaxObjectsWalked = 5000;

}  // namespace vantorel::testing
