#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

DisplayFormat ToDisplayFormat(uint32_t f) {
    switch (f) {
    case SDL_PIXELFORMAT_RGB565:
        return DisplayFormat::RGB565;
    case SDL_PIXELFORMAT_RGB555:
        return DisplayFormat::RGB555;
    case SDL_PIXELFORMAT_RGB444:
        return DisplayFormat::RGB444;
    case SDL_PIXELFORMAT_ARGB8888:
        return DisplayFormat::ARGB8888;
    case SDL_PIXELFORMAT_RGB888:
        return DisplayFormat::RGB888;
    default:
        return DisplayFormat::Other;
    }
}

DisplayMode ToMode(const SDL_DisplayMode& m) {
    return DisplayMode{m.w, m.h, m.refresh_rate, int(SDL_BITSPERPIXEL(m.format)),
                       ToDisplayFormat(m.format)};
}

// Keeps the video subsystem up for one query.
struct VideoScope {
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    ~VideoScope() {
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

void SetError(std::string* error, const char* what) {
    if (error)
        *error = std::string(what) + ": " + SDL_GetError();
}

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The window system applies a new size a little later; wait briefly so that placement and the
// next frame see it. Pumped events stay queued for the event layer.
void WaitForSize(SDL_Window* window, int w, int h) {
    for (int i = 0; i < 25; ++i) {
        int cw = 0, ch = 0;
        SDL_GL_GetDrawableSize(window, &cw, &ch);
        if (cw == w && ch == h)
            break;
        SDL_PumpEvents();
        SDL_Delay(10);
    }
}

// Without a reachable display SDL falls back to drivers that show nothing; a window there would
// run unseen and could not be closed. They count only when asked for ($SDL_VIDEODRIVER).
bool ShowsNothingUnasked() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return true;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)
        return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !asked || !*asked;
}

// How long a display that cannot be opened is asked again, and how often.
constexpr uint64_t kDisplayWaitMs = 3000;
constexpr uint32_t kDisplayRetryMs = 50;

// Why no display could be used, naming the one asked for: a display that cannot be opened (no
// server answers at its number, or the server there refuses this program, as happens when two
// virtual displays were given one number) is then told apart from a refused drawing device.
std::string NoDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "SDL video: no display (DISPLAY is not set)";
    return std::string("SDL video: the display ") + display +
           " cannot be opened (no X server answers there, or it refuses this program)";
}

} // namespace

std::vector<DisplayMode> ListDisplayModes() {
    std::vector<DisplayMode> out;
    VideoScope video;
    if (!video.ok)
        return out;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            out.push_back(ToMode(m));
    }
    return out;
}

bool GetDesktopDisplayMode(DisplayMode& out) {
    VideoScope video;
    SDL_DisplayMode m;
    if (!video.ok || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return false;
    out = ToMode(m);
    return true;
}

WindowRect ComputeLetterbox(int areaW, int areaH, int frameW, int frameH) {
    if (areaW <= 0 || areaH <= 0 || frameW <= 0 || frameH <= 0)
        return WindowRect{0, 0, frameW, frameH};
    const double scale = std::min(double(areaW) / frameW, double(areaH) / frameH);
    int w = int(std::lround(frameW * scale)), h = int(std::lround(frameH * scale));
    w = std::min(std::max(w, 1), areaW);
    h = std::min(std::max(h, 1), areaH);
    return WindowRect{(areaW - w) / 2, (areaH - h) / 2, w, h};
}

void MapAreaToFrame(const WindowRect& box, int frameW, int frameH, int ax, int ay, int& fx,
                    int& fy) {
    if (box.w <= 0 || box.h <= 0) {
        fx = ax, fy = ay;
        return;
    }
    fx = int(FloorDiv(int64_t(ax - box.x) * frameW, box.w));
    fy = int(FloorDiv(int64_t(ay - box.y) * frameH, box.h));
}

std::unique_ptr<Window> Window::Create(const WindowDesc& desc, std::string* error) {
    // An X server whose last client has just left resets itself and refuses connections for
    // that moment: a game started again as soon as the last one ended met it now and then, and
    // the next start worked. A named display is asked again for a short while; one that still
    // refuses after that (no server, another program's server) fails with its name.
    const char* named = std::getenv("DISPLAY");
    const bool retry = named && *named;
    const uint64_t start = SDL_GetTicks64();
    for (;;) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            SetError(error, "SDL video");
            return nullptr;
        }
        if (!ShowsNothingUnasked())
            break;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!retry || SDL_GetTicks64() - start >= kDisplayWaitMs) {
            if (error)
                *error = NoDisplayReason();
            return nullptr;
        }
        SDL_Delay(kDisplayRetryMs);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The game draws without a depth buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const uint32_t flags = SDL_WINDOW_OPENGL | (desc.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    SDL_Window* w = SDL_CreateWindow(desc.titleUtf8.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, desc.width, desc.height, flags);
    if (!w) {
        SetError(error, "SDL window");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::unique_ptr<Window>(new Window(w));
}

Window::~Window() {
    SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::Show() {
    SDL_ShowWindow(m_window);
}
void Window::Hide() {
    SDL_HideWindow(m_window);
}
bool Window::IsShown() const {
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0;
}
bool Window::IsMinimized() const {
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
}
void Window::SetTitle(const std::string& utf8) {
    SDL_SetWindowTitle(m_window, utf8.c_str());
}
void Window::SetBordered(bool bordered) {
    SDL_SetWindowBordered(m_window, bordered ? SDL_TRUE : SDL_FALSE);
}
void Window::SetAlwaysOnTop(bool onTop) {
    SDL_SetWindowAlwaysOnTop(m_window, onTop ? SDL_TRUE : SDL_FALSE);
}
bool Window::IsAlwaysOnTop() const {
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
}

void Window::SetIcon(int width, int height, const uint32_t* argb) {
    // SDL copies the pixels: the surface may borrow them for the call.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height,
                                                        32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s)
        return;
    SDL_SetWindowIcon(m_window, s);
    SDL_FreeSurface(s);
}

bool Window::SetWindowed(int clientW, int clientH) {
    if (SDL_SetWindowFullscreen(m_window, 0) != 0)
        return false;
    if (m_bBareFullscreen) {
        SDL_SetWindowBordered(m_window, SDL_TRUE);
        m_bBareFullscreen = false;
    }
    m_fullscreen = FullscreenKind::None;
    SDL_SetWindowAlwaysOnTop(m_window, SDL_FALSE);
    SDL_SetWindowSize(m_window, clientW, clientH);
    WaitForSize(m_window, clientW, clientH);
    return true;
}

bool Window::SetFullscreen() {
    const int display = std::max(0, SDL_GetWindowDisplayIndex(m_window));
    if (!HasWindowManager(m_window)) {
        // Nobody would act on the request: SDL would take the window for display-sized while it
        // kept its size, and the picture would be cut off. The window covers the display itself.
        SDL_Rect bounds{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
            return false;
        SDL_SetWindowFullscreen(m_window, 0);
        SDL_SetWindowBordered(m_window, SDL_FALSE);
        SDL_SetWindowPosition(m_window, bounds.x, bounds.y);
        SDL_SetWindowSize(m_window, bounds.w, bounds.h);
        m_bBareFullscreen = true;
        m_fullscreen = FullscreenKind::Desktop;
        WaitForSize(m_window, bounds.w, bounds.h);
        return true;
    }
    if (SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return false;
    m_fullscreen = FullscreenKind::Desktop;
    SDL_DisplayMode now;
    if (SDL_GetDesktopDisplayMode(display, &now) == 0)
        WaitForSize(m_window, now.w, now.h);
    return true;
}

void Window::SetPosition(int x, int y) {
    SDL_SetWindowPosition(m_window, x, y);
}

WindowRect Window::GetRect() const {
    WindowRect r;
    SDL_GetWindowPosition(m_window, &r.x, &r.y);
    SDL_GetWindowSize(m_window, &r.w, &r.h);
    return r;
}

WindowRect Window::GetUsableBounds() const {
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &r);
    return WindowRect{r.x, r.y, r.w, r.h};
}

WindowRect Window::GetDisplayBounds() const {
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &r);
    return WindowRect{r.x, r.y, r.w, r.h};
}

void Window::GetDrawableSize(int& w, int& h) const {
    SDL_GL_GetDrawableSize(m_window, &w, &h);
}

WindowRect Window::FrameViewport(int frameW, int frameH) const {
    int w = 0, h = 0;
    GetDrawableSize(w, h);
    return ComputeLetterbox(w, h, frameW, frameH);
}

void Window::MapToFrame(int wx, int wy, int& fx, int& fy, int frameW, int frameH) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    MapAreaToFrame(ComputeLetterbox(w, h, frameW, frameH), frameW, frameH, wx, wy, fx, fy);
}

uint32_t Window::Id() const {
    return SDL_GetWindowID(m_window);
}

std::unique_ptr<GlContext> GlContext::Create(Window& window, std::string* error) {
    SDL_GLContext ctx = SDL_GL_CreateContext(window.Sdl());
    if (!ctx) {
        SetError(error, "OpenGL 3.3 core context");
        return nullptr;
    }
    std::unique_ptr<GlContext> c(new GlContext(window, ctx));
    c->MakeCurrent();
    c->m_intervalOne = SDL_GL_SetSwapInterval(1) == 0;
    SDL_GL_SetSwapInterval(0);
    return c;
}

bool GlContext::ProbeSwapInterval(Window& window, std::unique_ptr<GlContext>* keep) {
    SDL_Window* const previousWindow = SDL_GL_GetCurrentWindow();
    const SDL_GLContext previous = SDL_GL_GetCurrentContext();
    bool one = false;
    if (std::unique_ptr<GlContext> probe = Create(window)) {
        one = probe->SupportsSwapInterval();
        if (keep)
            *keep = std::move(probe);
    }
    if (previous)
        SDL_GL_MakeCurrent(previousWindow, previous);
    return one;
}

int GlContext::SetVsync(bool vsync) {
    MakeCurrent();
    m_interval = 0;
    if (vsync) {
        if (SDL_GL_SetSwapInterval(-1) == 0)
            m_interval = -1;
        else if (SDL_GL_SetSwapInterval(1) == 0)
            m_interval = 1;
    }
    if (m_interval == 0)
        SDL_GL_SetSwapInterval(0);
    return m_interval;
}

int GlContext::RefreshRateHz() const {
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(m_window.Sdl(), &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(m_window.Sdl()));
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0;
}

GlContext::~GlContext() {
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
}

void GlContext::MakeCurrent() {
    SDL_GL_MakeCurrent(m_window.Sdl(), static_cast<SDL_GLContext>(m_context));
}

void GlContext::Swap() {
    SDL_GL_SwapWindow(m_window.Sdl());
}

} // namespace plat
