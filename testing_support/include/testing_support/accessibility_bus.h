// The accessibility bus as the tests and the benchmarks reach it from
// outside, past libatspi: a connection of their own, and who owns a name.
#pragma once

#include <sys/types.h>

#include <string>

// Declared, not included: GLib's headers and Qt's keywords do not mix.
typedef struct _GDBusConnection GDBusConnection;

namespace vantorel::testing {

// A connection of our own to the accessibility bus the launcher offers now;
// null when there is none. The caller unrefs it.
GDBusConnection* accessibilityBus();

// The process that owns `name` on `bus`, as the bus daemon tells it; -1
// when nobody does or the daemon does not answer.
pid_t processOwning(GDBusConnection* bus, const std::string& name);

}  // namespace vantorel::testing
