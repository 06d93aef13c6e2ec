#pragma once
// The game window (SDL2) with its OpenGL 3.3 core context. The frame is always 800 x 600; in
// desktop full screen it is shown letterboxed, and window coordinates map back to frame pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace plat {

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Pixel layouts of display modes, as the display reports them.
enum class DisplayFormat { Other, RGB565, RGB555, RGB444, ARGB8888, RGB888 };

struct DisplayMode {
    int width = 0, height = 0, refreshRate = 0;
    int bitsPerPixel = 0;
    DisplayFormat format = DisplayFormat::Other;
};

// The primary display's modes in the display's order, and its desktop mode. Both start the video
// subsystem for the call when nothing else has.
std::vector<DisplayMode> ListDisplayModes();
bool GetDesktopDisplayMode(DisplayMode& out);

// Where a frame of frameW x frameH is shown inside an area of areaW x areaH: as large as fits
// with its aspect kept, centred.
WindowRect ComputeLetterbox(int areaW, int areaH, int frameW, int frameH);
// The frame pixel under a point of the area (not clamped: points outside give coordinates outside
// the frame, as captured mouse positions may be).
void MapAreaToFrame(const WindowRect& box, int frameW, int frameH, int ax, int ay, int& fx,
                    int& fy);

enum class FullscreenKind {
    None,    // a window
    Desktop, // full screen at the desktop's size, frame letterboxed
};

struct WindowDesc {
    std::string titleUtf8;
    int width = 800, height = 600; // client area
    bool hidden = false;
};

class Window {
public:
    // Null with a reason when SDL video or the window cannot be made.
    static std::unique_ptr<Window> Create(const WindowDesc& desc, std::string* error = nullptr);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Show();
    void Hide();
    bool IsShown() const;
    bool IsMinimized() const;
    void SetTitle(const std::string& utf8);
    void SetBordered(bool bordered);
    void SetAlwaysOnTop(bool onTop);
    bool IsAlwaysOnTop() const;
    // The window's icon from width x height ARGB pixels, rows top first.
    void SetIcon(int width, int height, const uint32_t* argb);

    // Leaves full screen, drops the topmost state and sets the client size.
    bool SetWindowed(int clientW, int clientH);
    // Full screen at the desktop's size, the frame letterboxed in it; the display mode is never
    // changed. Without a window manager to honour a full-screen request (a bare X server) the
    // window itself is made borderless and as large as its display. False when it cannot be done.
    bool SetFullscreen();
    FullscreenKind GetFullscreenKind() const { return m_fullscreen; }

    void SetPosition(int x, int y);
    WindowRect GetRect() const; // position and client size
    // The whole of the window's display, in screen coordinates.
    WindowRect GetDisplayBounds() const;
    // The usable area of the window's display (without panels), in screen coordinates.
    WindowRect GetUsableBounds() const;
    // Client size in GL pixels (may differ from window coordinates on high-density displays).
    void GetDrawableSize(int& w, int& h) const;

    // Where the 800 x 600 frame sits in the drawable area (the whole of it unless letterboxed).
    WindowRect FrameViewport(int frameW = 800, int frameH = 600) const;
    // A client-area point (window coordinates, e.g. of a mouse event) in frame pixels.
    void MapToFrame(int wx, int wy, int& fx, int& fy, int frameW = 800, int frameH = 600) const;

    uint32_t Id() const;
    SDL_Window* Sdl() const { return m_window; }

private:
    explicit Window(SDL_Window* w) : m_window(w) {}
    SDL_Window* m_window;
    FullscreenKind m_fullscreen = FullscreenKind::None;
    bool m_bBareFullscreen = false; // full screen made by hand, without a window manager
};

// Whether a window manager runs on the window's display (always true off X11, where the
// compositor is the window manager).
bool HasWindowManager(SDL_Window* window);

// The OpenGL 3.3 core context of a window: no depth or stencil buffer, 8-bit RGBA, double
// buffered, made with swap interval 0 (frames are shown at once) until told otherwise.
class GlContext {
public:
    static std::unique_ptr<GlContext> Create(Window& window, std::string* error = nullptr);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void MakeCurrent();
    void Swap();
    // Whether the driver accepts waiting for one vertical retrace (asked at creation).
    bool SupportsSwapInterval() const { return m_intervalOne; }
    // Waits for the vertical retrace when `vsync`: adaptively (a late frame is shown at once)
    // where the driver offers it, else for every retrace; otherwise shows frames at once. The
    // interval applied: -1 adaptive, 1, or 0 (also when the driver refuses both).
    int SetVsync(bool vsync);
    int SwapInterval() const { return m_interval; }
    // The refresh rate of the window's display in Hz; 0 when the display does not say.
    int RefreshRateHz() const;
    // The same question asked of a context made for it on `window`; the context current before
    // stays current. When `keep` is given the context made for the question is handed over
    // there (not current) instead of being destroyed.
    static bool ProbeSwapInterval(Window& window, std::unique_ptr<GlContext>* keep = nullptr);
    Window& GetWindow() const { return m_window; }

private:
    GlContext(Window& w, void* ctx) : m_window(w), m_context(ctx) {}
    Window& m_window;
    void* m_context;
    bool m_intervalOne = false;
    int m_interval = 0;
};

} // namespace plat
