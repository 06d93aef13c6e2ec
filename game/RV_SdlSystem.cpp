// The system services of the real game: the SDL window of the platform layer, the SDL message
// queue and cursor.
#include <utility>

#include "game/RV_GameWindow.h"
#include "game/RV_ProgramIcon.h"
#include "platform/base/Clock.h"
#include "platform/base/Cp1251.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "platform/window/Window.h"

namespace {

// Adapts the platform window to the interface the game uses. It owns the window, so the window
// goes when this object does.
class SdlGameWindow final : public CRV_GameWindow {
public:
    explicit SdlGameWindow(std::unique_ptr<plat::Window> window) : m_pWindow(std::move(window)) {}

    void Show() override { m_pWindow->Show(); }
    void Hide() override { m_pWindow->Hide(); }
    // Only a windowed window is resized; in full screen the size is ignored and just the position
    // is passed on. A refused resize returns false before the position is touched.
    bool Move(int32_t x, int32_t y, int32_t width, int32_t height) override {
        if (m_pWindow->GetFullscreenKind() == plat::FullscreenKind::None &&
            !m_pWindow->SetWindowed(width, height))
            return false;
        m_pWindow->SetPosition(x, y);
        return true;
    }
    void GetScreenSize(int32_t& width, int32_t& height) const override {
        const plat::WindowRect r = m_pWindow->GetDisplayBounds();
        width = r.w;
        height = r.h;
    }
    // Turns a position and size into edges: a usable area at y 30 with height 1050 gives top 30
    // and bottom 1080.
    void GetWorkArea(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override {
        const plat::WindowRect r = m_pWindow->GetUsableBounds();
        left = r.x;
        top = r.y;
        right = r.x + r.w;
        bottom = r.y + r.h;
    }
    // Says where the picture lies inside the window. In full screen the client area may have other
    // proportions than the picture, so the picture gets the letterbox rectangle computed from both
    // sizes.
    plat::ClientViewport GetViewport() const override {
        plat::ClientViewport vp;
        if (m_pWindow->GetFullscreenKind() == plat::FullscreenKind::None)
            return vp; // the picture fills the window one to one
        const plat::WindowRect client = m_pWindow->GetRect();
        const plat::WindowRect box =
            plat::ComputeLetterbox(client.w, client.h, plat::kPictureWidth, plat::kPictureHeight);
        vp.x = box.x;
        vp.y = box.y;
        vp.width = box.w;
        vp.height = box.h;
        return vp;
    }
    // The caller borrows this pointer; ownership stays here.
    plat::Window* GetPlatformWindow() override { return m_pWindow.get(); }

private:
    std::unique_ptr<plat::Window> m_pWindow;
};

class SdlSystem final : public CRV_System {
public:
    // Returns null on failure. The error text comes from the platform layer when the window cannot
    // be made, and is set here when full screen is refused; in that case the window already made
    // is destroyed on return.
    std::unique_ptr<CRV_GameWindow> CreateGameWindow(const CRV_WindowParams& params,
                                                     std::string& error) override {
        plat::WindowDesc desc;
        desc.titleUtf8 = plat::Cp1251ToUtf8(params.title);
        desc.width = params.width;
        desc.height = params.height;
        desc.hidden = true; // shown by the application once made
        std::unique_ptr<plat::Window> window = plat::Window::Create(desc, &error);
        if (!window)
            return nullptr;
        const std::vector<uint32_t> icon = MakeProgramIcon();
        // The pixels are a local vector, alive until this function returns.
        window->SetIcon(kProgramIconSize, kProgramIconSize, icon.data());
        // The requested position counts only for a windowed game, and only when neither coordinate
        // is kCentered: one centred coordinate is enough to leave the placing to the platform
        // window.
        if (!params.windowed) {
            if (!window->SetFullscreen()) {
                error = "full screen refused";
                return nullptr;
            }
        } else if (params.x != CRV_WindowParams::kCentered &&
                   params.y != CRV_WindowParams::kCentered) {
            window->SetPosition(params.x, params.y);
        }
        return std::make_unique<SdlGameWindow>(std::move(window));
    }

    // The first call creates the pump and later calls return the same one. The reference holds as
    // long as this system object lives.
    plat::MessagePump& GetPump() override {
        // Made with the window: the SDL queue needs the video system.
        if (!m_pPump)
            m_pPump = plat::CreateSdlMessagePump();
        return *m_pPump;
    }

    plat::Cursor& GetCursor() override { return plat::GetCursor(); }

    void Sleep(uint32_t ms) override { plat::SleepMs(ms); }

    // Gives null when the game window has no platform window behind it, since the GL renderer has
    // to be built on one.
    std::unique_ptr<plat::RenderSystem> CreateRenderSystem(CRV_GameWindow& window) override {
        plat::Window* w = window.GetPlatformWindow();
        return w ? plat::CreateGlRenderSystem(*w) : nullptr;
    }

private:
    std::unique_ptr<plat::MessagePump> m_pPump;
};

} // namespace

std::unique_ptr<CRV_System> CreateSdlSystem() {
    return std::make_unique<SdlSystem>();
}
