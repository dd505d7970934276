// The windows' places on the screen, and our menu moved to one, for
// Vantorel: a Wayland client learns neither from the compositor itself.
// Shared by both extension formats; the file that includes it brings Gio,
// GLib, Meta and Main into scope.

const BUS_NAME = 'org.vantorel.Locator';
const OBJECT_PATH = '/org/vantorel/Locator';
const INTERFACE_XML = `<node>
  <interface name="org.vantorel.Locator">
    <!-- The window of process pid (titled title, unless empty); pid 0: the
         one with the keyboard. found, pid, title, frame and buffer rects
         (x, y, width, height), whether it is an X11 client. -->
    <method name="GetWindow">
      <arg type="u" name="pid" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="b" name="found" direction="out"/>
      <arg type="u" name="window_pid" direction="out"/>
      <arg type="s" name="window_title" direction="out"/>
      <arg type="(iiii)" name="frame" direction="out"/>
      <arg type="(iiii)" name="buffer" direction="out"/>
      <arg type="b" name="xwayland" direction="out"/>
    </method>
    <!-- Moves the caller's window titled title so that its frame's top left
         is at x, y, keeps it above the others and gives it the keyboard. A
         window the Shell does not know yet (asked for as it is shown) is
         waited for a moment, then moved as the Shell first shows it. -->
    <method name="PlaceWindow">
      <arg type="u" name="pid" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
      <arg type="b" name="placed" direction="out"/>
    </method>
  </interface>
</node>`;

function rectOf(r) {
    return [r.x, r.y, r.width, r.height];
}

// Only application windows: never the Shell's own actors or menus of others.
function applicationWindows() {
    return global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(w => w && !w.is_override_redirect() && w.get_window_type() !== Meta.WindowType.DESKTOP);
}

// shown: only windows on the screen now; without, also one the Shell has
// not shown yet, or has hidden.
function findWindow(pid, title, shown) {
    const windows = applicationWindows().filter(w => !shown || w.get_compositor_private().visible);
    if (pid === 0) {
        const focused = global.display.focus_window;
        return windows.find(w => w === focused) || null;
    }
    return windows.find(w => w.get_pid() === pid && (title === '' || w.get_title() === title)) || null;
}

// Moves it, keeps it above and gives it the keyboard. The Shell places a
// window of its own accord when it first shows it: a window not shown yet
// is moved again then, and shown at once, without the zoom new windows open
// with, which a menu does not have. now: false for a window being created,
// too early to move unless already shown.
function placeWindow(w, x, y, now = true) {
    const place = () => {
        w.move_frame(true, x, y);
        w.make_above();
        Main.activateWindow(w);
    };
    const actor = w.get_compositor_private();
    const shown = actor && actor.visible;
    if (now || shown)
        place();
    if (shown) return;
    if (actor) Main.wm.skipNextEffect(actor);
    const id = w.connect('shown', () => {
        w.disconnect(id);
        place();
    });
}

// How long a request for a window the Shell does not know yet waits for it:
// less than the caller waits for the answer.
const PENDING_MS = 300;

var VantorelLocator = class {
    enable() {
        this._ourCallers = new Set();
        this._pending = null;
        // A window asked for before the Shell knew it: its title comes a
        // moment after it is created.
        this._created = global.display.connect('window-created', (display, w) => {
            const p = this._pending;
            if (!p || w.get_pid() !== p.pid) return;
            const claim = () => {
                if (this._pending !== p || (p.title !== '' && w.get_title() !== p.title)) return false;
                placeWindow(w, p.x, p.y, false);
                this._answerPending(true);
                return true;
            };
            if (claim()) return;
            const id = w.connect('notify::title', () => {
                if (claim() || this._pending !== p) w.disconnect(id);
            });
        });
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._owner = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        if (this._created) global.display.disconnect(this._created);
        this._created = 0;
        this._answerPending(false);
        if (this._owner) Gio.bus_unown_name(this._owner);
        this._owner = 0;
        if (this._dbus) this._dbus.unexport();
        this._dbus = null;
        this._ourCallers = null;
    }

    // The session bus is the user's own, but any of the user's processes
    // may call: answer only those that run as the Shell's own user. A bus
    // never gives a connection's name to another: a caller asked once.
    _fromOurUser(invocation, then) {
        const sender = invocation.get_sender();
        const answer = () => {
            try {
                then();
            } catch (e) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', String(e));
            }
        };
        if (this._ourCallers.has(sender)) {
            answer();
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixUser', new GLib.Variant('(s)', [sender]),
            new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 1000, null, (bus, result) => {
                let uid = -1;
                try {
                    [uid] = bus.call_finish(result).deepUnpack();
                } catch (e) {
                    uid = -1;
                }
                if (uid !== new Gio.Credentials().get_unix_user()) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        'only the session\'s own user may ask');
                    return;
                }
                this._ourCallers.add(sender);
                answer();
            });
    }

    GetWindowAsync([pid, title], invocation) {
        this._fromOurUser(invocation, () => {
            const w = findWindow(pid, title, true);
            const none = [0, 0, 0, 0];
            invocation.return_value(new GLib.Variant('(bus(iiii)(iiii)b)', w
                ? [true, w.get_pid(), w.get_title() || '', rectOf(w.get_frame_rect()), rectOf(w.get_buffer_rect()),
                    w.get_client_type() === Meta.WindowClientType.X11]
                : [false, 0, '', none, none, false]));
        });
    }

    PlaceWindowAsync([pid, title, x, y], invocation) {
        this._fromOurUser(invocation, () => {
            const w = findWindow(pid, title, false);
            if (w) {
                placeWindow(w, x, y);
                invocation.return_value(new GLib.Variant('(b)', [true]));
                return;
            }
            // One at a time: the caller asks again for an older one.
            this._answerPending(false);
            const p = {pid, title, x, y, invocation, timeout: 0};
            p.timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, PENDING_MS, () => {
                p.timeout = 0;
                if (this._pending === p) this._answerPending(false);
                return GLib.SOURCE_REMOVE;
            });
            this._pending = p;
        });
    }

    _answerPending(placed) {
        const p = this._pending;
        if (!p) return;
        this._pending = null;
        if (p.timeout) GLib.source_remove(p.timeout);
        p.timeout = 0;
        p.invocation.return_value(new GLib.Variant('(b)', [placed]));
    }
};
