// A plain GTK 3 program, the yardstick for the scale tests: it shows a small
// window and prints the window scale GTK draws it at ("scale N"), again each
// time the scale changes, until its standard input closes.
#include <gtk/gtk.h>

#include <cstdio>

namespace
{
void printScale (GtkWidget* window)
{
    std::printf ("scale %d\n", gtk_widget_get_scale_factor (window));
    std::fflush (stdout);
}

gboolean inputClosed (GIOChannel*, GIOCondition, gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}
} // namespace

int main (int argc, char** argv)
{
    gtk_init (&argc, &argv);
    auto* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), 64, 32);
    g_signal_connect (window, "notify::scale-factor", G_CALLBACK (+[] (GtkWidget* w, GParamSpec*, gpointer) { printScale (w); }), nullptr);
    gtk_widget_show (window);
    printScale (window);

    auto* input = g_io_channel_unix_new (0);
    g_io_add_watch (input, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), inputClosed, nullptr);
    gtk_main();
    return 0;
}
