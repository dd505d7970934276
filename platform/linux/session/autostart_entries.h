// The session's autostart entries on a freedesktop desktop: the entries of
// the user's and the system's autostart folders.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/program_identity.h"
#include "platform/backend/session_service.h"

namespace vantorel::linux_desktop {

struct AutostartOptions {
    std::filesystem::path userDir;                  // $XDG_CONFIG_HOME/autostart (~/.config/autostart)
    std::vector<std::filesystem::path> systemDirs;  // each of $XDG_CONFIG_DIRS (default /etc/xdg) + "/autostart"
    std::string pathEnv;                            // $PATH, to find programs named without a path
    std::string entryName;                          // the program's: an entry added is <entryName>.desktop
    std::string comment;                            // what an entry added says of its program
};

// The folders and search path this process's environment names, for entries
// of `program`'s.
AutostartOptions autostartOptionsFromEnvironment(const ProgramIdentity& program);

// A new handle on the entries kept in `options`' folders.
std::unique_ptr<AutostartEntries> openAutostartEntries(const AutostartOptions& options);

// The name the installed application entry for the program at `path` gives
// it, from the applications folders of the environment's data folders; the
// file name of `path` when none names that program.
std::string displayNameOfProgram(const std::string& path);
// The same, with the applications folders (most important first) and the
// search path given.
std::string displayNameOfProgram(const std::string& path, const std::vector<std::filesystem::path>& applicationDirs,
                                 const std::string& pathEnv);

// The program an entry's Exec line (as its key-file string value) starts,
// as a canonical path; empty when it names none that exists and may run.
std::string programOfExec(const std::string& exec, const std::string& pathEnv);
// The start of an Exec line that runs `path`: the path, quoted where it
// needs it; when it holds a %, after `env` (or, when it holds an = as well,
// as the $0 of `sh -c 'exec "$0"'`), so that GLib's loader takes the entry.
// Empty for a bare name with a % that starts with a -, which neither takes.
std::string execArgumentForPath(const std::string& path);

}  // namespace vantorel::linux_desktop
