#include "platform/dialogs/MessageBox.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "platform/base/Cp1251.h"
#include "platform/base/Module.h"
#include "platform/dialogs/GtkModule.h"

namespace plat {
namespace {

uint32_t IconFlags(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return SDL_MESSAGEBOX_ERROR;
    case MessageIcon::Warning:
        return SDL_MESSAGEBOX_WARNING;
    case MessageIcon::Information:
        return SDL_MESSAGEBOX_INFORMATION;
    default:
        return 0;
    }
}

void ToStderr(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

void DropInputGivenMeanwhile() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    // Ignored while the waiting ones are read in, so that no event watch (the polled mouse and
    // keys) sees them either; SDL's own key and button state still follows them. Those queued
    // before go too.
    constexpr uint32_t kDropped[] = {SDL_KEYDOWN,         SDL_KEYUP,         SDL_TEXTEDITING,
                                     SDL_TEXTINPUT,       SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
                                     SDL_MOUSEWHEEL};
    uint8_t before[std::size(kDropped)];
    for (size_t i = 0; i < std::size(kDropped); ++i)
        before[i] = SDL_EventState(kDropped[i], SDL_IGNORE);
    SDL_PumpEvents();
    for (size_t i = 0; i < std::size(kDropped); ++i)
        SDL_EventState(kDropped[i], before[i]);
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    SDL_FlushEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL);
}

bool CanShowDialogs() {
    if (NonEmptyEnv("VELMORIN_NO_DIALOGS"))
        return false;
    return NonEmptyEnv("DISPLAY") || NonEmptyEnv("WAYLAND_DISPLAY");
}

namespace {

// SDL's own box with `buttons`; false when SDL cannot show one here. `pressed` receives the
// chosen button's ID (-1 when the box was closed otherwise).
template <size_t N>
bool ShowSdlBox(const std::string& caption, const std::string& text, MessageIcon icon,
                const SDL_MessageBoxButtonData (&buttons)[N], int& pressed) {
    SDL_MessageBoxData data{};
    data.flags = IconFlags(icon);
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = static_cast<int>(N);
    data.buttons = buttons;
    return SDL_ShowMessageBox(&data, &pressed) == 0;
}

} // namespace

void SdlDialogs::MessageBox(std::string_view caption, std::string_view text, MessageIcon icon) {
    const std::string c = Cp1251ToUtf8(caption);
    const std::string t = Cp1251ToUtf8(text);
    if (!CanShowDialogs())
        return ToStderr(c, t);
    // One OK that Enter and Escape answer as well as a click (SDL's simple box takes only Enter).
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"},
    };
    int pressed = 0;
    if (!ShowSdlBox(c, t, icon, ok, pressed)) {
        const gtkmodule::Functions* gtk = gtkmodule::Load();
        if (gtk == nullptr || !gtk->show(c, t, icon))
            return ToStderr(c, t);
    }
    DropInputGivenMeanwhile();
}

bool SdlDialogs::AskYesNo(std::string_view caption, std::string_view text, MessageIcon icon) {
    const std::string c = Cp1251ToUtf8(caption);
    const std::string t = Cp1251ToUtf8(text);
    if (!CanShowDialogs()) {
        ToStderr(c, t);
        return false;
    }
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    int pressed = 0;
    if (!ShowSdlBox(c, t, icon, buttons, pressed)) {
        bool yes = false;
        const gtkmodule::Functions* gtk = gtkmodule::Load();
        if (gtk != nullptr && gtk->ask(c, t, icon, yes)) {
            DropInputGivenMeanwhile();
            return yes;
        }
        ToStderr(c, t);
        return false;
    }
    DropInputGivenMeanwhile();
    return pressed == 1; // closing the box (-1) is No
}

const gtkmodule::Functions* gtkmodule::Load() {
    static std::once_flag once;
    static const Functions* functions = nullptr;
    std::call_once(once, [] {
        std::string error;
        const auto entry = reinterpret_cast<EntryFunction>(LoadModuleEntry(kFile, kEntry, error));
        if (entry != nullptr)
            functions = entry();
        else
            ToStderr("The dialogs of the toolkit are unavailable", error);
    });
    return functions;
}

template <> Dialogs& Service<Dialogs>::Default() {
    static SdlDialogs sdl;
    return sdl;
}

} // namespace plat
