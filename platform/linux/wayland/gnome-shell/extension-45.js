// GNOME Shell 45 and later: an ES module whose default export is the extension.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// @LOCATOR@

export default class VantorelLocatorExtension extends Extension {
    enable() {
        this._locator = new VantorelLocator();
        this._locator.enable();
    }

    disable() {
        this._locator.disable();
        this._locator = null;
    }
}
