// A GTK 3 window of many accessible objects, for timing searches below it:
// rows of labels in nested boxes, a few entries among them and a search
// entry at the very end. `--objects N` (default 5000) is how many accessible
// objects the window holds below it, give or take a row; `--at-end 1` shows
// it scrolled to the end, where the search entry is, in a row of its own.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[]) {
    int objects = 5000;
    bool atEnd = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--objects") == 0) objects = std::max(10, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--at-end") == 0) atEnd = std::atoi(argv[i + 1]) != 0;
    }
    g_set_prgname("wide-window-gtk");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Wide window");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // window > scroll pane > viewport > box > sections > rows (box + 4 labels)
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), scroll);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(scroll), top);
    int made = 3;
    GtkWidget* section = nullptr;
    for (int row = 0; made < objects - 2; ++row) {
        if (row % 20 == 0) {
            section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_box_pack_start(GTK_BOX(top), section, FALSE, FALSE, 0);
            ++made;
        }
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(section), line, FALSE, FALSE, 0);
        ++made;
        for (int c = 0; c < 4; ++c) {
            GtkWidget* cell;
            // Now and then a plain entry, which a search finds but is no search field.
            if (c == 3 && row % 250 == 0)
                cell = gtk_entry_new();
            else
                cell = gtk_label_new(("row " + std::to_string(row) + "." + std::to_string(c)).c_str());
            gtk_box_pack_start(GTK_BOX(line), cell, FALSE, FALSE, 0);
            ++made;
        }
    }
    GtkWidget* search = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(search), "Search");
    if (atEnd) {
        // In a row of its own, as deep as the rows' cells: the last level the search reads.
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(line), gtk_label_new("Find"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(line), search, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(section), line, FALSE, FALSE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(section), search, FALSE, FALSE, 0);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_widget_show_all(window);
    if (atEnd)
        g_idle_add(
            [](gpointer data) -> gboolean {
                GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(data));
                gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v));
                return G_SOURCE_REMOVE;
            },
            scroll);
    gtk_main();
    return 0;
}
