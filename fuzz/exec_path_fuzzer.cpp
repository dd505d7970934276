// A program's path written as an Exec argument. The input is a file name,
// or a folder and a file name split at one slash, below a scratch folder.
// For a path of UTF-8 that names an executable: its Exec argument resolves
// to it, by path and (a bare name) through the search path, and the login
// item written for it lists, resolves to it and removes cleanly. A path that
// is not UTF-8 writes no item.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/login_items.h"
#include "session/autostart_entries.h"
#include "fuzz/fuzz_check.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

// A name the file system takes as one component of a path.
bool isComponent(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        out += buffer;
    }
    return out;
}

bool isEmptyOrMissing(const fs::path& dir) {
    std::error_code ec;
    return !fs::exists(dir, ec) || fs::is_empty(dir, ec);
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantorel;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t slash = input.find('/');
    const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash);
    const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    if (!isComponent(name) || (slash != std::string::npos && !isComponent(folder))) return 0;

    const fs::path base = fuzz::scratchDir() / "bin";
    const fs::path autostart = fuzz::scratchDir() / "autostart";
    fs::remove_all(base);
    fs::remove_all(autostart);
    const fs::path dir = folder.empty() ? base : base / folder;
    fs::create_directories(dir);
    const std::string path = (dir / name).string();
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0755);
    FUZZ_CHECK(fd >= 0, "cannot make \"%s\"", printable(path).c_str());
    ::close(fd);

    const linux_desktop::AutostartOptions options{autostart, {}, "", "program", "A program"};
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
        linux_desktop::openAutostartEntries(options)->addFirst(name, std::nullopt, NSURL::fileURLWithPath(path).path);
        FUZZ_CHECK(isEmptyOrMissing(autostart), "an item was written for a path that is not UTF-8");
        return 0;
    }

    const std::string argument = linux_desktop::execArgumentForPath(path);
    FUZZ_CHECK(linux_desktop::programOfExec(argument, "") == path, "\"%s\" written as %s resolves to \"%s\"",
               printable(path).c_str(), printable(argument).c_str(),
               printable(linux_desktop::programOfExec(argument, "")).c_str());
    if (folder.empty()) {
        const std::string bare = linux_desktop::execArgumentForPath(name);
        // Only a name that env and sh would take for an option has none.
        if (bare.empty())
            FUZZ_CHECK(name.front() == '-' && name.find('%') != std::string::npos,
                       "the bare name \"%s\" has no Exec argument", printable(name).c_str());
        else
            FUZZ_CHECK(linux_desktop::programOfExec(bare, base.string()) == path,
                       "the bare name \"%s\" written as %s is not found", printable(name).c_str(),
                       printable(bare).c_str());
    }

    linux_desktop::openAutostartEntries(options)->addFirst(name, name, NSURL::fileURLWithPath(path).path);
    auto list = linux_desktop::openAutostartEntries(options);
    const auto items = list->list();
    FUZZ_CHECK(items.size() == 1, "the item written for \"%s\" lists as %zu items", printable(path).c_str(),
               items.size());
    const std::string resolved = list->programOf(items[0]).value_or(std::string());
    FUZZ_CHECK(resolved == path, "the item written for \"%s\" resolves to \"%s\"", printable(path).c_str(),
               printable(resolved).c_str());
    list->remove(items[0]);
    FUZZ_CHECK(isEmptyOrMissing(autostart), "removing the item written left a file");
    return 0;
}
