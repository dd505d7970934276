// GNOME Shell, through our extension's interface on the session bus
// (gnome-shell/locator.js): a window's frame and buffer by pid, and our
// menu moved, kept above and activated.
#include <gio/gio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "glib_ptr.h"
#include "wayland/gnome_extension.h"
#include "wayland/surface_offsets.h"
#include "wayland/window_locator.h"

namespace vantorel::linux_desktop::wayland {

namespace {

constexpr char kObjectPath[] = "/org/vantorel/Locator";
constexpr char kInterface[] = "org.vantorel.Locator";

// Every query but placeOwnWindowLater is a blocking round trip that waits at most timeout_.
// Nothing is remembered between calls, and a failed call ends as an empty or false result, not as
// an error.
class GnomeLocator : public WindowLocator {
public:
    GnomeLocator(GDBusConnection* bus, std::chrono::milliseconds timeout) : bus_(bus), timeout_(timeout) {}

    std::string name() const override { return kGnomeLocatorName; }

    bool answers() override {
        // Asks the bus itself, not the extension, so a missing extension is a plain false and not
        // a failed call.
        const GVariantPtr reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", g_variant_new("(s)", kGnomeExtensionBusName),
                                     G_VARIANT_TYPE("(b)")));
        // A gboolean, not a bool: GLib writes a whole int through this pointer. It stays false
        // when the call brought no reply.
        gboolean owned = false;
        if (reply) g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    std::optional<LocatedWindow> focusedWindow() override { return window(0); }
    // Pid 0 is how focusedWindow asks for the active window, so it is refused here; a negative pid
    // would wrap round in the unsigned argument.
    std::optional<LocatedWindow> windowOf(pid_t pid) override { return pid > 0 ? window(pid) : std::nullopt; }

    bool placeOwnWindow(const std::string& title, pid_t ownPid, Point topLeft) override {
        // The casts drop a fraction: 99.6 is sent as 99.
        const GVariantPtr reply(call(kGnomeExtensionBusName, kObjectPath, kInterface, "PlaceWindow",
                                     g_variant_new("(usii)", guint32(ownPid), title.c_str(), gint32(topLeft.x),
                                                   gint32(topLeft.y)),
                                     G_VARIANT_TYPE("(b)")));
        gboolean placed = false;
        if (reply) g_variant_get(reply.get(), "(b)", &placed);
        return placed;
    }

    // The extension answers once the Shell knows the window, which needs
    // this client's own main loop to commit it: never waited for here.
    void placeOwnWindowLater(const std::string& title, pid_t ownPid, Point topLeft,
                             std::function<void(bool)> done) override {
        // The function is copied to the heap because this call returns before the answer comes.
        // GIO calls the callback once, on failure and timeout too, and that is where the copy is
        // freed. The locator itself is not passed along, so placed must stay static and use only
        // its arguments.
        g_dbus_connection_call(bus_.get(), kGnomeExtensionBusName, kObjectPath, kInterface, "PlaceWindow",
                               g_variant_new("(usii)", guint32(ownPid), title.c_str(), gint32(topLeft.x),
                                             gint32(topLeft.y)),
                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               static_cast<int>(timeout_.count()), nullptr, &GnomeLocator::placed,
                               new std::function<void(bool)>(std::move(done)));
    }

private:
    static void placed(GObject* bus, GAsyncResult* result, gpointer data) {
        // Takes back the function allocated in placeOwnWindowLater, so it is freed on return and
        // even if it throws. It must hold something callable, as it is called whatever the
        // outcome.
        const std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
        const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
        gboolean ok = false;
        if (reply) g_variant_get(reply.get(), "(b)", &ok);
        (*done)(ok);
    }

    std::optional<LocatedWindow> window(pid_t pid) {
        const GVariantPtr reply(call(kGnomeExtensionBusName, kObjectPath, kInterface, "GetWindow",
                                     g_variant_new("(us)", guint32(pid), ""),
                                     G_VARIANT_TYPE("(bus(iiii)(iiii)b)")));
        if (!reply) return std::nullopt;
        gboolean found = false, xwayland = false;
        guint32 windowPid = 0;
        // Borrowed from the reply by the "&s" below: not to be freed, nor used once the reply is
        // gone.
        const gchar* title = nullptr;
        gint32 fx = 0, fy = 0, fw = 0, fh = 0, bx = 0, by = 0, bw = 0, bh = 0;
        g_variant_get(reply.get(), "(bu&s(iiii)(iiii)b)", &found, &windowPid, &title, &fx, &fy, &fw, &fh, &bx, &by,
                      &bw, &bh, &xwayland);
        if (!found) return std::nullopt;
        const Rect buffer{{double(bx), double(by)}, {double(bw), double(bh)}};
        // Starts with the whole surface as the client area; the step below cuts the toolkit's own
        // frame off it.
        LocatedWindow located{pid_t(windowPid), buffer, bool(xwayland), std::nullopt, std::nullopt, false};
        // GNOME leaves a native client's decorations to the client: the
        // content starts after whatever frame its toolkit draws. Our own
        // windows here are the frameless menus.
        if (!located.xwayland && located.pid != ::getpid()) {
            // The process's loaded libraries are read only when its toolkit is not known already.
            const std::optional<Toolkit> known = knownToolkitOfProcess(located.pid);
            const Point offset = ownFrameOffset(known ? *known : drawingToolkitOf(located.pid));
            located.clientArea.origin.x += offset.x;
            located.clientArea.origin.y += offset.y;
            // The size shrinks by what the origin moved, so the right and bottom edges stay put. A
            // Qt surface at 100,200 of 806x633 becomes 103,230 of 803x603: the right edge is 906
            // both times.
            located.clientArea.size.width -= offset.x;
            located.clientArea.size.height -= offset.y;
        }
        return located;
    }

    GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType) {
        // Takes over the floating `parameters`, while the caller owns the reply. A reply of
        // another type than `replyType` counts as an error, so the callers can unpack without
        // checking. The flag keeps the bus from starting a service just because it was asked.
        return g_dbus_connection_call_sync(bus_.get(), destination, path, interface, method, parameters, replyType,
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout_.count()),
                                           nullptr, nullptr);
    }

    GObjectPtr<GDBusConnection> bus_;
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<WindowLocator> makeGnomeLocator(std::chrono::milliseconds timeout) {
    // The connection the whole process shares: unlike KWin's private one, it must not be closed
    // here.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    auto locator = std::make_unique<GnomeLocator>(bus, timeout);
    // Null when the extension is not on the bus, which lets locatorForSession go on to say why.
    if (!locator->answers()) return nullptr;
    return locator;
}

}  // namespace vantorel::linux_desktop::wayland
