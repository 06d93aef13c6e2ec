#pragma once
// The OpenGL 3.3 core backend. The frame is drawn into an 800 x 600 framebuffer object (so it
// persists between frames and can be shown again on expose); Present draws it into the window
// through the gamma ramp, applied as a 256-entry look-up, letterboxed when the window is larger.
// All offscreen images keep row 0 at the top, as Direct3D's surfaces did, so textures, render
// targets and the back buffer share one orientation. Sprites are batched per texture.
#include "platform/render/Image.h"
#include "platform/render/RenderSystem.h"
#include "platform/window/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

class GlRenderDevice final : public RenderDevice {
public:
    // Makes the window's GL context (or takes `context`, made for the window) and the device;
    // applies the window mode of `params`. Null with a reason when the context, the shaders or
    // full screen cannot be made.
    static std::unique_ptr<GlRenderDevice> Create(Window& window, const PresentParameters& params,
                                                  std::string* error = nullptr,
                                                  std::unique_ptr<GlContext> context = nullptr);
    ~GlRenderDevice() override;

    // Read-backs for tests and screenshots, row 0 at the top.
    bool ReadBackBuffer(Image& out);
    bool ReadRenderTarget(const Texture& target, Image& out);
    // The window's content as Present shows it (gamma and letterbox), drawn again and read.
    bool ReadWindow(Image& out);
    // GL draw calls issued so far (sprite batches count once).
    uint64_t DrawCallCount() const { return m_drawCalls; }
    bool SupportsIntervalOne() const;
    // The swap interval in use: -1 adaptive, 1, or 0 (frames shown at once).
    int SwapInterval() const;
    uint32_t GetRefreshRate() const override;

    struct Impl;

protected:
    Result DoCreateTexture(Texture& texture) override;
    void DoDraw(const DrawCall& call) override;
    void DoDrawSprite(const SpriteDraw& sprite) override;
    void DoClear(uint32_t color) override;
    void DoEndScene() override;
    void DoPresent() override;
    Result DoReset(const PresentParameters& params) override;
    void DoSetRenderTarget(const std::shared_ptr<Texture>& target) override;
    void DoSetGammaRamp(const GammaRamp& ramp) override;
    bool WindowUnavailable() const override;

private:
    GlRenderDevice(Window& window, const PresentParameters& params);
    Window& m_window;
    std::unique_ptr<GlContext> m_context;
    std::unique_ptr<Impl> m_impl;
    uint64_t m_drawCalls = 0;
};

// The adapter of the SDL display, making GL devices for `window`.
std::unique_ptr<RenderSystem> CreateGlRenderSystem(Window& window);

} // namespace plat
