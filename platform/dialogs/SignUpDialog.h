#pragma once
// The player's sign-up form: first and last name, e-mail, city and a country from a list, with a
// picture and the game's texts around them, and the message boxes shown over it. The game's
// texts are Windows-1251; what the player types comes back as UTF-8.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Service.h"

namespace plat {

struct SignUpTexts { // Windows-1251
    std::string caption, intro, details, explanation;
    std::string firstName, lastName, email, city, country;
    std::string registerNow, doNotRegister;
};

struct SignUpFields { // UTF-8, as typed
    std::string firstName, lastName, email, city;
    std::string country; // empty when none is chosen
};

// What pressing the register button led to.
enum class SignUpVerdict { StayOpen, Succeeded, Failed };

// Entry limits of the form.
constexpr int kSignUpNameChars = 255;
constexpr int kSignUpEmailChars = 1023;
constexpr int kSignUpCityChars = 1023;

class SignUpView {
public:
    virtual ~SignUpView() = default;
    // Shows the form modally until it ends; `onRegister` gets the fields each time the register
    // button is pressed and tells whether the form stays open. True when it ended Succeeded;
    // false for Failed, the other button, closing the window, or no display to show it on.
    // `picturePath` (a PNG on disk) may be empty.
    virtual bool Run(const SignUpTexts& texts, const std::vector<std::string>& countries,
                     const std::string& picturePath,
                     const std::function<SignUpVerdict(const SignUpFields&)>& onRegister) = 0;
    // An information box over the form (Windows-1251 texts); returns when it is closed.
    virtual void Inform(std::string_view caption, std::string_view text) = 0;
};

// GTK3, built in code. Initialised on first use on the calling (main) thread.
class GtkSignUpView final : public SignUpView {
public:
    bool Run(const SignUpTexts& texts, const std::vector<std::string>& countries,
             const std::string& picturePath,
             const std::function<SignUpVerdict(const SignUpFields&)>& onRegister) override;
    void Inform(std::string_view caption, std::string_view text) override;

private:
    void* m_pDialog = nullptr; // the open form, parent of the message boxes
};

// Countries in the order the form lists them: ignoring ASCII case.
std::vector<std::string> SortCountries(std::vector<std::string> countries);

// The process-wide view: GtkSignUpView unless a test installed another
// (ScopedService<SignUpView>).
template <> SignUpView& Service<SignUpView>::Default();
inline SignUpView& GetSignUpView() {
    return Service<SignUpView>::Get();
}

} // namespace plat
