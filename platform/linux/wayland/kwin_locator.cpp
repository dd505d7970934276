// KWin: a script loaded over D-Bus (org.kde.KWin /Scripting) reads or moves
// windows and calls back with what it found. KWin 5.27 names its lists and
// the active window as clients, Plasma 6 as windows: the script asks for both.
#include <gio/gio.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "glib_ptr.h"
#include "wayland/window_locator.h"

namespace vantorel::linux_desktop::wayland {

namespace {

constexpr char kReplyInterface[] = "org.vantorel.Vantorel.KWinReply";
// How long a script that was run goes unanswered before all are started:
// KWin answers one it runs within 7 to 36 ms.
constexpr auto kRunUnanswered = std::chrono::milliseconds(40);
constexpr char kReplyXml[] =
    "<node><interface name='org.vantorel.Vantorel.KWinReply'>"
    "<method name='Reply'><arg type='s' name='json' direction='in'/></method>"
    "</interface></node>";

// The windows as the script lists them: both generations' names.
constexpr char kListWindows[] = R"(
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
var active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
var out = [];
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    var g = w.bufferGeometry, f = w.frameGeometry;
    out.push({pid: w.pid, caption: w.caption, active: w === active || w.active,
              xwayland: typeof w.windowId === "number" && w.windowId > 0,
              x: g.x, y: g.y, width: g.width, height: g.height,
              frameX: f.x, frameY: f.y, frameWidth: f.width, frameHeight: f.height});
}
reply(JSON.stringify(out));
)";

bool contains(const Rect& outer, const Rect& inner) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

}  // namespace

LocatedWindow kwinWindowFrom(pid_t pid, const Rect& buffer, const Rect& frame, bool xwayland) {
    LocatedWindow w;
    w.pid = pid;
    w.xwayland = xwayland;
    w.buffer = buffer;
    w.frame = frame;
    // A surface larger than its frame has a shadow of its own around the
    // window: the application decorates it, and the frame is its window.
    // Otherwise KWin's decorations, if any, are around the surface.
    w.clientDecorated = buffer != frame && contains(buffer, frame);
    w.clientArea = w.clientDecorated ? frame : buffer;
    return w;
}

namespace {

QString jsString(const QString& s) {
    // A JSON string is a JavaScript string literal.
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

class KWinLocator : public WindowLocator {
public:
    KWinLocator(GDBusConnection* bus, GMainContext* context, std::chrono::milliseconds timeout)
        : bus_(bus), context_(context), timeout_(timeout) {
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<KWinLocator*>(data);
                const gchar* json = nullptr;
                g_variant_get(parameters, "(&s)", &json);
                self->reply_ = QByteArray(json ? json : "");
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        GErrorOut error;
        const std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info(
            g_dbus_node_info_new_for_xml(kReplyXml, error.out()), &g_dbus_node_info_unref);
        // Calls for this object come on our own context, turned only while we wait.
        g_main_context_push_thread_default(context_);
        if (info) registration_ = g_dbus_connection_register_object(bus_.get(), "/", info.get()->interfaces[0], &vtable, this,
                                                          nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
    }
    ~KWinLocator() override {
        if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
        g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
        bus_.reset();
        g_main_context_unref(context_);
    }

    std::string name() const override { return "KWin"; }

    bool answers() override {
        const GVariantPtr reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", g_variant_new("(s)", "org.kde.KWin"), G_VARIANT_TYPE("(b)")));
        gboolean owned = false;
        if (reply) g_variant_get(reply.get(), "(b)", &owned);
        return registration_ && owned;
    }

    std::optional<LocatedWindow> focusedWindow() override {
        return find([](const QJsonObject& w) { return w.value(QLatin1String("active")).toBool(); });
    }

    std::optional<LocatedWindow> windowOf(pid_t pid) override {
        return find([pid](const QJsonObject& w) { return w.value(QLatin1String("pid")).toInt() == pid; });
    }

    bool placeOwnWindow(const std::string& title, pid_t ownPid, Point topLeft) override {
        // KWin ignores where a client asks to be: the script moves it, keeps
        // it above the others and out of the task bar, and activates it.
        const QString script = QStringLiteral(R"(
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
var placed = false;
for (var i = 0; i < list.length && !placed; ++i) {
    var w = list[i];
    if (w.pid !== %1 || w.caption !== %2) continue;
    var g = w.frameGeometry;
    w.frameGeometry = {x: %3, y: %4, width: g.width, height: g.height};
    w.keepAbove = true;
    w.skipTaskbar = true;
    w.skipPager = true;
    w.skipSwitcher = true;
    if (workspace.activeWindow !== undefined) workspace.activeWindow = w; else workspace.activeClient = w;
    placed = true;
}
reply(placed ? "true" : "false");
)")
                                   .arg(ownPid)
                                   .arg(jsString(QString::fromStdString(title)))
                                   .arg(qRound(topLeft.x))
                                   .arg(qRound(topLeft.y));
        const std::optional<QByteArray> answer = run(script);
        return answer && *answer == "true";
    }

private:
    template <typename Match>
    std::optional<LocatedWindow> find(Match&& match) {
        const std::optional<QByteArray> answer = run(QString::fromLatin1(kListWindows));
        if (!answer) return std::nullopt;
        const QJsonDocument list = QJsonDocument::fromJson(*answer);
        for (const QJsonValue& v : list.array()) {
            const QJsonObject w = v.toObject();
            if (!match(w)) continue;
            auto number = [&](const char* key) { return w.value(QLatin1String(key)).toDouble(); };
            return kwinWindowFrom(
                w.value(QLatin1String("pid")).toInt(),
                Rect{{number("x"), number("y")}, {number("width"), number("height")}},
                Rect{{number("frameX"), number("frameY")}, {number("frameWidth"), number("frameHeight")}},
                w.value(QLatin1String("xwayland")).toBool());
        }
        return std::nullopt;
    }

    GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType) {
        return g_dbus_connection_call_sync(bus_.get(), destination, path, interface, method, parameters, replyType,
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout_.count()),
                                           nullptr, nullptr);
    }

    // Loads `body` as a script, runs it, and waits for what it replies.
    std::optional<QByteArray> run(const QString& body) {
        // Numbered across the process: KWin refuses a name it still holds,
        // and another locator's script just unloaded may not be gone yet.
        static std::atomic<unsigned> scriptsMade{0};
        const std::string plugin = "vantorel-" + std::to_string(::getpid()) + "-" + std::to_string(++scriptsMade);
        // Where only this user reads it: the script runs inside the compositor.
        const std::filesystem::path file = std::filesystem::path(g_get_user_runtime_dir()) / (plugin + ".js");
        {
            std::ofstream out(file);
            out << "function reply(text) { callDBus("
                << jsString(QString::fromUtf8(g_dbus_connection_get_unique_name(bus_.get()))).toStdString()
                << ", \"/\", \"" << kReplyInterface << "\", \"Reply\", text); }\n"
                << body.toStdString();
            if (!out) return std::nullopt;
        }
        reply_.reset();
        std::optional<QByteArray> answer;
        const GVariantPtr loaded(call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                      g_variant_new("(ss)", file.c_str(), plugin.c_str()), G_VARIANT_TYPE("(i)")));
        gint id = -1;
        if (loaded) g_variant_get(loaded.get(), "(i)", &id);
        if (id >= 0) {
            const std::string path = "/" + std::to_string(id);
            const GVariantPtr ran(call("org.kde.KWin", path.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr));
            if (ran) {
                const auto start = std::chrono::steady_clock::now();
                const auto deadline = start + timeout_;
                bool startedAll = false;
                while (!reply_ && std::chrono::steady_clock::now() < deadline) {
                    if (!g_main_context_iteration(context_, FALSE)) g_usleep(500);
                    // KWin numbers a script by how many it holds, so a new one
                    // can get the number of one unloaded but not yet gone, and
                    // "run" then reaches that old one. Starting all loaded
                    // scripts runs ours wherever it is numbered.
                    if (!reply_ && !startedAll && std::chrono::steady_clock::now() - start > kRunUnanswered) {
                        startedAll = true;
                        const GVariantPtr started(
                            call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, nullptr));
                    }
                }
                answer = reply_;
            }
        }
        const GVariantPtr unloaded(call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                        g_variant_new("(s)", plugin.c_str()), G_VARIANT_TYPE("(b)")));
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return answer;
    }

    GObjectPtr<GDBusConnection> bus_;
    GMainContext* context_;
    std::chrono::milliseconds timeout_;
    guint registration_ = 0;
    std::optional<QByteArray> reply_;
};

}  // namespace

std::unique_ptr<WindowLocator> makeKWinLocator(std::chrono::milliseconds timeout) {
    GErrorOut error;
    const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!address) return nullptr;
    // A connection of its own: the script's call back is answered while the
    // program's own loop waits, without running anything else of it.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out());
    g_main_context_pop_thread_default(context);
    if (!bus) {
        g_main_context_unref(context);
        return nullptr;
    }
    auto locator = std::make_unique<KWinLocator>(bus, context, timeout);
    if (!locator->answers()) return nullptr;
    return locator;
}

}  // namespace vantorel::linux_desktop::wayland
