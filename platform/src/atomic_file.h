// Replacing a file whole: the new bytes go to a temporary file beside it,
// which is flushed, given its mode and renamed over the name; then the folder
// is flushed so that the rename outlives a crash. A reader sees the old file
// or the new one, never a part of either; a failure leaves the old one as it
// was and removes the temporary. A kill half way can leave the temporary: the
// owner of the file removes those with removeLeftoverTemporaries at start.
//
// Private to the platform libraries.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel {

struct AtomicWrite {
    mode_t mode = 0600;
    // When false an existing name is never replaced: the result is then
    // `taken` and nothing is written.
    bool replace = true;
    // The temporary's name is this prefix and six letters or digits;
    // empty means "<file name>.tmp-".
    std::string temporaryPrefix;
};

enum class AtomicWriteResult { written, taken, failed };

// Writes `data` as `file`. On failure `error` (when given) says which step
// failed and why. A symbolic link at `file` is replaced, not written through.
AtomicWriteResult writeFileAtomically(const std::filesystem::path& file, std::string_view data,
                                      const AtomicWrite& how, std::string* error = nullptr);

// The prefix writeFileAtomically gives the temporaries of `file` by default.
std::string temporaryPrefixFor(const std::filesystem::path& file);

// Moves `from` to `to` unless `to` exists; errno is EEXIST when it does.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the temporaries a write killed half way left in `dir`: regular
// files of this user named `prefix` and six letters or digits, older than
// two seconds, that no write in progress holds (a writer keeps its temporary
// locked). Nothing else is touched, links included. Returns how many were
// removed.
int removeLeftoverTemporaries(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace vantorel
