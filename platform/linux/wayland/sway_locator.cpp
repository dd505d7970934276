// sway's IPC: messages framed as "i3-ipc", a 32-bit length and type in the
// machine's byte order, then JSON. GET_TREE gives every window's place and
// process; RUN_COMMAND moves one.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "wayland/window_locator.h"

namespace vantorel::linux_desktop::wayland {

namespace {

// Single characters and not a string, so that sizeof is 6 and no closing zero gets into the
// message.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kGetVersion = 7;
// 64 MiB, checked before the reply's buffer is allocated, as the length comes from the other end
// of the socket.
constexpr uint32_t kLargestReply = 64u << 20;

// All goes through request, over one connection opened at the first need and kept. A message's
// reply is read to its end before the next is sent, so the stream holds one exchange at a time.
class SwayLocator : public WindowLocator {
public:
    SwayLocator(std::string socketPath, std::chrono::milliseconds timeout)
        : path_(std::move(socketPath)), timeout_(timeout) {}
    ~SwayLocator() override {
        if (fd_ >= 0) ::close(fd_);
    }

    std::string name() const override { return "sway"; }

    // A complete reply is enough; what version it tells is not looked at.
    bool answers() override { return request(kGetVersion, {}).has_value(); }

    std::optional<LocatedWindow> focusedWindow() override {
        // A focused container that is no window does not count: find passes on only nodes with a
        // pid.
        return find([](const QJsonObject& node) { return node.value(QLatin1String("focused")).toBool(); });
    }

    std::optional<LocatedWindow> windowOf(pid_t pid) override {
        return find([pid](const QJsonObject& node) { return node.value(QLatin1String("pid")).toInt() == pid; });
    }

    // Looks the window up by process and exact title, then moves it by its id. Floating comes
    // first because sway places only floating windows at a position. The commas keep all four
    // commands on the matched window. A corner at 99.6,40.2 is sent as 100 40.
    bool placeOwnWindow(const std::string& title, pid_t ownPid, Point topLeft) override {
        const QString wanted = QString::fromStdString(title);
        std::optional<qint64> con;
        walkTree([&](const QJsonObject& node) {
            if (node.value(QLatin1String("pid")).toInt() != ownPid ||
                node.value(QLatin1String("name")).toString() != wanted)
                return true;
            con = node.value(QLatin1String("id")).toInteger();
            return false;
        });
        if (!con) return false;
        // By the window's own number: the program's other windows stay where they are.
        return command(QStringLiteral("[con_id=%1] floating enable, border none, move absolute position %2 %3, focus")
                           .arg(*con)
                           .arg(qRound(topLeft.x))
                           .arg(qRound(topLeft.y)));
    }

    // sway applies such a rule to windows that appear later, so this must come before the menu is
    // shown. The title is read as a regular expression, anchored to match the whole title.
    void prepareMenus(const std::string& title) override {
        // Floating from the moment they map: a menu laid out among the tiles
        // first would push the served window aside for a frame.
        // The commands quoted: unquoted, sway would run all but the first at
        // once, on whatever window has the focus.
        command(QStringLiteral("for_window [pid=%1 title=\"^%2$\"] \"floating enable, border none\"")
                    .arg(::getpid())
                    .arg(QString::fromStdString(title)));
    }

private:
    template <typename Match>
    std::optional<LocatedWindow> find(Match&& match) {
        std::optional<LocatedWindow> found;
        walkTree([&](const QJsonObject& node) {
            // Without this check a container's missing pid would read as 0 and could be taken for
            // a process.
            if (!node.contains(QLatin1String("pid")) || !match(node)) return true;
            // `rect` leaves out the title bar but not the side borders;
            // `window_rect` is the client inside it.
            const QJsonObject r = node.value(QLatin1String("rect")).toObject();
            const QJsonObject inner = node.value(QLatin1String("window_rect")).toObject();
            auto number = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toDouble(); };
            LocatedWindow w;
            w.pid = node.value(QLatin1String("pid")).toInt();
            // `window_rect` counts from the corner of `rect`, hence the sum: a `rect` at 100,50
            // with an inner 2,0 of 800x600 gives a client area at 102,50 of 800x600.
            w.clientArea = Rect{{number(r, "x") + number(inner, "x"), number(r, "y") + number(inner, "y")},
                                {number(inner, "width"), number(inner, "height")}};
            w.xwayland = node.value(QLatin1String("shell")).toString() == QLatin1String("xwayland");
            // sway tells the window's geometry, never where its surface
            // (with a shadow it draws itself) begins.
            w.clientDecorated = node.value(QLatin1String("border")).toString() == QLatin1String("csd");
            found = w;
            // Ends the walk: of several matching windows the first in tree order is taken.
            return false;
        });
        return found;
    }

    // Calls `visit` on each node below the root, windows and containers,
    // until it returns false.
    void walkTree(const std::function<bool(const QJsonObject&)>& visit) {
        // The tree is fetched afresh for each walk. If that fails `visit` is not called, which
        // callers see as no window found.
        const std::optional<QByteArray> reply = request(kGetTree, {});
        if (!reply) return;
        QJsonParseError error{};
        const QJsonDocument tree = QJsonDocument::fromJson(*reply, &error);
        if (error.error != QJsonParseError::NoError || !tree.isObject()) return;
        // Parents come before their children and tiled children before floating ones. A false goes
        // up through all levels and stops the whole walk.
        std::function<bool(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (!visit(node)) return false;
            for (const char* key : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
                    if (!walk(child.toObject())) return false;
            return true;
        };
        walk(tree.object());
    }

    bool command(const QString& text) {
        const std::optional<QByteArray> reply = request(kRunCommand, text.toUtf8());
        if (!reply) return false;
        const QJsonArray results = QJsonDocument::fromJson(*reply).array();
        // sway answers with one result for each command. An empty list, which is also what
        // unreadable JSON gives, must not pass as success in the loop below.
        if (results.isEmpty()) return false;
        for (const QJsonValue& r : results)
            if (!r.toObject().value(QLatin1String("success")).toBool()) return false;
        return true;
    }

    bool connectSocket() {
        if (fd_ >= 0) return true;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly shorter than the field, so that the zeroed address keeps a closing zero: with
        // 108 bytes the longest path is 107.
        if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path_.c_str(), path_.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Resets fd_, or the next call would take the unconnected socket for a working one.
            disconnect();
            return false;
        }
        return true;
    }

    void disconnect() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool transfer(char* data, size_t size, bool sending) {
        // One deadline for all the pieces of this transfer. request makes up to three transfers in
        // each of two attempts, so it can take six times the timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        while (size > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            // Also keeps a negative wait from poll, which would take it as waiting for ever.
            if (left.count() <= 0) return false;
            pollfd p{fd_, short(sending ? POLLOUT : POLLIN), 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the program.
            const ssize_t n = sending ? ::send(fd_, data, size, MSG_NOSIGNAL) : ::recv(fd_, data, size, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Zero from recv means that sway closed the connection.
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // One message and its reply; a connection that fails is made afresh once
    // (sway may have been restarted since).
    std::optional<QByteArray> request(uint32_t type, const QByteArray& payload) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connectSocket()) return std::nullopt;
            QByteArray message(kMagic, sizeof kMagic);
            // The length counts the payload alone: GET_TREE, with none, is sent as 14 bytes with
            // length 0.
            const uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
            message.append(reinterpret_cast<const char*>(header), sizeof header);
            message.append(payload);
            char replyHeader[sizeof kMagic + 2 * sizeof(uint32_t)];
            uint32_t fields[2] = {0, 0};
            if (transfer(message.data(), static_cast<size_t>(message.size()), true) &&
                transfer(replyHeader, sizeof replyHeader, false) &&
                std::memcmp(replyHeader, kMagic, sizeof kMagic) == 0) {
                // Copied, not cast: the numbers start at byte 6, which is not aligned for a
                // uint32_t.
                std::memcpy(fields, replyHeader + sizeof kMagic, sizeof fields);
                if (fields[1] == type && fields[0] <= kLargestReply) {
                    QByteArray reply(static_cast<qsizetype>(fields[0]), Qt::Uninitialized);
                    if (transfer(reply.data(), fields[0], false)) return reply;
                }
            }
            // After a failure, unread bytes of the old reply could be taken for the next header,
            // so the connection is dropped. The second attempt sends the message again, so a
            // command whose reply was lost may run twice and must bear that.
            disconnect();
        }
        return std::nullopt;
    }

    std::string path_;
    std::chrono::milliseconds timeout_;
    int fd_ = -1;
};

}  // namespace

// Never null and not connected yet: unlike with the other two makers, the caller has to ask
// answers() itself.
std::unique_ptr<WindowLocator> makeSwayLocator(const std::string& socketPath, std::chrono::milliseconds timeout) {
    return std::make_unique<SwayLocator>(socketPath, timeout);
}

}  // namespace vantorel::linux_desktop::wayland
