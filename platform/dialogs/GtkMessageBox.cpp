// The GTK module's message boxes and its entry.
#include <gtk/gtk.h>

#include "platform/dialogs/GtkModule.h"

namespace plat::gtkmodule {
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

// Runs the box until answered and lets its window go before returning.
int Run(const std::string& caption, const std::string& text, MessageIcon icon,
        GtkButtonsType buttons) {
    GtkWidget* box =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, ToGtk(icon), buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    // Enter answers the default (Yes, or the lone OK); Escape closes the box as No or OK.
    gtk_dialog_set_default_response(GTK_DIALOG(box), buttons == GTK_BUTTONS_YES_NO
                                                         ? GTK_RESPONSE_YES
                                                         : GTK_RESPONSE_OK);
    // Without a window manager nothing gives a new window the keyboard: the box takes it once
    // it is shown, or Enter and Escape would go to the game's window under it.
    g_signal_connect(box, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                         gtk_window_present(GTK_WINDOW(w));
                         return FALSE;
                     }),
                     nullptr);
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    Pump();
    return response;
}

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

} // namespace

bool Ready() {
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    return ready;
}

void Pump() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace plat::gtkmodule

extern "C" __attribute__((visibility("default"))) const plat::gtkmodule::Functions*
velmorin_gtk_functions() {
    static_assert(
        std::is_same_v<decltype(&velmorin_gtk_functions), plat::gtkmodule::EntryFunction>);
    static constexpr plat::gtkmodule::Functions functions{
        &plat::gtkmodule::Show, &plat::gtkmodule::Ask, &plat::gtkmodule::SignUp,
        &plat::gtkmodule::Inform};
    return &functions;
}
