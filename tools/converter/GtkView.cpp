/*
 * Shows conversion progress in a GTK window that lives on the thread calling run, while another
 * thread drives it. Each update packs its values into a closure, which Post queues for the main
 * loop, so updates appear in the order they were made. Init has to succeed before run, which
 * builds the widgets, counts down the latch and then stays in the loop until the task posted by
 * finish quits it.
 */
#include "tools/converter/GtkView.h"

#include <future>
#include <gtk/gtk.h>

#include "tools/converter/DisplayText.h"

namespace tollvane {

namespace {

gboolean RunTask(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Makes the idle source run once; GLib then drops it and calls DeleteTask, which frees the
    // heap copy made by Post.
    return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// Only the worker ends the window.
gboolean RefuseDelete(GtkWidget*, GdkEvent*, gpointer) {
    // TRUE stops GTK's default handler, which would destroy the window while queued tasks still
    // use its widgets.
    return TRUE;
}

// Any response counts, closing the box included. The promise lives on the waiting thread's stack
// and may vanish as soon as set_value wakes that thread, so it is touched last.
void Acknowledge(GtkDialog* dialog, gint, gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    static_cast<std::promise<void>*>(data)->set_value();
}

} // namespace

bool GtkView::Init() {
    // GTK sees no argument of ours: the list path is never taken for one of its options.
    int argc = 1;
    char name[] = "tollvane";
    char* args[] = {name, nullptr};
    char** argv = args;
    return gtk_init_check(&argc, &argv) != FALSE;
}

void GtkView::Post(std::function<void()> task) {
    // Always queued: g_main_context_invoke would run the task at once on the calling thread
    // whenever the main loop is not running yet (before gtk_main), and GTK is not thread-safe.
    g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, new std::function<void()>(std::move(task)),
                    DeleteTask);
}

void GtkView::run(std::latch& ready) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, "Tollvane");
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(RefuseDelete), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 10);
    m_path = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(m_path), FALSE);
    gtk_entry_set_has_frame(GTK_ENTRY(m_path), FALSE);
    gtk_widget_set_can_focus(m_path, FALSE);
    gtk_widget_set_sensitive(m_path, FALSE);
    gtk_widget_set_size_request(m_path, 434, -1);
    m_bar = gtk_progress_bar_new();
    gtk_widget_set_size_request(m_bar, 434, 22);
    gtk_box_pack_start(GTK_BOX(box), m_path, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), m_bar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), box);
    gtk_widget_show_all(m_window);

    // The widgets exist from here on. Tasks posted before gtk_main starts simply wait in the
    // queue.
    ready.count_down();
    gtk_main();
}

void GtkView::setPath(const std::string& path) {
    // The text is converted on the calling thread and owned by the closure, since `path` may be
    // gone when the task runs.
    Post([this, text = ToDisplayText(path)] {
        gtk_entry_set_text(GTK_ENTRY(m_path), text.c_str());
        // A long path shows its end, where the file name is.
        gtk_editable_set_position(GTK_EDITABLE(m_path), -1);
    });
}

void GtkView::setProgress(int percent) {
    // Keeps the fraction within 0 to 1: 37 gives 0.37, -5 gives 0.0 and 250 gives 1.0.
    const double fraction = percent < 0 ? 0.0 : percent > 100 ? 1.0 : percent / 100.0;
    Post([this, fraction] { gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_bar), fraction); });
}

void GtkView::showErrorAndWait(const std::string& message) {
    showBoxAndWait(GTK_MESSAGE_INFO, "Error", message);
}

void GtkView::showWarningAndWait(const std::string& message) {
    showBoxAndWait(GTK_MESSAGE_WARNING, "Warning", message);
}

// Blocks until the box is answered, so it must not be called on the thread running the main loop:
// that thread would wait for a task only it can run.
void GtkView::showBoxAndWait(int type, const char* title, const std::string& message) {
    std::promise<void> acknowledged;
    std::future<void> done = acknowledged.get_future();
    // Capturing the promise by reference works because this frame stays alive in the wait below.
    // `title` is kept as a bare pointer, so it has to outlive the task; both callers pass
    // literals. The "%s" format keeps percent signs in the message literal.
    Post([this, type, title, text = ToDisplayText(message), &acknowledged] {
        GtkWidget* box = gtk_message_dialog_new(
            GTK_WINDOW(m_window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            static_cast<GtkMessageType>(type), GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), title);
        g_signal_connect(box, "response", G_CALLBACK(Acknowledge), &acknowledged);
        gtk_widget_show(box);
    });
    done.wait();
}

void GtkView::finish() {
    // Queued behind earlier updates, so those still find their widgets. Nothing that uses the
    // widgets may be posted after it, as the pointers become null.
    Post([this] {
        gtk_widget_destroy(m_window);
        m_window = m_path = m_bar = nullptr;
        gtk_main_quit();
    });
}

} // namespace tollvane

tollvane::ProgressView* tollvane_open_window_view() {
    return tollvane::GtkView::Init() ? new tollvane::GtkView() : nullptr;
}
