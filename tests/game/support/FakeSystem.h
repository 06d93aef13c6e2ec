/*
 * Lets the game's start, message loop and shutdown run in a test with no real window, input or
 * drawing. The system makes the window and the input for the game, which owns them, and keeps
 * plain pointers to the last ones so that a test can reach inside. The window and the cursor write
 * to the system's log by reference, so the system must outlive both. The pump is driven by the
 * test alone and writes nothing to the log.
 */
#pragma once
// A game window, message queue and cursor without a display, recording what the game asks of
// them in one ordered list shared with the test.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/RV_GameWindow.h"
#include "platform/render/null/NullRenderDevice.h"

using CallLog = std::vector<std::string>;

class FakeWindow final : public CRV_GameWindow {
public:
    FakeWindow(CallLog& log, const CRV_WindowParams& params) : m_log(log), m_params(params) {
        // The count is shared by all fake windows and falls in the destructor, so a test can check
        // that none is left over.
        ++s_nAlive;
    }
    ~FakeWindow() override {
        m_log.push_back("window.destroy");
        --s_nAlive;
    }
    void Show() override { m_log.push_back("window.show"); }
    void Hide() override { m_log.push_back("window.hide"); }
    // Reports success and keeps the position for the test; the size asked for is dropped, and the
    // log line carries no numbers.
    bool Move(int32_t x, int32_t y, int32_t w, int32_t h) override {
        m_log.push_back("window.move");
        m_lastMoveX = x;
        m_lastMoveY = y;
        return true;
    }
    void GetScreenSize(int32_t& w, int32_t& h) const override {
        w = 1920;
        h = 1080;
    }
    // A panel takes the top 40 rows of the screen.
    void GetWorkArea(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override {
        left = 0;
        top = 40;
        right = 1920;
        bottom = 1080;
    }
    plat::ClientViewport GetViewport() const override { return m_viewport; }

    CallLog& m_log;
    CRV_WindowParams m_params;
    plat::ClientViewport m_viewport;
    int32_t m_lastMoveX = 0, m_lastMoveY = 0;
    static inline int s_nAlive = 0;
};

class FakeCursor final : public plat::Cursor {
public:
    explicit FakeCursor(CallLog& log) : m_log(log) {}
    void SetCapture() override { m_log.push_back("cursor.capture"); }
    void ReleaseCapture() override { m_log.push_back("cursor.release"); }
    // Only recorded: no mouse message is posted, so a test that needs the move to arrive must post
    // it.
    void SetCursorPos(int x, int y) override {
        m_log.push_back("cursor.warp " + std::to_string(x) + "," + std::to_string(y));
    }

protected:
    void ApplyVisible(bool visible) override {}
    void OnShowCursor(bool show) override { m_log.push_back(show ? "cursor.show" : "cursor.hide"); }

private:
    CallLog& m_log;
};

// A message queue filled by the test; a wait that finds it empty runs the test's hook (which may
// post), and never blocks.
class FakePump final : public plat::MessagePump {
public:
    bool PeekMessage(plat::WinMessage& msg) override {
        if (m_queue.empty())
            return false;
        msg = m_queue.front();
        m_queue.pop_front();
        // A quit message is handed on but leaves the key state as the last ordinary message set
        // it.
        if (msg.message != plat::WM_QUIT)
            m_keyState = msg.keyState;
        return true;
    }
    void WaitMessage() override {
        ++m_nWaits;
        // The hook runs only when nothing is queued. If it posts nothing, the wait still returns,
        // with the queue empty.
        if (m_queue.empty() && m_onWait)
            m_onWait();
    }
    void PostMessage(const plat::WinMessage& msg) override { m_queue.push_back(msg); }
    uint32_t GetKeyState() const override { return m_keyState; }
    void SetViewport(const plat::ClientViewport& viewport) override { m_viewport = viewport; }

    std::deque<plat::WinMessage> m_queue;
    std::function<void()> m_onWait;
    int m_nWaits = 0;
    uint32_t m_keyState = 0;
    plat::ClientViewport m_viewport;
};

class FakeSystem final : public CRV_System {
public:
    FakeSystem() : m_cursor(m_log) {}

    std::unique_ptr<CRV_GameWindow> CreateGameWindow(const CRV_WindowParams& params,
                                                     std::string& error) override {
        // Logged before the failure check, so a failed attempt also leaves its line and its
        // parameters.
        m_log.push_back(std::string("window.create ") + (params.windowed ? "windowed" : "full"));
        m_lastParams = params;
        if (m_bFailWindow) {
            error = "no display";
            return nullptr;
        }
        auto window = std::make_unique<FakeWindow>(m_log, params);
        // Copied at creation: a later change to the system's viewport does not reach a window
        // already made.
        window->m_viewport = m_viewport;
        // Valid only while the caller keeps the window; it is not cleared when the window is
        // destroyed.
        m_pWindow = window.get();
        return window;
    }
    plat::MessagePump& GetPump() override { return m_pump; }
    plat::Cursor& GetCursor() override { return m_cursor; }
    std::unique_ptr<plat::PolledInput> CreatePolledInput() override {
        auto input = std::make_unique<plat::ScriptedPolledInput>();
        // Set before the game gets the input, so a test picks the result by setting m_inputInit
        // beforehand.
        input->m_initResult = m_inputInit;
        m_pInput = input.get();
        return input;
    }
    std::unique_ptr<plat::RenderSystem> CreateRenderSystem(CRV_GameWindow&) override {
        return std::make_unique<plat::NullRenderSystem>();
    }

    CallLog m_log;
    FakePump m_pump;
    FakeCursor m_cursor;
    bool m_bFailWindow = false;
    plat::InputInitResult m_inputInit = plat::InputInitResult::Ok; // what the input's start gives
    plat::ClientViewport m_viewport;
    CRV_WindowParams m_lastParams;
    FakeWindow* m_pWindow = nullptr;
    plat::ScriptedPolledInput* m_pInput = nullptr; // the last made, owned by the application
};
