#include "instance_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

namespace vantorel::linux_desktop {

namespace {

constexpr const char* kReopen = "reopen\n";

bool peerIsSameUser(qintptr fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == getuid();
}

// A folder only we can enter: ours, not a link, mode 0700.
bool privateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string instanceSocketPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && privateFolder(runtime))
        return std::string(runtime) + "/vantorel-instance";
    const std::string dir = "/tmp/vantorel-" + std::to_string(getuid());
    return privateFolder(dir) ? dir + "/instance" : std::string();
}

bool sendReopenRequest(const std::string& socketPath) {
    if (socketPath.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(1000)) return false;
    if (!peerIsSameUser(socket.socketDescriptor())) return false;
    socket.write(kReopen);
    if (!socket.waitForBytesWritten(1000)) return false;
    // The answer says the request was taken, not merely delivered.
    return socket.waitForReadyRead(2000) && socket.readAll().startsWith("ok");
}

bool InstanceServer::listen(const std::string& socketPath, std::function<void()> onReopen, std::string* error) {
    if (socketPath.empty()) {
        if (error) *error = "no private runtime folder for the instance socket";
        return false;
    }
    onReopen_ = std::move(onReopen);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only a socket that nobody answers on is taken over (a crashed instance's).
    if (!server_->listen(QString::fromStdString(socketPath))) {
        QLocalServer::removeServer(QString::fromStdString(socketPath));
        if (!server_->listen(QString::fromStdString(socketPath))) {
            if (error) *error = "cannot listen at " + socketPath + ": " + server_->errorString().toStdString();
            return false;
        }
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!peerIsSameUser(peer->socketDescriptor())) {
                peer->abort();
                continue;
            }
            // A peer that says nothing sensible soon is let go.
            QTimer::singleShot(2000, peer, [peer] { peer->abort(); });
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64) peer->abort();
                    return;
                }
                const QByteArray line = peer->readLine(64);
                if (line == kReopen) {
                    peer->write("ok\n");
                    peer->flush();
                    onReopen_();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

}  // namespace vantorel::linux_desktop
