// Behaves like the served application where Vantorel looks: a search field in
// a tool bar that, on Return, sets its text anew and selects all of it.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <optional>
#include <string>

#include "command_line.h"

namespace {

bool refuseAccessibleWrites = false;

// Some applications answer an accessibility write of a field's text as done
// and keep their text (a web page drawing its field anew). This makes the
// field behave so; typing into it still works.
void refuseTextWrites(GtkWidget* field) {
    AtkObject* accessible = gtk_widget_get_accessible(field);
    if (!accessible) return;
    auto* editable = static_cast<AtkEditableTextIface*>(
        g_type_interface_peek(G_OBJECT_GET_CLASS(accessible), ATK_TYPE_EDITABLE_TEXT));
    if (editable) editable->set_text_contents = [](AtkEditableText*, const gchar*) {};
}

struct Window {
    GtkEntry* field;
    GtkLabel* body;
};

void commitSearch(GtkEntry* field, gpointer data) {
    auto* window = static_cast<Window*>(data);
    const std::string text = gtk_entry_get_text(field);
    // gtk_entry_set_text ignores a text equal to the current one; clearing
    // first makes the field really set its text anew.
    gtk_entry_set_text(field, "");
    gtk_entry_set_text(field, text.c_str());
    gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
    gtk_label_set_text(window->body, ("Searched: " + text).c_str());
}

void openWindow() {
    static int opened = 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK Sample Notes");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, -1);
    // There is no window manager: offset each window so all stay visible.
    gtk_window_move(GTK_WINDOW(window), 40 * opened, 40 * opened);
    if (opened++ == 0) g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The tool bar is the window's only child so that it sits directly under
    // the frame; the body is a second tool item.
    GtkWidget* toolBar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(toolBar), GTK_TOOLBAR_TEXT);
    gtk_container_add(GTK_CONTAINER(window), toolBar);

    GtkWidget* field = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(field), "Search");
    gtk_entry_set_width_chars(GTK_ENTRY(field), 30);
    if (refuseAccessibleWrites) refuseTextWrites(field);
    GtkToolItem* fieldItem = gtk_tool_item_new();
    gtk_container_add(GTK_CONTAINER(fieldItem), field);
    gtk_toolbar_insert(GTK_TOOLBAR(toolBar), fieldItem, -1);

    GtkWidget* body = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(body), 0.0f);
    GtkToolItem* bodyItem = gtk_tool_item_new();
    gtk_tool_item_set_expand(bodyItem, TRUE);
    gtk_container_add(GTK_CONTAINER(bodyItem), body);
    gtk_toolbar_insert(GTK_TOOLBAR(toolBar), bodyItem, -1);

    // Lives as long as the process; windows are never closed but by quitting.
    auto* state = new Window{GTK_ENTRY(field), GTK_LABEL(body)};
    g_signal_connect(field, "activate", G_CALLBACK(commitSearch), state);
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char* argv[]) {
    const vantorel::CommandLineSpec spec{
        "vantorel-gtk-sample-app",
        "[--refuse-accessible-writes]",
        "A GTK sample application with a search field in its tool bar;\n"
        "SIGUSR1 opens one more window.",
        {{"refuse-accessible-writes", "", "answer an accessibility write of the field's text as done,\n"
                                          "and keep the text"}},
        ""};
    const auto done = vantorel::parseCommandLine(argc, argv, spec, [](std::string_view option, const char* operand) {
        std::optional<std::string> problem;
        if (option == "refuse-accessible-writes") refuseAccessibleWrites = true;
        else problem = "unexpected argument " + std::string(operand);
        return problem;
    });
    if (done) return *done;
    // AT-SPI reports the program name as the application name.
    g_set_prgname("com.evernote.Evernote");
    // GTK's own options (--display, …) are not ours to offer.
    int gtkArgc = 1;
    gtk_init(&gtkArgc, &argv);
    openWindow();
    // SIGUSR1 opens one more window, for tests of windows created later.
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer) -> gboolean {
            openWindow();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_main();
    return 0;
}
