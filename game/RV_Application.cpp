/*
 * Drives the game from start-up to teardown. Run calls Init, then on each turn either handles one
 * waiting message or, when none waits, lets OnIdle step the frame timer and sleep for as long as
 * the pacer says. The application owns the frame and the adopted window, while m_hWnd is only a
 * borrowed pointer to that window. Shutdown therefore clears the pointer and releases the frame
 * before it destroys the window.
 */
#include "game/RV_Application.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_Timer.h"
#include "Kernel/input/RV_DirectInput.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_GameWindow.h"
#include "game/RV_Program.h"
#include "platform/base/Clock.h"
#include "platform/render/RenderDevice.h"

CRV_Application* g_pApplication = nullptr;

CRV_Application::CRV_Application(CRV_System& system, FrameFactory frameFactory)
    : m_system(system), m_frameFactory(std::move(frameFactory)) {}

CRV_Application::~CRV_Application() {
    // Normally Shutdown has run; after an engine exception the program ends without it. The frame
    // goes before the window it draws into.
    m_pMainFrame.reset();
}

void CRV_Application::AdoptWindow(std::unique_ptr<CRV_GameWindow> window) {
    m_pWindow = std::move(window);
}

void CRV_Application::Init(bool reinitialise) {
    // Any earlier frame is destroyed before its successor is built, so two frames never exist side
    // by side here.
    m_pMainFrame.reset();
    m_pMainFrame =
        m_frameFactory ? m_frameFactory(this) : std::make_unique<CRV_GameMainFrame_Child>(this);
    CRV_GameMainFrame& frame = *m_pMainFrame;

    // Only the game's own frame type parses the command line; a frame of another type from the
    // factory skips this step.
    if (auto* child = dynamic_cast<CRV_GameMainFrame_Child*>(&frame))
        child->ParseCommandLine(g_aProgramArgs);
    frame.LoadSettings();

    if (!frame.CreateMainWindow(g_szAppName.c_str(), frame.m_bWindowed != 0, frame.m_nWindowX,
                                frame.m_nWindowY, frame.m_nWindowWidth, frame.m_nWindowHeight))
        RV_THROW_FATAL("Can't create the window of aplication", g_szDirectXUserText, true, true);

    frame.m_hWnd->Show();
    frame.GetCursor().ShowCursor(false);

    frame.CreateDevice();
    frame.SetupRenderStates();

    frame.m_pDirectInput = std::make_unique<CRV_DirectInput>(m_system.CreatePolledInput());
    frame.m_pDirectInput->Init();
    frame.m_pDirectInput->CreateMouse();
    frame.m_pDirectInput->CreateKeyboard();
    frame.m_pDirectInput->SetCursor(0, 0);
    frame.m_pDirectInput->SetBounds(0, 0, plat::kPictureWidth, plat::kPictureHeight);
    frame.ApplyViewport();

    if (frame.m_bWindowed) {
        int32_t w = 0, h = 0;
        frame.m_hWnd->GetScreenSize(w, h);
        frame.GetCursor().SetCursorPos(w / 2, h / 2);
    } else {
        // The picture's centre, wherever the picture lies on the screen.
        const plat::ClientViewport vp = frame.m_hWnd->GetViewport();
        constexpr int32_t kCentreX = plat::kPictureWidth / 2;
        constexpr int32_t kCentreY = plat::kPictureHeight / 2;
        int32_t x = kCentreX, y = kCentreY;
        // An empty viewport keeps the unscaled centre.
        if (vp.width > 0 && vp.height > 0) {
            // Multiplying before dividing keeps the integer result exact to the pixel: a logical
            // width of 800 shown 1200 wide from x = 100 puts centre 400 at 100 + 400 * 1200 / 800
            // = 700.
            x = vp.x + kCentreX * vp.width / vp.logicalWidth;
            y = vp.y + kCentreY * vp.height / vp.logicalHeight;
        }
        frame.GetCursor().SetCursorPos(x, y);
    }

    m_hWnd = frame.m_hWnd;

    frame.Init();
    frame.Start();
}

void CRV_Application::Run() {
    Init(false);
    plat::MessagePump& pump = m_system.GetPump();
    while (!m_bQuit) {
        plat::WinMessage msg;
        if (pump.PeekMessage(msg)) {
            if (msg.message == plat::WM_QUIT) {
                m_bQuit = 1;
                break;
            }
            if (m_pMainFrame)
                m_pMainFrame->WndProc(msg);
        } else {
            OnIdle();
        }
    }
    Shutdown();
}

void CRV_Application::Idle() {
    if (m_pMainFrame && m_pMainFrame->m_pFrameTimer)
        m_pMainFrame->m_pFrameTimer->Tick(m_bActive);
}

void CRV_Application::OnIdle() {
    plat::Clock& clock = plat::GetClock();
    const bool active = m_bActive != 0;
    // Set again on each active frame, so a changed refresh rate takes effect at once.
    if (active && m_pMainFrame && m_pMainFrame->m_pDevice)
        m_FramePacer.SetRate(m_pMainFrame->m_pDevice->GetRefreshRate());
    CRV_FramePacer& pacer = active ? m_FramePacer : m_InactivePacer;
    pacer.BeginFrame(clock.NowMs());
    Idle();
    // The wait falls between BeginFrame and EndFrame, so it counts as frame time. At 8 steps a
    // second the period is 125 ms: a message after 20 ms leaves at most 105 ms to sleep, and one
    // after 100 ms leaves none, being past three quarters of the period.
    if (!active)
        m_system.GetPump().WaitMessage();
    if (const uint32_t ms = pacer.EndFrame(clock.NowMs()))
        m_system.Sleep(ms);
}

void CRV_Application::Shutdown() {
    // The window disappears first; it is destroyed only after the frame and the drawing device
    // have released what they made in its context.
    if (m_hWnd)
        m_hWnd->Hide();
    m_hWnd = nullptr;

    // The frame releases every server, the sound worker first (see its destructor).
    m_pMainFrame.reset();

    // The drawing objects go while their window still exists.
    ReleaseDrawingObjects();

    g_szBaseFolder.clear();

    m_pWindow.reset();
}
