#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/input/PolledInput.h"
#include "platform/window/Keys.h"

namespace plat {
namespace {

class SdlPolledInput final : public PolledInput {
public:
    ~SdlPolledInput() override {
        if (m_bInit) {
            SDL_DelEventWatch(&SdlPolledInput::Watch, this);
            if (m_bRelative)
                SDL_SetRelativeMouseMode(SDL_FALSE);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
    }

    InputInitResult Init() override {
        if (m_bInit)
            return InputInitResult::Ok;
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
            return InputInitResult::CreateFailed;
        m_bInit = true;
        // The wheel has no polled state in SDL: count its notches as the events go by.
        SDL_AddEventWatch(&SdlPolledInput::Watch, this);
        return InputInitResult::Ok;
    }
    bool CreateMouse() override { return m_bInit; }
    bool CreateKeyboard() override { return m_bInit; }

    bool ReadMouse(MouseReading& out) override {
        int dx = 0, dy = 0;
        const uint32_t mask = SDL_GetRelativeMouseState(&dx, &dy);
        out = MouseReading{};
        out.dx = Scale(dx, m_remX);
        out.dy = Scale(dy, m_remY);
        out.dz = m_wheel;
        m_wheel = 0;
        std::array<uint8_t, PressQueue::kKeys> state{};
        for (int i = 0; i < kButtons; ++i)
            if (mask & SDL_BUTTON(kSdlButtons[i]))
                state[i] = 0x80;
        m_buttonQueue.Read(state);
        std::copy_n(state.begin(), out.buttons.size(), out.buttons.begin());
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

    void AcquireMouse() override {
        m_buttonQueue.Clear();
        m_bRelative = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        int dx, dy;
        SDL_GetRelativeMouseState(&dx, &dy); // start from no movement
    }
    void UnacquireMouse() override {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        m_bRelative = false;
    }
    // Presses made while another program had the input are not the game's.
    void AcquireKeyboard() override { m_keyQueue.Clear(); }
    void UnacquireKeyboard() override {}

    void SetMotionScale(int logical, int physical) override {
        if (logical > 0 && physical > 0) {
            m_nScaleNum = logical;
            m_nScaleDen = physical;
        } else {
            m_nScaleNum = m_nScaleDen = 1;
        }
        m_remX = m_remY = 0;
    }

private:
    // Keeps the remainder so that slow movement is not lost to rounding.
    int Scale(int d, long long& remainder) const {
        const long long total = static_cast<long long>(d) * m_nScaleNum + remainder;
        const long long q = total / m_nScaleDen;
        remainder = total - q * m_nScaleDen;
        return static_cast<int>(q);
    }

    static int Watch(void* self, SDL_Event* e) {
        auto* input = static_cast<SdlPolledInput*>(self);
        if (e->type == SDL_KEYDOWN && !e->key.repeat) {
            KeyCode k;
            if (LookupKey(e->key.keysym.scancode, k))
                input->m_keyQueue.Press(k.dik);
        } else if (e->type == SDL_MOUSEBUTTONDOWN) {
            for (int i = 0; i < kButtons; ++i)
                if (e->button.button == kSdlButtons[i])
                    input->m_buttonQueue.Press(i);
        } else if (e->type == SDL_MOUSEWHEEL) {
            int y = e->wheel.y;
            if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                y = -y;
            int& wheel = input->m_wheel;
            wheel = std::clamp(wheel + std::clamp(y, -1000, 1000) * 120, -1000000, 1000000);
        }
        return 1;
    }

    static constexpr int kButtons = 5;
    static constexpr uint8_t kSdlButtons[kButtons] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT,
                                                      SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                                      SDL_BUTTON_X2};

    bool m_bInit = false;
    bool m_bRelative = false;
    // Presses between two reads still read as presses (the event watch counts them).
    PressQueue m_keyQueue;
    PressQueue m_buttonQueue;
    int m_wheel = 0;
    int m_nScaleNum = 1;
    int m_nScaleDen = 1;
    long long m_remX = 0;
    long long m_remY = 0;
};

} // namespace

std::unique_ptr<PolledInput> CreateSdlPolledInput() {
    return std::make_unique<SdlPolledInput>();
}

} // namespace plat
