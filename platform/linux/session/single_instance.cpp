#include "session/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vantorel::linux_desktop {

namespace {

// The running instance may still be starting (its socket not yet served):
// a later start keeps asking this long.
constexpr auto kHandOverPatience = std::chrono::seconds(20);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// The descriptor a start before the last execv handed on in `variable`, if
// it is still the lock file in `folder`.
int inheritedLock(int folder, const std::string& variable) {
    const char* value = std::getenv(variable.c_str());
    if (!value) return -1;
    const int fd = std::atoi(value);
    unsetenv(variable.c_str());
    struct stat held {};
    struct stat there {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || ::fstatat(folder, "lock", &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != there.st_dev || held.st_ino != there.st_ino)
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

SingleInstance::SingleInstance(std::string programName, std::string lockVariable)
    : folder_(std::move(programName)), lockVariable_(std::move(lockVariable)) {}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Claim SingleInstance::claim(std::string* message) {
    std::string why;
    if (!folder_.open(&why, message)) {
        // Another user's folder would let a second copy run beside this one.
        if (message) *message = why + ": not starting, as a second copy could run beside this one";
        return Claim::refused;
    }
    const std::string path = folder_.path() + "/lock";
    const std::string socket = folder_.heldPathOf("instance");
    int fd = inheritedLock(folder_.fd(), lockVariable_);
    if (fd < 0) fd = ::openat(folder_.fd(), "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        if (sendReopenRequest(socket)) return Claim::handedOver;
        if (message) *message = "cannot open " + path + ": " + std::strerror(error) + "; not starting a second copy";
        return Claim::refused;
    }
    const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd_ = fd;
            return Claim::run;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without locks: the socket alone decides.
            if (message) *message = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return sendReopenRequest(socket) ? Claim::handedOver : Claim::run;
        }
        if (sendReopenRequest(socket)) {
            ::close(fd);
            return Claim::handedOver;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            if (message) *message = "another instance is running but does not answer; not starting a second one";
            return Claim::refused;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool SingleInstance::listen(std::function<void()> onReopen, std::function<void(const std::string&)> log,
                            std::string* error) {
    const bool listening = server_.listen(folder_.heldPathOf("instance"), std::move(onReopen), std::move(log), error);
    // The socket is bound and the lock open: the folder's descriptor is not
    // needed any more, and at a low open-file limit every one counts.
    folder_.close();
    return listening;
}

void SingleInstance::keepAcrossRestart() {
    if (lockFd_ < 0) return;
    ::fcntl(lockFd_, F_SETFD, 0);
    setenv(lockVariable_.c_str(), std::to_string(lockFd_).c_str(), 1);
}

}  // namespace vantorel::linux_desktop
