#pragma once
// The drawing device: a Direct3D 8 style facade whose state (transforms, material, render states,
// texture stage 0, bound texture and buffers) is tracked here and persists across draws exactly as
// the device's did. Backends (gl/, null/) only turn a draw with the tracked state into pixels or
// records.
//
// Lighting: there are no lights, so a lit draw has one colour: rgb = saturate(emissive +
// ambient render state x material ambient), alpha = saturate(material diffuse alpha). An unlit
// draw is white. Stage 0 combines that colour with the texture (white when none is bound).
//
// Coordinates: Direct3D clip space (z 0..w); render targets and the back buffer have row 0 at the
// top, as Direct3D's do. Sprites work in the current target's pixels, y down.
#include "platform/render/Mat4.h"
#include "platform/render/RenderTypes.h"
#include "platform/render/Resources.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

struct DeviceState {
    Mat4 world, view, projection;
    Material material;
    std::array<uint32_t, size_t(RenderStateType::Count)> renderStates{};
    std::array<uint32_t, size_t(StageStateType::Count)> stageStates{};
    std::shared_ptr<Texture> texture;
    std::shared_ptr<VertexBuffer> stream;
    uint32_t stride = 0;
    std::shared_ptr<IndexBuffer> indices;
    uint32_t baseVertex = 0;
    uint32_t fvf = 0;

    DeviceState(); // Direct3D's defaults
    uint32_t Get(RenderStateType t) const { return renderStates[size_t(t)]; }
    uint32_t Get(StageStateType t) const { return stageStates[size_t(t)]; }
};

// The colour of a draw under the state (see above), as floats 0..1.
ColorValue DrawColor(const DeviceState& s);

// A sprite draw after its arguments are resolved: a quad (0,0)-(src width, src height) put into
// the target's pixels by `transform` (scaling, rotation about the centre, translation).
struct SpriteDraw {
    std::shared_ptr<Texture> texture;
    Rect src;
    Vec2 scaling{1, 1};
    Vec2 center;
    float rotation = 0;
    Vec2 translation;
    uint32_t color = 0xFFFFFFFF;
    Mat4 transform;
};

// The four corners of a sprite quad in target pixels (top-left, top-right, bottom-right,
// bottom-left of the source rectangle).
void SpriteCorners(const SpriteDraw& s, Vec2 out[4]);

class RenderDevice;

// Draws into a render-target texture between BeginScene and EndScene (the device's own scene must
// not be open); the viewport and sprite pixel space become the texture's.
class RenderToSurface {
public:
    RenderToSurface(RenderDevice& device, uint32_t width, uint32_t height, Format format)
        : m_device(device), m_desc{format, width, height, true} {}
    ~RenderToSurface();
    const SurfaceDesc& GetDesc() const { return m_desc; }
    Result BeginScene(const std::shared_ptr<Texture>& target);
    Result EndScene();

private:
    RenderDevice& m_device;
    SurfaceDesc m_desc;
    std::shared_ptr<Texture> m_target;
    std::shared_ptr<Texture> m_previous;
    bool m_active = false;
};

class RenderDevice {
public:
    virtual ~RenderDevice();

    // --- Resources ---
    // Levels 0 or kDefaultSize mean the full chain down to 1 x 1. A render target has one level
    // and format A8R8G8B8.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                 bool renderTarget, Format format, std::shared_ptr<Texture>& out);
    virtual Result CreateVertexBuffer(uint32_t bytes, uint32_t fvf,
                                      std::shared_ptr<VertexBuffer>& out);
    virtual Result CreateIndexBuffer(uint32_t bytes, std::shared_ptr<IndexBuffer>& out);
    virtual Result CreateRenderToSurface(uint32_t width, uint32_t height, Format format,
                                         std::unique_ptr<RenderToSurface>& out);
    // Whether textures of this logical format are offered (the alpha format probe).
    virtual bool CheckTextureFormat(Format format) const;

    // --- Tracked state (inline: every scene object sets a dozen of them per draw) ---
    void SetTransform(TransformType t, const Mat4& m) { TransformRef(t) = m; }
    const Mat4& GetTransform(TransformType t) const {
        return const_cast<RenderDevice*>(this)->TransformRef(t);
    }
    void SetMaterial(const Material& m) { m_state.material = m; }
    const Material& GetMaterial() const { return m_state.material; }
    void SetRenderState(RenderStateType t, uint32_t value) {
        m_state.renderStates[size_t(t)] = value;
    }
    uint32_t GetRenderState(RenderStateType t) const { return m_state.Get(t); }
    // Only stage 0 exists; other stages are ignored.
    void SetTextureStageState(uint32_t stage, StageStateType t, uint32_t value) {
        if (stage == 0)
            m_state.stageStates[size_t(t)] = value;
    }
    uint32_t GetTextureStageState(uint32_t stage, StageStateType t) const {
        return stage == 0 ? m_state.Get(t) : 0;
    }
    void SetTexture(uint32_t stage, std::shared_ptr<Texture> texture);
    const std::shared_ptr<Texture>& GetTexture() const { return m_state.texture; }
    void SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> vb, uint32_t stride);
    void SetIndices(std::shared_ptr<IndexBuffer> ib, uint32_t baseVertex);
    void SetVertexShader(uint32_t fvf) { m_state.fvf = fvf; }
    const DeviceState& State() const { return m_state; }

    // --- Drawing ---
    // InvalidCall when the stream, format or ranges do not fit (nothing is drawn).
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount);
    // The sprite draw: texture, source rectangle (null = whole texture), scaling (null = 1, 1),
    // rotation centre (null = 0, 0), rotation (radians, clockwise on screen), translation (null =
    // 0, 0), ARGB colour that modulates the texture. Blended, unlit, not culled, linear filtered;
    // the tracked state is neither used nor changed.
    Result DrawSprite(const std::shared_ptr<Texture>& texture, const Rect* src, const Vec2* scaling,
                      const Vec2* rotationCenter, float rotation, const Vec2* translation,
                      uint32_t color);
    // Fills the current target (the back buffer or a render target) with an ARGB colour.
    Result Clear(uint32_t color);
    Result BeginScene();
    Result EndScene();
    // Shows the back buffer (through the gamma ramp). DeviceLost while the device is lost.
    Result Present();
    bool InScene() const { return m_inScene; }

    // --- Loss and reset ---
    // DeviceLost while the window is minimised or hidden; DeviceNotReset once it is back, until
    // Reset; else Ok.
    Result TestCooperativeLevel();
    // Applies the parameters (window or full screen) and puts every state back to its default,
    // as a device reset does. The gamma ramp and resources are kept. DeviceLost while the window
    // is still minimised or hidden.
    Result Reset(const PresentParameters& params);
    const PresentParameters& GetPresentParameters() const { return m_params; }
    // The refresh rate of the display the frames are shown on, in Hz; 0 when unknown.
    virtual uint32_t GetRefreshRate() const { return 0; }

    // --- Gamma ---
    void SetGammaRamp(const GammaRamp& ramp);
    void GetGammaRamp(GammaRamp& ramp) const { ramp = m_gamma; }

    // --- Render targets (used by RenderToSurface) ---
    // Null selects the back buffer. InvalidCall for a texture that is not a render target.
    Result SetRenderTarget(const std::shared_ptr<Texture>& target);
    const std::shared_ptr<Texture>& GetRenderTarget() const { return m_target; }
    uint32_t TargetWidth() const;
    uint32_t TargetHeight() const;

protected:
    explicit RenderDevice(const PresentParameters& params);

    struct DrawCall {
        PrimitiveType type;
        bool indexed;
        uint32_t startVertex; // first vertex (non-indexed)
        uint32_t minIndex, numVertices, startIndex;
        uint32_t primitiveCount;
        uint32_t vertexCount; // vertices read (non-indexed) or indices read (indexed)
    };

    // Backend work, with the state already validated and tracked.
    virtual Result DoCreateTexture(Texture& texture) { return Result::Ok; }
    virtual void DoDraw(const DrawCall& call) = 0;
    virtual void DoDrawSprite(const SpriteDraw& sprite) = 0;
    virtual void DoClear(uint32_t color) = 0;
    virtual void DoBeginScene() {}
    virtual void DoEndScene() {}
    virtual void DoPresent() = 0;
    virtual Result DoReset(const PresentParameters& params) = 0;
    virtual void DoSetRenderTarget(const std::shared_ptr<Texture>& target) = 0;
    virtual void DoSetGammaRamp(const GammaRamp& ramp) {}
    // Whether the window cannot be drawn into now (minimised or hidden).
    virtual bool WindowUnavailable() const = 0;

    DeviceState m_state;
    PresentParameters m_params;
    GammaRamp m_gamma;
    std::shared_ptr<Texture> m_target;
    bool m_inScene = false;
    bool m_lost = false;

private:
    Result ValidateDraw(const DrawCall& call) const;
    Mat4& TransformRef(TransformType t) {
        return t == TransformType::View         ? m_state.view
               : t == TransformType::Projection ? m_state.projection
                                                : m_state.world;
    }
};

// The neutral ramp (entry i = i * 255): every value is shown unchanged.
GammaRamp IdentityGammaRamp();

} // namespace plat
