#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vantorel {

namespace {

constexpr size_t kRandomPart = 6;  // mkstemp's XXXXXX
// A temporary younger than this may be a write between its creation and its lock.
constexpr time_t kFreshSeconds = 2;

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string failure(int error, const std::string& step) { return std::string(std::strerror(error)) + " (" + step + ")"; }

bool isRandomPart(std::string_view s) {
    if (s.size() != kRandomPart) return false;
    for (char c : s) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

// Removes `name` when it is a regular file of ours that no live write holds:
// a writer keeps its temporary locked, and one just made is not locked yet.
bool removeIfLeftOver(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held {};
    struct stat named {};
    bool removed = false;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        held.st_mtime < std::time(nullptr) - kFreshSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
        removed = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

std::string temporaryPrefixFor(const std::filesystem::path& file) { return file.filename().string() + ".tmp-"; }

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // Without the flag a hard link refuses a taken name just as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    // Nor hard links: check first, and accept the race.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

AtomicWriteResult writeFileAtomically(const std::filesystem::path& file, std::string_view data,
                                      const AtomicWrite& how, std::string* error) {
    auto fail = [&](int code, const std::string& step) {
        if (error) *error = failure(code, step);
        return AtomicWriteResult::failed;
    };
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = how.temporaryPrefix.empty() ? temporaryPrefixFor(file) : how.temporaryPrefix;
    std::string temp = (dir / (prefix + std::string(kRandomPart, 'X'))).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno, "creating a temporary file in " + dir.string());

    // Held until the temporary has its name: a start that clears leftovers
    // takes a locked one for a live write.
    ::flock(fd, LOCK_EX);
    auto failWithTemp = [&](const char* step, int code) {
        ::unlink(temp.c_str());
        ::close(fd);
        return fail(code, step);
    };
    if (!writeAll(fd, data)) return failWithTemp("writing", errno);
    if (::fsync(fd) != 0) return failWithTemp("flushing", errno);
    if (::fchmod(fd, how.mode) != 0) return failWithTemp("setting permissions", errno);
    if (how.replace) {
        if (::rename(temp.c_str(), file.c_str()) != 0) return failWithTemp("replacing the file", errno);
    } else if (!renameNoReplace(temp, file)) {
        const int code = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        if (code == EEXIST) return AtomicWriteResult::taken;
        return fail(code, "putting the file in place");
    }
    // Flushed above: nothing of the file's is left for close to report.
    ::close(fd);

    // Make the rename itself durable; some file systems cannot sync a folder.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        const bool synced = ::fsync(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP;
        const int code = errno;
        ::close(dirFd);
        if (!synced) return fail(code, "flushing " + dir.string());
    }
    return AtomicWriteResult::written;
}

int removeLeftoverTemporaries(const std::filesystem::path& dir, std::string_view prefix) {
    if (prefix.empty()) return 0;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kRandomPart || name.substr(0, prefix.size()) != prefix ||
            !isRandomPart(name.substr(prefix.size())))
            continue;
        if (removeIfLeftOver(dirFd, entry->d_name)) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace vantorel
