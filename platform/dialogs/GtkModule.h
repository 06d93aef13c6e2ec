#pragma once
// What the GTK module (velmorin-gtk.so) offers the dialogs backend: GTK message boxes, the
// fallback where SDL cannot draw its own, and the sign-up form. The program loads it the first
// time one of them is shown, so that a start does not bind GTK. Texts here are UTF-8; everything
// runs on the calling (main) thread. Private to the dialogs backend.
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SignUpDialog.h"

namespace plat::gtkmodule {

constexpr const char* kFile = "velmorin-gtk.so";
constexpr const char* kEntry = "velmorin_gtk_functions";

struct Functions {
    // False when GTK cannot open the display (nothing was shown).
    bool (*show)(const std::string& caption, const std::string& text, MessageIcon icon);
    // Shown: `yes` holds the answer (closing the box is No). False when nothing was shown.
    bool (*ask)(const std::string& caption, const std::string& text, MessageIcon icon, bool& yes);
    // The sign-up form until it ends (see SignUpView::Run; the countries in the order listed).
    // `open` holds the form while it is shown. False when GTK cannot open the display.
    bool (*signUp)(const SignUpTexts& texts, const std::vector<std::string>& countries,
                   const std::string& picturePath,
                   const std::function<SignUpVerdict(const SignUpFields&)>& onRegister,
                   void*& open, bool& succeeded);
    // An information box over `parent` (an open form, or null).
    void (*inform)(void* parent, const std::string& caption, const std::string& text);
};
using EntryFunction = const Functions* (*)();

// The program side: the module's functions, loaded at the first call. Null when the module
// cannot be loaded; the system's reason is then written once to the standard error stream.
const Functions* Load();

// The module side: GTK set up on this thread, asked once (GTK cannot be started a second time
// after a failure).
bool Ready();
// Lets GTK finish what closing a window left to do, so nothing stays on screen while the game's
// own loop runs again.
void Pump();
bool SignUp(const SignUpTexts& texts, const std::vector<std::string>& countries,
            const std::string& picturePath,
            const std::function<SignUpVerdict(const SignUpFields&)>& onRegister, void*& open,
            bool& succeeded);
void Inform(void* parent, const std::string& caption, const std::string& text);

} // namespace plat::gtkmodule
