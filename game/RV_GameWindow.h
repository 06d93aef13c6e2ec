#pragma once
// The game window and the other system services that the application and the main frame use,
// behind small interfaces so that tests run them with fakes and no display.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/input/PolledInput.h"
#include "platform/render/RenderSystem.h"
#include "platform/window/Cursor.h"
#include "platform/window/Messages.h"

namespace plat {
class Window;
}

struct CRV_WindowParams {
    static constexpr int32_t kCentered = INT32_MIN; // a position centred on the screen

    std::string title; // Windows-1251, as the engine keeps names
    int32_t x = kCentered;
    int32_t y = kCentered;
    int32_t width = plat::kPictureWidth; // client area
    int32_t height = plat::kPictureHeight;
    bool windowed = true; // else full screen
};

// The one game window.
class CRV_GameWindow {
public:
    virtual ~CRV_GameWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Moves and resizes (client size); false when the system refuses.
    virtual bool Move(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The size of the screen the window is on.
    virtual void GetScreenSize(int32_t& width, int32_t& height) const = 0;
    // The part of that screen windows may use (without panels), in screen coordinates.
    virtual void GetWorkArea(int32_t& left, int32_t& top, int32_t& right,
                             int32_t& bottom) const = 0;
    // Where the 800x600 picture lies in the window (pointer positions are mapped through it).
    virtual plat::ClientViewport GetViewport() const = 0;
    // The platform window under it, for the drawing device; null for a fake.
    virtual plat::Window* GetPlatformWindow() { return nullptr; }
};

// Window creation, the message queue, the system cursor and the polled input devices.
class CRV_System {
public:
    virtual ~CRV_System() = default;
    // Null when the window cannot be made; `error` then says why.
    virtual std::unique_ptr<CRV_GameWindow> CreateGameWindow(const CRV_WindowParams& params,
                                                             std::string& error) = 0;
    virtual plat::MessagePump& GetPump() = 0;
    virtual plat::Cursor& GetCursor() = 0;
    // The devices of the full-screen input; null means the SDL mouse and keyboard.
    virtual std::unique_ptr<plat::PolledInput> CreatePolledInput() { return nullptr; }
    // The adapter that makes the drawing device for the window; null when there is none.
    virtual std::unique_ptr<plat::RenderSystem> CreateRenderSystem(CRV_GameWindow& window) {
        return nullptr;
    }
    // Gives the processor away for `ms` milliseconds between frames (the frame pacing).
    virtual void Sleep(uint32_t ms) {}
};

// The real services: SDL through the platform layer.
std::unique_ptr<CRV_System> CreateSdlSystem();
