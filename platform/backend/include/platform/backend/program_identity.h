// Who the program is, as the session knows it. Handed to the backend at
// start, so that a backend knows nothing of the program it serves.
#pragma once

#include <string>

namespace vantorel {

struct ProgramIdentity {
    // What the session shows for it: the toolkit's application name, its own
    // name in the list of programs started at login.
    std::string displayName;
    // Its short name: the start of its lines on stderr, the system log's
    // ident, its folder in the runtime folder (<runtime>/<name>, else
    // /tmp/<name>-<uid>), its autostart entry (<name>.desktop), its data
    // folder (share/<name>) and its icon (<name>.svg, the theme's <name>).
    std::string name;
    // What its autostart entry says of it.
    std::string description;
    // What it hands itself across a start in the same process: the lock's
    // descriptor, and whether its settings window was on screen.
    std::string lockVariable;
    std::string restartVariable;
};

}  // namespace vantorel

namespace vantorel {

// This program's identity, as the facade's bundle names it: for whoever
// makes a backend (the program's start, the tests, the tools), which hands
// it down; a backend never asks for it.
ProgramIdentity bundleProgramIdentity();

}  // namespace vantorel
