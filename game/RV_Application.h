#pragma once
// The application: creates the main frame, the window and the input devices in a fixed order,
// runs the message loop with a frame whenever no message waits, and tears everything down.
#include <cstdint>
#include <functional>
#include <memory>

#include "game/RV_FramePacer.h"

class CRV_GameMainFrame;
class CRV_GameWindow;
class CRV_System;

class CRV_Application {
public:
    using FrameFactory = std::function<std::unique_ptr<CRV_GameMainFrame>(CRV_Application*)>;

    // The system services must outlive the application. Without a factory the frame is the
    // game's own CRV_GameMainFrame_Child.
    explicit CRV_Application(CRV_System& system, FrameFactory frameFactory = {});
    virtual ~CRV_Application();
    CRV_Application(const CRV_Application&) = delete;
    CRV_Application& operator=(const CRV_Application&) = delete;

    // The whole life of the game: Init, the message loop, Shutdown. Engine exceptions from Init
    // or a frame leave it.
    void Run();
    virtual void Init(bool reinitialise);
    // One frame-timer step.
    virtual void Idle();
    // Idle, then sleep: while the window is active to the display's refresh rate (unless the
    // present waited for it), while it is inactive until the next message, and at most
    // kInactiveStepsPerSecond times a second.
    void OnIdle();
    static constexpr uint32_t kInactiveStepsPerSecond = 8;
    virtual void Shutdown();

    CRV_System& GetSystem() const { return m_system; }
    // Takes ownership of the game window (made by the frame); it is destroyed once, last.
    void AdoptWindow(std::unique_ptr<CRV_GameWindow> window);

    CRV_GameWindow* m_hWnd = nullptr; // the frame's window, taken at the end of Init
    std::unique_ptr<CRV_GameMainFrame> m_pMainFrame;
    uint8_t m_bActive = 1;
    uint8_t m_bQuit = 0;
    CRV_FramePacer m_FramePacer;
    CRV_FramePacer m_InactivePacer{kInactiveStepsPerSecond};

private:
    CRV_System& m_system;
    FrameFactory m_frameFactory;
    std::unique_ptr<CRV_GameWindow> m_pWindow;
};

extern CRV_Application* g_pApplication;
