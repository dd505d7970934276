/*
 * Passes a one-line request over a Unix socket between two processes of the same user. The calls
 * belong in this order: instanceSocketPath for the path, sendReopenRequest, and only if that
 * returns false InstanceServer::listen, which deletes whatever stands at the path. On the
 * listening side onIncoming makes one Peer for each connection it accepts, and the peer ends
 * itself when its line is complete, its connection fails or its timer runs out. The server's
 * callbacks run on the default GLib main loop, so requests wait until that loop turns.
 */
#include "instance_channel.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vantorel::linux_desktop {

namespace {

// The newline marks the end: without it the receiver could not tell a whole request from the first
// part of one.
constexpr char kReopen[] = "reopen\n";
constexpr gsize kMaxRequest = 64;
constexpr guint kPatienceMs = 2000;

// The kernel reports who is at the other end, so the answer does not rest on anything the peer
// sends. Missing credentials count as another user.
bool peerIsSameUser(GSocket* socket) {
    GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
    if (!credentials) return false;
    const uid_t uid = g_credentials_get_unix_user(credentials, nullptr);
    g_object_unref(credentials);
    return uid == getuid();
}

// A folder only we can enter: ours, not a link, mode 0700.
bool privateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // The result of mkdir is not looked at, since the folder may exist already; this check
    // decides. lstat looks at the name itself, so a symbolic link fails S_ISDIR, and a mode of
    // 0750 fails because 0750 & 077 leaves 050.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// Returns a connection that the caller must close and release, or null. The one-second timeout
// keeps a start of the program from hanging on a socket that does not respond.
GSocketConnection* connectTo(const std::string& path) {
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 1);
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    g_object_unref(client);
    return connection;
}

// One peer: read at most a line, answer a reopen request, let go of the rest.
struct Peer {
    // Allocated by onIncoming and deleted by finish, so a peer must not be touched after that
    // call. watch and timer hold the ids of live sources; a running callback zeroes its own first,
    // because its return value already removes that source.
    GSocketConnection* connection;
    std::function<void()>* onReopen;
    std::string received;
    guint watch = 0;
    guint timer = 0;

    void finish() {
        if (watch) g_source_remove(watch);
        if (timer) g_source_remove(timer);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
        delete this;
    }
};

// Gathers the request over as many calls as it takes. After "reop" it waits for more; "reopen"
// with its newline has end at 6, so the first 7 characters are compared and match. Input that
// ends, or grows past 64 characters, without a newline is dropped with no answer.
gboolean onPeerReadable(GSocket* socket, GIOCondition, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    char buffer[kMaxRequest + 1];
    const gssize n = g_socket_receive(socket, buffer, sizeof buffer, nullptr, nullptr);
    if (n > 0) peer->received.append(buffer, static_cast<size_t>(n));
    const size_t end = peer->received.find('\n');
    if (n <= 0 || end != std::string::npos || peer->received.size() > kMaxRequest) {
        if (peer->received.compare(0, end == std::string::npos ? peer->received.size() : end + 1, kReopen) == 0 &&
            end != std::string::npos) {
            g_socket_send(socket, "ok\n", 3, nullptr, nullptr);
            (*peer->onReopen)();
        }
        peer->watch = 0;  // removed by returning FALSE
        peer->finish();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean onPeerTooSlow(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->timer = 0;
    peer->finish();
    return G_SOURCE_REMOVE;
}

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    GSocket* socket = g_socket_connection_get_socket(connection);
    if (!peerIsSameUser(socket)) return TRUE;  // closed when the service lets go of it
    // The extra reference keeps the connection open after the service lets go of its own; finish
    // gives it back.
    auto* peer = new Peer{G_SOCKET_CONNECTION(g_object_ref(connection)), static_cast<std::function<void()>*>(data), {}};
    // A blocking read would stall the whole main loop on a slow peer.
    g_socket_set_blocking(socket, FALSE);
    GSource* source = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    // A socket source calls back with the socket and the condition.
    g_source_set_callback(source, G_SOURCE_FUNC(onPeerReadable), peer, nullptr);
    peer->watch = g_source_attach(source, nullptr);
    g_source_unref(source);
    peer->timer = g_timeout_add(kPatienceMs, onPeerTooSlow, peer);
    return TRUE;
}

}  // namespace

// A relative XDG_RUNTIME_DIR, or one open to others, is passed over for a folder named by user id:
// user 1000 gets /tmp/vantorel-1000/instance. The result is empty when that folder is not private
// either, and both sendReopenRequest and listen then return false.
std::string instanceSocketPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && privateFolder(runtime))
        return std::string(runtime) + "/vantorel-instance";
    const std::string dir = "/tmp/vantorel-" + std::to_string(getuid());
    return privateFolder(dir) ? dir + "/instance" : std::string();
}

bool sendReopenRequest(const std::string& socketPath) {
    if (socketPath.empty()) return false;
    GSocketConnection* connection = connectTo(socketPath);
    if (!connection) return false;
    GSocket* socket = g_socket_connection_get_socket(connection);
    // Bounds the wait for the answer, so an instance that accepts but does not reply gives false
    // after two seconds.
    g_socket_set_timeout(socket, 2);
    bool taken = false;
    if (peerIsSameUser(socket) &&
        g_socket_send(socket, kReopen, std::strlen(kReopen), nullptr, nullptr) == static_cast<gssize>(std::strlen(kReopen))) {
        // The answer says the request was taken, not merely delivered.
        char answer[8] = {};
        // The last byte of the zeroed buffer is left out of the read, so the answer stays
        // terminated.
        taken = g_socket_receive(socket, answer, sizeof answer - 1, nullptr, nullptr) >= 2 &&
                std::strncmp(answer, "ok", 2) == 0;
    }
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return taken;
}

InstanceServer::~InstanceServer() {
    if (service_) {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
}

bool InstanceServer::listen(const std::string& socketPath, std::function<void()> onReopen, std::string* error) {
    if (socketPath.empty()) {
        if (error) *error = "no private runtime folder for the instance socket";
        return false;
    }
    // The signal below passes the address of this member on to the peers, so the server must stay
    // at one place in memory while it listens.
    onReopen_ = std::move(onReopen);
    // Only a socket that nobody answers on is taken over (a crashed instance's):
    // a live one would have taken the reopen request before we got here.
    ::unlink(socketPath.c_str());
    service_ = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(socketPath.c_str());
    GError* failure = nullptr;
    const gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &failure);
    g_object_unref(address);
    if (!added) {
        if (error) *error = "cannot listen at " + socketPath + ": " + (failure ? failure->message : "unknown error");
        if (failure) g_error_free(failure);
        return false;
    }
    ::chmod(socketPath.c_str(), 0600);
    g_signal_connect(service_, "incoming", G_CALLBACK(onIncoming), &onReopen_);
    g_socket_service_start(service_);
    return true;
}

}  // namespace vantorel::linux_desktop
