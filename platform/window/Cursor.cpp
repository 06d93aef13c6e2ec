/*
 * Keeps the display counter and sends visibility, capture and warping to SDL through one shared
 * SdlCursor.
 */
#include "platform/window/Cursor.h"

#include <SDL2/SDL.h>

namespace plat {

int Cursor::ShowCursor(bool show) {
    const bool wasVisible = IsVisible();
    m_nCount += show ? 1 : -1;
    OnShowCursor(show);
    // From 0, two hides give -1 and -2, yet just the first reaches ApplyVisible.
    if (IsVisible() != wasVisible)
        ApplyVisible(IsVisible());
    return m_nCount;
}

void SdlCursor::SetCapture() {
    SDL_CaptureMouse(SDL_TRUE);
}
void SdlCursor::ReleaseCapture() {
    SDL_CaptureMouse(SDL_FALSE);
}
void SdlCursor::SetCursorPos(int x, int y) {
    SDL_WarpMouseGlobal(x, y);
}
void SdlCursor::ApplyVisible(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

template <> Cursor& Service<Cursor>::Default() {
    static SdlCursor sdl;
    return sdl;
}

} // namespace plat
