// A GTK 3 window taller than its screen area: rows of labels in a scrolled
// pane, shown scrolled to the end, where the last row holds a search entry,
// a hidden entry and a text of several lines. Only the end is on screen.
//   tall_window_gtk [--rows N]   (40 by default)
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[]) {
    int rows = 40;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(1, std::atoi(argv[i + 1]));
    g_set_prgname("tall-window-gtk");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tall window");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // window > scroll pane > viewport > box > rows (box + 2 labels)
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), scroll);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(scroll), top);
    for (int row = 0; row < rows; ++row) {
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(top), line, FALSE, FALSE, 4);
        for (int c = 0; c < 2; ++c)
            gtk_box_pack_start(GTK_BOX(line),
                               gtk_label_new(("row " + std::to_string(row) + "." + std::to_string(c)).c_str()), FALSE,
                               FALSE, 0);
    }
    GtkWidget* last = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(top), last, FALSE, FALSE, 4);
    GtkWidget* search = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(search), "Search");
    gtk_box_pack_start(GTK_BOX(last), search, FALSE, FALSE, 0);
    GtkWidget* hidden = gtk_entry_new();
    gtk_widget_set_no_show_all(hidden, TRUE);
    gtk_box_pack_start(GTK_BOX(last), hidden, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(last), gtk_text_view_new(), FALSE, FALSE, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    gtk_widget_show_all(window);
    // Once laid out: the end in view.
    g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
            GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(data));
            gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v));
            return G_SOURCE_REMOVE;
        },
        scroll);
    gtk_main();
    return 0;
}
