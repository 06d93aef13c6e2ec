// The GTK module's sign-up form, built in code.
#include <gtk/gtk.h>

#include "platform/dialogs/GtkModule.h"

namespace plat::gtkmodule {

namespace {

constexpr int kPadding = 8;
constexpr int kEntryWidthChars = 24;

// The limit in characters makes a long text wrap instead of stretching the form. Zero alignment
// holds it at the top left when its cell is larger, as with the explanation beside five field
// rows.
GtkWidget* WrappedLabel(const std::string& text, int widthChars) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), widthChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    return label;
}

// Right-aligned, so each label ends next to its field whatever its length.
GtkWidget* FieldLabel(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    return label;
}

// `maxChars` counts characters, not UTF-8 bytes. Enter in the entry presses the dialog's default
// button, which SignUp sets to the registering one.
GtkWidget* Entry(int maxChars) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), maxChars);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), kEntryWidthChars);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    return entry;
}

// Returns a copy, since GTK owns the text and may change or free it with the entry.
std::string EntryText(GtkWidget* entry) {
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

} // namespace

// The result tells only whether the form was shown: cancelling returns true with `succeeded`
// false. When GTK is not ready, `open` and `succeeded` are left as the caller set them.
bool SignUp(const SignUpTexts& texts, const std::vector<std::string>& countries,
            const std::string& picturePath,
            const std::function<SignUpVerdict(const SignUpFields&)>& onRegister, void*& open,
            bool& succeeded) {
    if (!Ready())
        return false;
    GtkWidget* dialog = gtk_dialog_new();
    // Published before the loop, so that a box shown from within `onRegister` can be placed over
    // this form.
    open = dialog;
    gtk_window_set_title(GTK_WINDOW(dialog), texts.caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // Labels from the game's texts: no mnemonics, so an '_' in them shows as it is.
    GtkWidget* ok = gtk_button_new_with_label(texts.registerNow.c_str());
    GtkWidget* cancel = gtk_button_new_with_label(texts.doNotRegister.c_str());
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), ok, GTK_RESPONSE_OK);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
    // The button must be in the dialog and able to be the default before the next call, which
    // finds it by its response.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    GtkWidget* outer = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(outer), kPadding);
    gtk_grid_set_row_spacing(GTK_GRID(outer), kPadding);
    gtk_container_set_border_width(GTK_CONTAINER(outer), kPadding);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), outer);
    if (!picturePath.empty())
        gtk_grid_attach(GTK_GRID(outer), gtk_image_new_from_file(picturePath.c_str()), 0, 0, 1,
                        3);
    gtk_grid_attach(GTK_GRID(outer), WrappedLabel(texts.intro, 70), 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(outer), WrappedLabel(texts.details, 70), 1, 1, 1, 1);

    GtkWidget* group = gtk_frame_new(nullptr);
    gtk_grid_attach(GTK_GRID(outer), group, 1, 2, 1, 1);
    GtkWidget* inner = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(inner), kPadding);
    gtk_grid_set_row_spacing(GTK_GRID(inner), kPadding);
    gtk_container_set_border_width(GTK_CONTAINER(inner), kPadding);
    gtk_container_add(GTK_CONTAINER(group), inner);
    // Five rows high to match the five entries of `rows` below; a new field needs a larger span
    // here.
    gtk_grid_attach(GTK_GRID(inner), WrappedLabel(texts.explanation, 30), 0, 0, 1, 5);

    GtkWidget* firstName = Entry(kSignUpNameChars);
    GtkWidget* lastName = Entry(kSignUpNameChars);
    GtkWidget* email = Entry(kSignUpEmailChars);
    GtkWidget* city = Entry(kSignUpCityChars);
    GtkWidget* country = gtk_combo_box_text_new();
    // No entry is made active, so the form opens without a chosen country.
    for (const std::string& name : countries)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(country), name.c_str());
    const struct {
        const std::string& label;
        GtkWidget* field;
    } rows[] = {{texts.firstName, firstName},
                {texts.lastName, lastName},
                {texts.email, email},
                {texts.city, city},
                {texts.country, country}};
    int row = 0;
    for (const auto& r : rows) {
        gtk_grid_attach(GTK_GRID(inner), FieldLabel(r.label), 1, row, 1, 1);
        gtk_grid_attach(GTK_GRID(inner), r.field, 2, row, 1, 1);
        ++row;
    }
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(firstName);

    succeeded = false;
    // Each pass waits for one answer. Cancel, Escape or closing the window leaves with `succeeded`
    // still false. StayOpen runs the same dialog again, so what the player typed is still there to
    // correct.
    for (;;) {
        if (gtk_dialog_run(GTK_DIALOG(dialog)) != GTK_RESPONSE_OK)
            break;
        SignUpFields fields;
        fields.firstName = EntryText(firstName);
        fields.lastName = EntryText(lastName);
        fields.email = EntryText(email);
        fields.city = EntryText(city);
        // Null when no country is chosen, which leaves the field empty for `onRegister` to judge.
        // The string belongs to the caller, hence the g_free after copying.
        if (gchar* chosen = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(country))) {
            fields.country = chosen;
            g_free(chosen);
        }
        const SignUpVerdict verdict = onRegister(fields);
        if (verdict == SignUpVerdict::StayOpen)
            continue;
        succeeded = verdict == SignUpVerdict::Succeeded;
        break;
    }
    // Cleared before the window goes, so that no later Inform is given a destroyed parent.
    open = nullptr;
    gtk_widget_destroy(dialog);
    Pump();
    return true;
}

// Blocks in its own nested loop until answered, so when called from `onRegister` the form waits
// behind it. The text goes through "%s" so that a percent sign in it is shown rather than read as
// a format.
void Inform(void* parent, const std::string& caption, const std::string& text) {
    if (!Ready())
        return;
    GtkWidget* box = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                            GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    Pump();
}

} // namespace plat::gtkmodule
