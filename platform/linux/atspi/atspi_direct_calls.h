// Requests sent straight onto an application's D-Bus connection, past
// libatspi: libatspi waits for each reply before the next request goes out,
// and these let several wait side by side.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "atspi/atspi_mapping.h"
#include "glib_ptr.h"

namespace vantorel::linux_desktop {

struct DBusMessageUnref {
    void operator()(DBusMessage* m) const {
        if (m) dbus_message_unref(m);
    }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// The connection an accessible is reached on, while it is connected.
struct ApplicationConnection {
    DBusConnection* bus;
    const char* busName;
    const char* path;
};
std::optional<ApplicationConnection> connectionOf(AtspiAccessible* accessible);

// Requests to one application, sent back to back and answered in order,
// each with the backend's bound on waiting.
class RequestBatch {
public:
    RequestBatch(DBusConnection* bus, const char* busName, int timeoutMs)
        : bus_(bus), busName_(busName), timeout_(timeoutMs) {}

    // For each path, `method` of `interface`; `reply` gets each answer (null
    // when there is none) in the order of `paths`. False when the
    // application stopped answering: what was not sent yet is not asked.
    bool run(const std::vector<const std::string*>& paths, const char* interface, const char* method,
             const std::function<void(size_t, DBusMessage*)>& reply,
             const std::function<void(size_t, DBusMessage*)>& arguments = {});
    int64_t sent() const { return sent_; }

private:
    DBusConnection* bus_;
    const char* busName_;
    int timeout_;
    int64_t sent_ = 0;
};

// The text and the first selection of one accessible, asked for both at once:
// a notification's handling needs both, and an application still busy with
// the keystroke answers the second no faster for being asked after the first.
// Nothing when the application's connection is not at hand.
struct TextAndSelection {
    std::optional<std::string> text;
    std::optional<std::pair<int32_t, int32_t>> selection;
};
std::optional<TextAndSelection> readTextAndSelection(AtspiAccessible* a);

// The children of `a` from one GetChildren request. Nothing when the
// connection is not at hand (`asked` false) or the application does not
// answer (`asked` true).
std::optional<std::vector<GObjectPtr<AtspiAccessible>>> readChildren(AtspiAccessible* a, bool& asked);

// The children of `a` from one GetChildren request, and their roles asked
// for together: two waits for a level where one request per child and one
// more per role made two per child. Nothing when the connection is not at
// hand (`asked` false) or the application does not answer (`asked` true:
// asking again another way would only wait as long once more).
struct ChildWithRole {
    GObjectPtr<AtspiAccessible> child;
    std::optional<AtspiRole> role;
};
std::optional<std::vector<ChildWithRole>> readChildrenWithRoles(AtspiAccessible* a, bool& asked);
// What was read ahead by readChildrenWithRoles: each child's children, for
// readChildren until the main loop turns again. Forgotten at once here.
void forgetReadAhead();

// What tells a text field's kind: its states and the marks of a search
// field, asked for together (one wait, where one after the other made four).
// Nothing when the connection is not at hand or the states are not answered.
struct FieldDetails {
    bool editable = false;
    bool multiLine = false;
    SearchFieldMarks marks;
};
std::optional<FieldDetails> readFieldDetails(AtspiAccessible* a);

// The process behind each unique name on the accessibility bus, all asked
// of the bus daemon at once; nothing for one it does not know.
std::vector<std::optional<pid_t>> readProcesses(const std::vector<std::string>& busNames);

// The name of each of `objects`, all asked for at once; nothing for one
// that did not answer.
std::vector<std::optional<std::string>> readNames(const std::vector<AtspiAccessible*>& objects);

// The name of `a`, asked without waiting for it: `answered` gets it from the
// main loop once it comes, or nothing when the application did not answer
// within a bound far longer than a wait's (10 s). False, and `answered` never called, when the request
// could not go out.
bool askNameWithoutWaiting(AtspiAccessible* a, std::function<void(std::optional<std::string>)> answered);

}  // namespace vantorel::linux_desktop
