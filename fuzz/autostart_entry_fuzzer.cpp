// The login items over an autostart folder holding one fuzzed .desktop file.
// Listing, resolving and naming never touch the file; a name is UTF-8; an
// item resolves, the same way each time, only to an absolute canonical path
// of an executable file.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/autostart_entries.h"
#include "fuzz/fuzz_check.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

// Each run writes the input as the one entry in a folder tree that is built once and reused, then
// notes the entry's stat and the names in each folder. It opens the autostart list over that tree,
// checks what it lists and resolves, asks for the program's display name, and finally compares
// bytes, stat and names again. The first stat must come after the write and before the list is
// opened, or the fuzzer's own write would count as a change.
struct Folders {
    fs::path user, system, bin, program;
};

void makeProgram(const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, static_cast<fs::perms>(0755));
}

const Folders& folders() {
    // The lambda runs on the first call only; later runs get the same tree, in which only the
    // entry's bytes differ.
    static const Folders* f = [] {
        auto* made = new Folders;
        const fs::path& root = fuzz::scratchDir();
        made->user = root / "config" / "autostart";
        made->system = root / "xdg" / "autostart";
        made->bin = root / "bin";
        for (const auto& dir : {made->user, made->system, made->bin}) fs::create_directories(dir);
        made->program = made->bin / "vantorel";
        makeProgram(made->program);
        makeProgram(made->bin / "two words");
        // Made without an execute bit, so runnable() is false for it.
        std::ofstream(made->bin / "not-executable") << "#!/bin/sh\n";
        return made;
    }();
    return *f;
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order; sorting lets two listings be compared
    // with ==.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool isUtf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

bool runnable(const std::string& path) {
    std::error_code ec;
    // Canonical equality is what rejects a symlink, which is_regular_file and access both follow,
    // and a path such as bin/../bin/vantorel. If canonical fails it returns an empty path, which
    // cannot equal the non-empty one.
    return !path.empty() && path.front() == '/' && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0 &&
           fs::canonical(path, ec).string() == path;
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantorel;
    const Folders& f = folders();
    const fs::path entry = f.user / "entry.desktop";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the stat below.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;

    struct stat before {};
    ::stat(entry.c_str(), &before);
    const auto userFiles = listing(f.user), systemFiles = listing(f.system), binFiles = listing(f.bin);

    const linux_desktop::AutostartOptions options{f.user, {f.system}, f.bin.string(), "program", "A program"};
    auto list = linux_desktop::openAutostartEntries(options);
    const auto snapshot = list->list();
    // The system folder stays empty, so only entry.desktop can give an item; none at all is
    // accepted too.
    FUZZ_CHECK(snapshot.size() <= 1, "one file listed as %zu items", snapshot.size());
    for (const auto& item : snapshot) {
        FUZZ_CHECK(isUtf8(item.name), "an item's name is not UTF-8");
        const std::optional<std::string> program = list->programOf(item);
        if (program) FUZZ_CHECK(runnable(*program), "resolved to \"%s\", not a canonical program", program->c_str());
        FUZZ_CHECK(list->programOf(item) == program, "resolving twice gave two answers");
    }
    const std::string name = linux_desktop::displayNameOfProgram(f.program.string(), {f.user}, f.bin.string());
    FUZZ_CHECK(!name.empty() && isUtf8(name), "the program's name is empty or not UTF-8");

    struct stat after {};
    ::stat(entry.c_str(), &after);
    // Equal bytes alone would miss a rewrite of the same content: a replaced file shows in the
    // inode, one written in place in the modification time.
    FUZZ_CHECK(readBytes(entry) == bytes && after.st_ino == before.st_ino && after.st_mode == before.st_mode &&
                   after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec,
               "listing or resolving touched the entry");
    FUZZ_CHECK(listing(f.user) == userFiles && listing(f.system) == systemFiles && listing(f.bin) == binFiles,
               "listing or resolving changed a folder");
    return 0;
}
