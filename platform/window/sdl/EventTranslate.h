#pragma once
// SDL events turned into the game window's messages, the way Windows would have sent them.
// Private to platform/window and its tests: everything above the platform sees only Messages.h.
// The translation reads only the event and what earlier events left behind (held buttons and
// modifier keys), never the live SDL state, so a queue of events always gives the same messages.
#include <SDL2/SDL_events.h>

#include <vector>

#include "platform/window/Messages.h"

namespace plat {

class EventTranslator {
public:
    // Appends the messages of one event (none, one or several) to `out`.
    void Translate(const SDL_Event& event, std::vector<WinMessage>& out);

    void SetViewport(const ClientViewport& viewport) { m_viewport = viewport; }
    // A window position as client coordinates of the 800x600 picture: negative ones (a captured
    // pointer left of or above the window) become 0, so they never wrap in the 16-bit words.
    void MapPoint(int windowX, int windowY, int& clientX, int& clientY) const;

    uint32_t ButtonMask() const { return m_buttons; }
    uint32_t KeyState() const { return m_mods; }

private:
    void TranslateKey(const SDL_KeyboardEvent& key, bool down, std::vector<WinMessage>& out);
    void TranslateWindow(const SDL_WindowEvent& window, std::vector<WinMessage>& out);
    void Close(std::vector<WinMessage>& out);
    uintptr_t MouseWParam() const;

    ClientViewport m_viewport;
    uint32_t m_buttons = 0; // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON held, from the event stream
    uint32_t m_mods = 0;    // kMod* bits from the last key event
    int m_nLastX = 0;
    int m_nLastY = 0;
    bool m_bClosed = false;
};

} // namespace plat
