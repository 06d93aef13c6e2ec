#pragma once
// The system mouse cursor: shown or hidden with Windows' display counter, mouse capture and
// warping.
#include <vector>

#include "platform/base/Service.h"

namespace plat {

class Cursor {
public:
    virtual ~Cursor() = default;
    // Windows' ShowCursor: moves the display counter up (show) or down (hide) and returns it;
    // the cursor is visible while the counter is 0 or more.
    int ShowCursor(bool show);
    int DisplayCount() const { return m_nCount; }
    bool IsVisible() const { return m_nCount >= 0; }

    // SetCapture / ReleaseCapture: the window keeps getting the pointer while a button is held
    // outside it (positions left of or above it are reported as 0).
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    // Puts the pointer at a position of the screen.
    virtual void SetCursorPos(int x, int y) = 0;

protected:
    // Called when the counter crosses between hidden and shown.
    virtual void ApplyVisible(bool visible) = 0;
    // Called on every ShowCursor.
    virtual void OnShowCursor(bool show) {}

private:
    int m_nCount = 0;
};

// The SDL cursor.
class SdlCursor final : public Cursor {
public:
    void SetCapture() override;
    void ReleaseCapture() override;
    void SetCursorPos(int x, int y) override;

protected:
    void ApplyVisible(bool visible) override;
};

// Records every call, for tests.
class RecordingCursor final : public Cursor {
public:
    enum class Call { Show, Hide, Capture, Release, Warp };
    void SetCapture() override {
        m_calls.push_back(Call::Capture);
        m_bCaptured = true;
    }
    void ReleaseCapture() override {
        m_calls.push_back(Call::Release);
        m_bCaptured = false;
    }
    void SetCursorPos(int x, int y) override {
        m_calls.push_back(Call::Warp);
        m_nX = x;
        m_nY = y;
    }

    std::vector<Call> m_calls; // ShowCursor calls are recorded as Show/Hide, one per call
    bool m_bCaptured = false;
    bool m_bApplied = true; // the visibility last handed to the system
    int m_nX = 0;
    int m_nY = 0;

protected:
    void ApplyVisible(bool visible) override { m_bApplied = visible; }
    void OnShowCursor(bool show) override { m_calls.push_back(show ? Call::Show : Call::Hide); }
};

// The process-wide cursor: the SDL one unless a test installed another (ScopedService<Cursor>).
template <> Cursor& Service<Cursor>::Default();
inline Cursor& GetCursor() {
    return Service<Cursor>::Get();
}

} // namespace plat
