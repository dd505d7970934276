/*
 * Tells whether the session is GNOME, whether the extension's files are installed and whether its
 * bus name has an owner, and adds the extension to the Shell's enabled list. At start, the first
 * two checks must pass before the settings are touched, and only a fresh addition is logged. The
 * setup notice repeats those two checks and then asks the session bus, giving text only if no
 * owner is found.
 */
#include "wayland/gnome_extension.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "glib_ptr.h"

namespace vantorel::linux_desktop::wayland {

namespace {

constexpr char kShellSchema[] = "org.gnome.shell";

// A null list counts as empty; an entry must match whole and in case.
bool listed(gchar** list, const char* entry) {
    for (gchar** p = list; p && *p; ++p)
        if (std::strcmp(*p, entry) == 0) return true;
    return false;
}

}  // namespace

bool runsUnderGnome() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) return false;
    // The variable can hold several names: "ubuntu:GNOME" splits into "ubuntu" and "GNOME" and so
    // matches.
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> names(g_strsplit(desktops, ":", -1), &g_strfreev);
    return listed(names.get(), "GNOME");
}

bool gnomeExtensionInstalled() {
    std::vector<std::filesystem::path> roots{g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) roots.emplace_back(*dir);
    // With an error code, exists() returns false on a directory it cannot read instead of
    // throwing, and the search goes on to the next root.
    std::error_code ignored;
    for (const auto& root : roots)
        if (std::filesystem::exists(root / "gnome-shell" / "extensions" / kGnomeExtensionUuid / "metadata.json", ignored))
            return true;
    return false;
}

bool gnomeExtensionRunning() {
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    // Blocks for at most 500 ms; a failed or late call leaves the reply null, which counts as not
    // running.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kGnomeExtensionBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500,
        nullptr, nullptr));
    gboolean owned = false;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

TurnOn turnOnGnomeExtension(GSettings* shell) {
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> enabled(g_settings_get_strv(shell, "enabled-extensions"),
                                                                 &g_strfreev);
    if (listed(enabled.get(), kGnomeExtensionUuid)) return TurnOn::alreadyOn;
    // Turned off in the Extensions application: the user's choice stands.
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> disabled(g_settings_get_strv(shell, "disabled-extensions"),
                                                                  &g_strfreev);
    if (listed(disabled.get(), kGnomeExtensionUuid)) return TurnOn::turnedOffByUser;
    // Holds pointers into `enabled`, which must stay alive until the list is written. The null
    // marks the end: {a, b} becomes {a, b, uuid, null}.
    std::vector<const gchar*> updated;
    for (gchar** p = enabled.get(); p && *p; ++p) updated.push_back(*p);
    updated.push_back(kGnomeExtensionUuid);
    updated.push_back(nullptr);
    g_settings_set_strv(shell, "enabled-extensions", updated.data());
    // GSettings writes in the background; this waits until the change is out, so that an early
    // exit does not lose it.
    g_settings_sync();
    return TurnOn::added;
}

TurnOn turnOnGnomeExtension() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looked up first because creating a GSettings for a schema that is not installed aborts the
    // program.
    const std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
        source ? g_settings_schema_source_lookup(source, kShellSchema, TRUE) : nullptr, &g_settings_schema_unref);
    if (!schema) return TurnOn::noShellSettings;
    GObjectPtr<GSettings> shell(g_settings_new_full(schema.get(), nullptr, nullptr));
    return turnOnGnomeExtension(shell.get());
}

void turnOnGnomeExtensionAtStart(const std::function<void(const std::string&)>& log) {
    // The Shell loads a newly enabled extension at the next login only.
    if (runsUnderGnome() && gnomeExtensionInstalled() && turnOnGnomeExtension() == TurnOn::added)
        log(std::string("turned on our GNOME Shell extension (") + kGnomeExtensionUuid +
            "): the history menu opens under the field after the next login");
}

std::string gnomeSetupNotice() {
    if (!runsUnderGnome() || !gnomeExtensionInstalled() || gnomeExtensionRunning()) return {};
    return "Log out and back in once to finish setting up GNOME. Until then, the history menu does not open under "
           "the search field.";
}

}  // namespace vantorel::linux_desktop::wayland
