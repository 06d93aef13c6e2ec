// TEMPORARY: a build without the SDL window of the platform layer cannot make a window.
#include "RV_GameWindow.h"

namespace {
class NoWindowSystem final : public CRV_System {
public:
    std::unique_ptr<CRV_GameWindow> CreateGameWindow(const CRV_WindowParams&,
                                                     std::string& error) override {
        error = "this build has no window system";
        return nullptr;
    }
    plat::MessagePump& GetPump() override { return m_pump; }
    plat::Cursor& GetCursor() override { return plat::GetCursor(); }

private:
    plat::ScriptedMessagePump m_pump;
};
} // namespace

std::unique_ptr<CRV_System> CreateSdlSystem() {
    return std::make_unique<NoWindowSystem>();
}
