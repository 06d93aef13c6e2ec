#include "platform/dialogs/GtkMessageBox.h"

#include <gtk/gtk.h>

namespace plat::gtkbox {
namespace {

GtkMessageType ToGtk(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return GTK_MESSAGE_ERROR;
    case MessageIcon::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageIcon::Information:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

bool Ready() {
    // Asked once: GTK cannot be started a second time after a failure.
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    return ready;
}

// Runs the box until answered and lets its window go before returning.
int Run(const std::string& caption, const std::string& text, MessageIcon icon,
        GtkButtonsType buttons) {
    GtkWidget* box =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, ToGtk(icon), buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    if (buttons == GTK_BUTTONS_YES_NO)
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    while (gtk_events_pending())
        gtk_main_iteration();
    return response;
}

} // namespace

bool Show(const std::string& caption, const std::string& text, MessageIcon icon) {
    if (!Ready())
        return false;
    Run(caption, text, icon, GTK_BUTTONS_OK);
    return true;
}

bool Ask(const std::string& caption, const std::string& text, MessageIcon icon, bool& yes) {
    if (!Ready())
        return false;
    yes = Run(caption, text, icon, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
    return true;
}

} // namespace plat::gtkbox
