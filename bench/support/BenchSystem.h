#pragma once
// The real SDL system for benchmarks that drive the game's loop themselves: the window's
// activation messages are held back, so another window appearing on the display (which takes the
// focus) neither pauses the game nor leaves its loop waiting for messages; and, when asked, the
// loop's sleeps between frames are skipped so that frames follow each other at once.
#include <memory>
#include <string>

#include "game/RV_GameWindow.h"
#include "platform/window/Messages.h"

namespace bench {

class BenchSystem final : public CRV_System {
public:
    BenchSystem(std::unique_ptr<CRV_System> real, bool sleeps)
        : m_real(std::move(real)), m_bSleeps(sleeps) {}

    std::unique_ptr<CRV_GameWindow> CreateGameWindow(const CRV_WindowParams& params,
                                                     std::string& error) override {
        return m_real->CreateGameWindow(params, error);
    }
    plat::MessagePump& GetPump() override {
        if (!m_pump)
            m_pump = std::make_unique<Pump>(m_real->GetPump());
        return *m_pump;
    }
    plat::Cursor& GetCursor() override { return m_real->GetCursor(); }
    std::unique_ptr<plat::PolledInput> CreatePolledInput() override {
        return m_real->CreatePolledInput();
    }
    std::unique_ptr<plat::RenderSystem> CreateRenderSystem(CRV_GameWindow& window) override {
        return m_real->CreateRenderSystem(window);
    }
    void Sleep(uint32_t ms) override {
        if (m_bSleeps)
            m_real->Sleep(ms);
    }

private:
    class Pump final : public plat::MessagePump {
    public:
        explicit Pump(plat::MessagePump& real) : m_real(real) {}
        bool PeekMessage(plat::WinMessage& msg) override {
            while (m_real.PeekMessage(msg))
                if (msg.message != plat::WM_ACTIVATE && msg.message != plat::WM_ACTIVATEAPP)
                    return true;
            return false;
        }
        void WaitMessage() override { m_real.WaitMessage(); }
        void PostMessage(const plat::WinMessage& msg) override { m_real.PostMessage(msg); }
        uint32_t GetKeyState() const override { return m_real.GetKeyState(); }
        void SetViewport(const plat::ClientViewport& viewport) override {
            m_real.SetViewport(viewport);
        }

    private:
        plat::MessagePump& m_real;
    };

    std::unique_ptr<CRV_System> m_real;
    std::unique_ptr<Pump> m_pump;
    bool m_bSleeps;
};

} // namespace bench
