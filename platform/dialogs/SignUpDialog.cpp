/*
 * Runs the sign-up form through the GTK module and reports whether a registration succeeded. Texts
 * and country names are converted from Windows-1251 to UTF-8 on the way in, while the callback is
 * passed on as it is and so receives its fields in UTF-8. The module keeps m_pDialog set while the
 * form is up, which lets Inform, called from the callback, put its box over the form.
 */
#include "platform/dialogs/SignUpDialog.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/AsciiCase.h"
#include "platform/base/Cp1251.h"
#include "platform/dialogs/GtkModule.h"
#include "platform/dialogs/MessageBox.h"

namespace plat {

// Names that differ only in ASCII case keep their given order.
std::vector<std::string> SortCountries(std::vector<std::string> countries) {
    std::stable_sort(countries.begin(), countries.end(), [](const auto& a, const auto& b) {
        return AsciiCompareNoCase(a, b) < 0;
    });
    return countries;
}

bool GtkSignUpView::Run(const SignUpTexts& texts, const std::vector<std::string>& countries,
                        const std::string& picturePath,
                        const std::function<SignUpVerdict(const SignUpFields&)>& onRegister) {
    if (!CanShowDialogs()) {
        std::fputs("The sign-up form needs a display; it was not shown.\n", stderr);
        return false;
    }
    const gtkmodule::Functions* gtk = gtkmodule::Load();
    if (gtk == nullptr)
        return false;
    SignUpTexts utf8 = texts;
    for (std::string* text :
         {&utf8.caption, &utf8.intro, &utf8.details, &utf8.explanation, &utf8.firstName,
          &utf8.lastName, &utf8.email, &utf8.city, &utf8.country, &utf8.registerNow,
          &utf8.doNotRegister})
        *text = Cp1251ToUtf8(*text);
    // Sorted before the conversion, so the comparison sees the Windows-1251 bytes; the caller's
    // list keeps its order.
    std::vector<std::string> listed = SortCountries(countries);
    for (std::string& name : listed)
        name = Cp1251ToUtf8(name);
    bool succeeded = false;
    if (!gtk->signUp(utf8, listed, picturePath, onRegister, m_pDialog, succeeded)) {
        std::fputs("The sign-up form needs a display; it was not shown.\n", stderr);
        return false;
    }
    return succeeded;
}

void GtkSignUpView::Inform(std::string_view caption, std::string_view text) {
    if (!CanShowDialogs())
        return;
    if (const gtkmodule::Functions* gtk = gtkmodule::Load())
        gtk->inform(m_pDialog, Cp1251ToUtf8(caption), Cp1251ToUtf8(text));
}

template <> SignUpView& Service<SignUpView>::Default() {
    static GtkSignUpView view;
    return view;
}

} // namespace plat
