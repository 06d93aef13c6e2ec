#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/input/PolledInput.h"
#include "platform/window/Keys.h"
#include "platform/window/Window.h" // MapAreaToFrame

namespace plat {
namespace {

class SdlPolledInput final : public PolledInput {
public:
    ~SdlPolledInput() override {
        if (m_bInit) {
            SDL_DelEventWatch(&SdlPolledInput::Watch, this);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
    }

    InputInitResult Init() override {
        if (m_bInit)
            return InputInitResult::Ok;
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
            return InputInitResult::CreateFailed;
        m_bInit = true;
        // The wheel has no polled state in SDL, and a state sampled once a frame loses quick
        // clicks: the events are taken as they go by.
        SDL_AddEventWatch(&SdlPolledInput::Watch, this);
        return InputInitResult::Ok;
    }
    bool CreateMouse() override { return m_bInit; }
    bool CreateKeyboard() override { return m_bInit; }

    bool ReadMouse(MouseReading& out) override {
        out = MouseReading{};
        out.hasPosition = true;
        m_mouseQueue.Read(out.x, out.y, out.buttons);
        out.dx = out.x - m_nLastX;
        out.dy = out.y - m_nLastY;
        m_nLastX = out.x;
        m_nLastY = out.y;
        out.dz = m_wheel;
        m_wheel = 0;
        return true;
    }

    bool ReadKeyboard(KeyboardReading& out) override {
        out.fill(0);
        int count = 0;
        const uint8_t* state = SDL_GetKeyboardState(&count);
        for (int sc = 0; state && sc < count; ++sc) {
            KeyCode k;
            if (state[sc] && LookupKey(sc, k))
                out[k.dik] = 0x80;
        }
        m_keyQueue.Read(out);
        return true;
    }

    // The pointer is read where the window system shows it (mapped to the picture), never in
    // SDL's relative mode: that needs a pointer grab, which a display without a window manager
    // does not give, and an absolute pointer (a tablet, a virtual machine, a test driving X)
    // moves no relative cursor at all.
    void AcquireMouse() override {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        int x = 0, y = 0;
        Map(wx, wy, x, y);
        // Presses made while another program had the input are not the game's.
        m_mouseQueue.Reset(x, y);
        m_nLastX = x;
        m_nLastY = y;
    }
    void UnacquireMouse() override {}
    void AcquireKeyboard() override { m_keyQueue.Clear(); }
    void UnacquireKeyboard() override {}

    void SetViewport(const ClientViewport& viewport) override { m_viewport = viewport; }

private:
    void Map(int wx, int wy, int& x, int& y) const {
        if (m_viewport.width <= 0 || m_viewport.height <= 0) {
            x = wx;
            y = wy;
            return;
        }
        MapAreaToFrame(WindowRect{m_viewport.x, m_viewport.y, m_viewport.width, m_viewport.height},
                       m_viewport.logicalWidth, m_viewport.logicalHeight, wx, wy, x, y);
    }

    static int Watch(void* self, SDL_Event* e) {
        auto* input = static_cast<SdlPolledInput*>(self);
        int x = 0, y = 0;
        switch (e->type) {
        case SDL_KEYDOWN: {
            KeyCode k;
            if (!e->key.repeat && LookupKey(e->key.keysym.scancode, k))
                input->m_keyQueue.Press(k.dik);
            break;
        }
        case SDL_MOUSEMOTION:
            input->Map(e->motion.x, e->motion.y, x, y);
            input->m_mouseQueue.Move(x, y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            for (int i = 0; i < kButtons; ++i)
                if (e->button.button == kSdlButtons[i]) {
                    input->Map(e->button.x, e->button.y, x, y);
                    input->m_mouseQueue.Button(i, e->type == SDL_MOUSEBUTTONDOWN, x, y);
                }
            break;
        case SDL_MOUSEWHEEL: {
            int wy = e->wheel.y;
            if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                wy = -wy;
            int& wheel = input->m_wheel;
            wheel = std::clamp(wheel + std::clamp(wy, -1000, 1000) * 120, -1000000, 1000000);
            break;
        }
        default:
            break;
        }
        return 1;
    }

    static constexpr int kButtons = 5;
    static constexpr uint8_t kSdlButtons[kButtons] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT,
                                                      SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                                      SDL_BUTTON_X2};

    bool m_bInit = false;
    // Presses between two reads still read as presses (the event watch queues them).
    PressQueue m_keyQueue;
    MouseEventQueue m_mouseQueue;
    ClientViewport m_viewport;
    int m_nLastX = 0;
    int m_nLastY = 0;
    int m_wheel = 0;
};

} // namespace

std::unique_ptr<PolledInput> CreateSdlPolledInput() {
    return std::make_unique<SdlPolledInput>();
}

} // namespace plat
