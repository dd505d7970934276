// GNOME Shell 43 and 44: a script with init(), enable() and disable().
/* exported init */
const {Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;

// @LOCATOR@

function init() {
    return new VantorelLocator();
}
