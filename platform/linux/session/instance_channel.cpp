#include "session/instance_channel.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "glib_ptr.h"

namespace vantorel::linux_desktop {

namespace {

constexpr char kReopen[] = "reopen\n";
constexpr gsize kMaxRequest = 64;
// Peers closed at once when the open-file limit is reached.
constexpr int kRoomAtTheLimit = 8;
constexpr guint kPatienceMs = 2000;
// After the open-file limit, a pause lets peers end before the next accept.
constexpr guint kLimitPauseMs = 100;

bool peerIsSameUser(GSocket* socket) {
    const GObjectPtr<GCredentials> credentials(g_socket_get_credentials(socket, nullptr));
    return credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == getuid();
}

// The session's runtime folder, when it is what it must be: ours, 0700.
// It is the session's to set up, so a wider mode is not ours to narrow.
int sessionRuntimeFolder(const char* runtime) {
    if (!runtime || *runtime != '/') return -1;
    ::mkdir(runtime, 0700);
    const int fd = ::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// `name` in the folder `parent`, made when missing, opened without following
// a link, and checked on the descriptor itself.
int privateFolderIn(int parent, const std::string& name, const std::string& path, std::string* error) {
    ::mkdirat(parent, name.c_str(), 0700);
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *error = path + " is a symbolic link, not a folder of this user's";
        else if (why == ENOTDIR)
            *error = path + " is not a folder";
        else
            *error = "cannot open " + path + ": " + std::strerror(why);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
    } else if (st.st_uid != getuid()) {
        *error = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        *error = "cannot make " + path + " private: " + std::strerror(errno);
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

GObjectPtr<GSocketConnection> connectTo(const std::string& path) {
    const GObjectPtr<GSocketClient> client(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), 1);
    const GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path.c_str()));
    return GObjectPtr<GSocketConnection>(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
}

}  // namespace

// One peer: read at most a line, answer a reopen request, let go of the rest.
struct Peer {
    struct InstanceServer::State* server;
    uint64_t id;
    GObjectPtr<GSocket> socket;
    std::string received;
    guint watch = 0;
    guint timer = 0;
};

struct InstanceServer::State {
    GObjectPtr<GSocket> listener;
    guint acceptWatch = 0;
    guint pause = 0;
    std::function<void()> onReopen;
    std::function<void(const std::string&)> log;
    // By age: the first is the oldest.
    std::map<uint64_t, std::unique_ptr<Peer>> peers;
    uint64_t nextId = 0;
    bool crowdLogged = false;
    bool limitLogged = false;

    ~State() {
        while (!peers.empty()) drop(peers.begin()->second.get());
        if (acceptWatch) g_source_remove(acceptWatch);
        if (pause) g_source_remove(pause);
        if (listener) g_socket_close(listener.get(), nullptr);
    }

    void drop(Peer* peer) {
        if (peer->watch) g_source_remove(peer->watch);
        if (peer->timer) g_source_remove(peer->timer);
        g_socket_close(peer->socket.get(), nullptr);
        peers.erase(peer->id);  // frees peer
    }

    void watchListener();
    void acceptAll();
    void add(GObjectPtr<GSocket> socket);
};

namespace {

gboolean onPeerReadable(GSocket* socket, GIOCondition, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    char buffer[kMaxRequest + 1];
    const gssize n = g_socket_receive(socket, buffer, sizeof buffer, nullptr, nullptr);
    if (n > 0) peer->received.append(buffer, static_cast<size_t>(n));
    const size_t end = peer->received.find('\n');
    if (n > 0 && end == std::string::npos && peer->received.size() <= kMaxRequest) return G_SOURCE_CONTINUE;
    const bool reopen = end != std::string::npos && peer->received.compare(0, end + 1, kReopen) == 0;
    InstanceServer::State* server = peer->server;
    if (reopen) g_socket_send(socket, "ok\n", 3, nullptr, nullptr);
    peer->watch = 0;  // removed by returning FALSE
    server->drop(peer);
    if (reopen) server->onReopen();
    return G_SOURCE_REMOVE;
}

gboolean onPeerTooSlow(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->timer = 0;
    peer->server->drop(peer);
    return G_SOURCE_REMOVE;
}

gboolean onListenerReadable(GSocket*, GIOCondition, gpointer data) {
    static_cast<InstanceServer::State*>(data)->acceptAll();
    return G_SOURCE_CONTINUE;
}

gboolean onPauseOver(gpointer data) {
    auto* state = static_cast<InstanceServer::State*>(data);
    state->pause = 0;
    state->watchListener();
    return G_SOURCE_REMOVE;
}

}  // namespace

void InstanceServer::State::watchListener() {
    GSource* source = g_socket_create_source(listener.get(), G_IO_IN, nullptr);
    // A socket source calls back with the socket and the condition.
    g_source_set_callback(source, G_SOURCE_FUNC(onListenerReadable), this, nullptr);
    acceptWatch = g_source_attach(source, nullptr);
    g_source_unref(source);
}

void InstanceServer::State::acceptAll() {
    for (;;) {
        GErrorOut failure;
        if (GObjectPtr<GSocket> socket{g_socket_accept(listener.get(), nullptr, failure.out())}) {
            add(std::move(socket));
            continue;
        }
        if (g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return;
        // Out of files (or another failure that would repeat at once): the
        // oldest peer makes room, and accepting waits a moment instead of
        // spinning on the same error.
        if (!limitLogged) {
            log("The reopen socket cannot take more connections (open-file limit); closing the oldest for now");
            limitLogged = true;
        }
        // Several go, not one: acting on a reopen needs files of its own
        // (the interface file, a pipe), and one freed slot is taken by the
        // next peer before that.
        for (int i = 0; i < kRoomAtTheLimit && !peers.empty(); ++i) drop(peers.begin()->second.get());
        g_source_remove(acceptWatch);
        acceptWatch = 0;
        pause = g_timeout_add(kLimitPauseMs, onPauseOver, this);
        return;
    }
}

void InstanceServer::State::add(GObjectPtr<GSocket> socket) {
    if (!peerIsSameUser(socket.get())) {
        g_socket_close(socket.get(), nullptr);
        return;
    }
    if (peers.size() >= kMaxPeers) {
        if (!crowdLogged) {
            log("More than " + std::to_string(kMaxPeers) + " connections to the reopen socket at once; closing the oldest");
            crowdLogged = true;
        }
        drop(peers.begin()->second.get());
    }
    GSocket* borrowed = socket.get();
    auto owned = std::make_unique<Peer>(Peer{this, nextId++, std::move(socket), {}});
    Peer* peer = owned.get();
    peers[peer->id] = std::move(owned);
    g_socket_set_blocking(borrowed, FALSE);
    GSource* source =
        g_socket_create_source(borrowed, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(source, G_SOURCE_FUNC(onPeerReadable), peer, nullptr);
    peer->watch = g_source_attach(source, nullptr);
    g_source_unref(source);
    peer->timer = g_timeout_add(kPatienceMs, onPeerTooSlow, peer);
}

bool RuntimeFolder::open(std::string* error, std::string* note) {
    close();
    std::string why;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (const int session = sessionRuntimeFolder(runtime); session >= 0) {
        path_ = std::string(runtime) + "/" + name_;
        fd_ = privateFolderIn(session, name_, path_, &why);
        ::close(session);
    } else {
        path_ = "/tmp/" + name_ + "-" + std::to_string(getuid());
        if (note && runtime && *runtime)
            *note = std::string("XDG_RUNTIME_DIR (") + runtime + ") is not a private folder of this user's; using " +
                    path_;
        const int tmp = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp < 0) why = std::string("cannot open /tmp: ") + std::strerror(errno);
        else {
            fd_ = privateFolderIn(tmp, path_.substr(5), path_, &why);
            ::close(tmp);
        }
    }
    if (fd_ < 0 && error) *error = why;
    return fd_ >= 0;
}

void RuntimeFolder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string RuntimeFolder::heldPathOf(const std::string& name) const {
    const std::string held = "/proc/self/fd/" + std::to_string(fd_);
    // Without /proc the path checked a moment ago is the best there is.
    return ::access(held.c_str(), X_OK) == 0 ? held + "/" + name : path_ + "/" + name;
}

bool sendReopenRequest(const std::string& socketPath) {
    if (socketPath.empty()) return false;
    const GObjectPtr<GSocketConnection> connection = connectTo(socketPath);
    if (!connection) return false;
    GSocket* socket = g_socket_connection_get_socket(connection.get());
    g_socket_set_timeout(socket, 2);
    bool taken = false;
    if (peerIsSameUser(socket) &&
        g_socket_send(socket, kReopen, std::strlen(kReopen), nullptr, nullptr) == static_cast<gssize>(std::strlen(kReopen))) {
        // The answer says the request was taken, not merely delivered.
        char answer[8] = {};
        taken = g_socket_receive(socket, answer, sizeof answer - 1, nullptr, nullptr) >= 2 &&
                std::strncmp(answer, "ok", 2) == 0;
    }
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    return taken;
}

InstanceServer::InstanceServer() = default;
InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const std::string& socketPath, std::function<void()> onReopen,
                            std::function<void(const std::string&)> log, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        state_.reset();
        return false;
    };
    if (socketPath.empty()) return fail("no private runtime folder for the instance socket");
    state_ = std::make_unique<State>();
    state_->onReopen = std::move(onReopen);
    state_->log = std::move(log);
    // What is there is a socket nobody listens on any more: the caller holds
    // the instance lock.
    ::unlink(socketPath.c_str());
    GErrorOut failure;
    state_->listener.reset(
        g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, failure.out()));
    const GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socketPath.c_str()));
    GSocket* listener = state_->listener.get();
    const bool listening = listener && g_socket_bind(listener, address.get(), FALSE, failure.out()) &&
                           (::chmod(socketPath.c_str(), 0600), g_socket_listen(listener, failure.out()));
    if (!listening)
        return fail("cannot listen at " + socketPath + ": " + (failure ? failure.get()->message : "unknown error"));
    g_socket_set_blocking(listener, FALSE);
    state_->watchListener();
    return true;
}

}  // namespace vantorel::linux_desktop
