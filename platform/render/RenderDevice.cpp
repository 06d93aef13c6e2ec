/*
 * Checks and records rendering calls, then passes the accepted ones to the Do... hooks that carry
 * them out. Callers bind a texture, buffers and states into m_state, and draws are tested against
 * it before DoDraw sees them. BeginScene and EndScene must alternate, and RenderToSurface borrows
 * the same scene flag and render target to draw into a texture. m_lost records that the window
 * became unavailable; Present and TestCooperativeLevel report it until a Reset succeeds.
 */
#include "platform/render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

float Sat(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Counts the mip levels down to 1x1, halving the longer side: 256x64 goes 256, 128, ... 1, which
// makes 9 levels.
uint32_t FullChain(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    for (uint32_t s = std::max(w, h); s > 1; s /= 2)
        ++n;
    return n;
}

bool KnownFormat(Format f) {
    return f == Format::A8R8G8B8 || f == Format::X8R8G8B8 || f == Format::R5G6B5 ||
           f == Format::X1R5G5B5 || f == Format::A1R5G5B5 || f == Format::A4R4G4B4 ||
           f == Format::A8R3G3B2 || f == Format::X4R4G4B4;
}

} // namespace

// States are kept as plain uint32_t values indexed by their enum, so enum settings are cast on the
// way in. Reset assigns a fresh DeviceState to get back to these defaults.
DeviceState::DeviceState() {
    auto rs = [&](RenderStateType t, uint32_t v) { renderStates[size_t(t)] = v; };
    rs(RenderStateType::ZEnable, 0);
    rs(RenderStateType::ZWriteEnable, 1);
    rs(RenderStateType::AlphaTestEnable, 0);
    rs(RenderStateType::SrcBlend, uint32_t(Blend::One));
    rs(RenderStateType::DestBlend, uint32_t(Blend::Zero));
    rs(RenderStateType::CullMode, uint32_t(Cull::CCW));
    rs(RenderStateType::AlphaBlendEnable, 0);
    rs(RenderStateType::SpecularEnable, 0);
    rs(RenderStateType::Lighting, 1);
    rs(RenderStateType::Ambient, 0);
    rs(RenderStateType::ShadeMode, uint32_t(Shade::Gouraud));
    auto ts = [&](StageStateType t, uint32_t v) { stageStates[size_t(t)] = v; };
    ts(StageStateType::ColorOp, uint32_t(TextureOp::Modulate));
    ts(StageStateType::ColorArg1, uint32_t(TextureArg::Texture));
    ts(StageStateType::ColorArg2, uint32_t(TextureArg::Current));
    ts(StageStateType::AlphaOp, uint32_t(TextureOp::SelectArg1));
    ts(StageStateType::AlphaArg1, uint32_t(TextureArg::Texture));
    ts(StageStateType::AlphaArg2, uint32_t(TextureArg::Current));
    ts(StageStateType::MinFilter, uint32_t(TextureFilter::Point));
    ts(StageStateType::MagFilter, uint32_t(TextureFilter::Point));
    ts(StageStateType::MipFilter, uint32_t(TextureFilter::None));
}

// The one colour a draw gets from the state: white with lighting off, otherwise emissive plus
// ambient light times the material's ambient. An ambient red of 0x80 (0.502) with material ambient
// 0.5 and emissive 0.2 gives about 0.451. No light sources enter into it, and of the diffuse
// colour only alpha is used.
ColorValue DrawColor(const DeviceState& s) {
    if (!s.Get(RenderStateType::Lighting))
        return {1, 1, 1, 1};
    const uint32_t amb = s.Get(RenderStateType::Ambient);
    const float ar = float((amb >> 16) & 0xFF) / 255, ag = float((amb >> 8) & 0xFF) / 255,
                ab = float(amb & 0xFF) / 255;
    const Material& m = s.material;
    return {Sat(m.emissive.r + ar * m.ambient.r), Sat(m.emissive.g + ag * m.ambient.g),
            Sat(m.emissive.b + ab * m.ambient.b), Sat(m.diffuse.a)};
}

void SpriteCorners(const SpriteDraw& s, Vec2 out[4]) {
    // The sprite transform is affine in x and y (w stays 1), so the corners need no divide.
    const float w = float(s.src.Width()), h = float(s.src.Height());
    // Clockwise from the top left, with y pointing down. Just the size of src matters here, not
    // its position in the texture.
    const Vec2 c[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const auto& m = s.transform.m;
    for (int i = 0; i < 4; ++i)
        out[i] = {c[i].x * m[0][0] + c[i].y * m[1][0] + m[3][0],
                  c[i].x * m[0][1] + c[i].y * m[1][1] + m[3][1]};
}

GammaRamp IdentityGammaRamp() {
    GammaRamp r;
    for (int i = 0; i < 256; ++i)
        r.red[i] = r.green[i] = r.blue[i] = uint16_t(i * 255);
    return r;
}

// Ends a scene left open, so the device does not stay bound to the texture. The device must
// therefore outlive this object.
RenderToSurface::~RenderToSurface() {
    if (m_active)
        EndScene();
}

Result RenderToSurface::BeginScene(const std::shared_ptr<Texture>& target) {
    // The device has one scene flag, so rendering to a texture cannot be nested inside another
    // scene.
    if (m_active || !target || !target->IsRenderTarget() || m_device.InScene())
        return Result::InvalidCall;
    m_previous = m_device.GetRenderTarget();
    const Result r = m_device.SetRenderTarget(target);
    if (r != Result::Ok)
        return r;
    m_target = target;
    // Set once the target has been switched, so that from here on EndScene knows there is a
    // previous target to restore.
    m_active = true;
    return m_device.BeginScene();
}

Result RenderToSurface::EndScene() {
    if (!m_active)
        return Result::InvalidCall;
    // The scene ends before the target changes back, so DoEndScene still runs with the texture as
    // target.
    m_device.EndScene();
    m_device.SetRenderTarget(m_previous);
    m_previous.reset();
    m_target.reset();
    m_active = false;
    return Result::Ok;
}

RenderDevice::RenderDevice(const PresentParameters& params)
    : m_params(params), m_gamma(IdentityGammaRamp()) {}

RenderDevice::~RenderDevice() = default;

Result RenderDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                   bool renderTarget, Format format,
                                   std::shared_ptr<Texture>& out) {
    // Cleared first, so the caller holds null after any failure, not an older texture.
    out.reset();
    if (width == kDefaultSize)
        width = 256;
    if (height == kDefaultSize)
        height = 256;
    // Comes after kDefaultSize has been replaced by 256, otherwise that marker would be judged as
    // a real size.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        !KnownFormat(format))
        return Result::InvalidCall;
    const uint32_t chain = FullChain(width, height);
    if (renderTarget) {
        // Render targets take one format and a single level; 0, which means a full chain for other
        // textures, is accepted and becomes 1.
        if (format != Format::A8R8G8B8 || (levels != 1 && levels != 0))
            return Result::InvalidCall;
        levels = 1;
    } else if (levels == 0 || levels > chain) {
        // Asking for too many levels is not an error: 20 levels for a 256x256 texture become 9.
        levels = chain;
    }
    auto tex = std::make_shared<Texture>(width, height, levels, format, renderTarget);
    // The texture reaches out only if the hook succeeds; otherwise tex is released on return.
    const Result r = DoCreateTexture(*tex);
    if (r != Result::Ok)
        return r;
    out = std::move(tex);
    return Result::Ok;
}

Result RenderDevice::CreateVertexBuffer(uint32_t bytes, uint32_t fvf,
                                        std::shared_ptr<VertexBuffer>& out) {
    out.reset();
    if (bytes == 0)
        return Result::InvalidCall;
    out = std::make_shared<VertexBuffer>(bytes, fvf);
    return Result::Ok;
}

Result RenderDevice::CreateIndexBuffer(uint32_t bytes, std::shared_ptr<IndexBuffer>& out) {
    out.reset();
    // An odd size would end in half of a two-byte index.
    if (bytes == 0 || bytes % 2)
        return Result::InvalidCall;
    out = std::make_shared<IndexBuffer>(bytes);
    return Result::Ok;
}

Result RenderDevice::CreateRenderToSurface(uint32_t width, uint32_t height, Format format,
                                           std::unique_ptr<RenderToSurface>& out) {
    out.reset();
    if (width == 0 || height == 0)
        return Result::InvalidCall;
    out = std::make_unique<RenderToSurface>(*this, width, height, format);
    return Result::Ok;
}

// Narrower than KnownFormat: A4R4G4B4, for one, is reported as unsupported here although
// CreateTexture accepts it.
bool RenderDevice::CheckTextureFormat(Format format) const {
    return format == Format::A8R8G8B8 || format == Format::X8R8G8B8 || format == Format::R5G6B5;
}

// One texture stage is kept, and calls for other stages are ignored without an error. The shared
// pointer keeps a bound texture alive after the caller lets go of it.
void RenderDevice::SetTexture(uint32_t stage, std::shared_ptr<Texture> texture) {
    if (stage == 0)
        m_state.texture = std::move(texture);
}

void RenderDevice::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> vb,
                                   uint32_t stride) {
    if (stream != 0)
        return;
    m_state.stream = std::move(vb);
    m_state.stride = stride;
}

void RenderDevice::SetIndices(std::shared_ptr<IndexBuffer> ib, uint32_t baseVertex) {
    m_state.indices = std::move(ib);
    m_state.baseVertex = baseVertex;
}

// Makes sure a draw reads no vertex or index beyond the bound buffers. Sums are done in 64 bits,
// since two 32-bit values could wrap round and pass the test.
Result RenderDevice::ValidateDraw(const DrawCall& c) const {
    const uint32_t stride = FvfStride(m_state.fvf);
    // The set stride may be larger than the vertex the FVF describes, leaving padding between
    // vertices, but not smaller.
    if (!m_state.stream || stride == 0 || m_state.stride < stride || c.primitiveCount == 0)
        return Result::InvalidCall;
    if (c.type != PrimitiveType::TriangleList && c.type != PrimitiveType::TriangleStrip &&
        c.type != PrimitiveType::TriangleFan)
        return Result::InvalidCall;
    // Vertices that exist in the buffer at the set stride.
    const uint64_t available =
        (uint64_t(m_state.stream->Size()) + m_state.stride - stride) / m_state.stride;
    if (!c.indexed)
        return uint64_t(c.startVertex) + c.vertexCount <= available ? Result::Ok
                                                                    : Result::InvalidCall;
    // The index range is checked before MaxIndex is asked to look through it.
    if (!m_state.indices || uint64_t(c.startIndex) + c.vertexCount > m_state.indices->Count())
        return Result::InvalidCall;
    // Every index, counted from the base vertex, names a vertex of the buffer.
    const uint64_t last =
        uint64_t(m_state.baseVertex) + m_state.indices->MaxIndex(c.startIndex, c.vertexCount);
    return last < available ? Result::Ok : Result::InvalidCall;
}

namespace {

// A list uses three vertices per triangle; a strip or fan shares edges, so 4 triangles need 6
// vertices instead of 12.
uint32_t VerticesFor(PrimitiveType type, uint32_t count) {
    return type == PrimitiveType::TriangleList ? count * 3 : count + 2;
}

} // namespace

Result RenderDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                                   uint32_t primitiveCount) {
    DrawCall c{type, false, startVertex,    0,
               0,    0,     primitiveCount, VerticesFor(type, primitiveCount)};
    const Result r = ValidateDraw(c);
    if (r != Result::Ok)
        return r;
    DoDraw(c);
    return Result::Ok;
}

// minIndex and numVertices are passed on to DoDraw but not relied on: ValidateDraw finds the
// highest index in the buffer itself.
Result RenderDevice::DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex,
                                          uint32_t numVertices, uint32_t startIndex,
                                          uint32_t primitiveCount) {
    DrawCall c{type,
               true,
               0,
               minIndex,
               numVertices,
               startIndex,
               primitiveCount,
               VerticesFor(type, primitiveCount)};
    const Result r = ValidateDraw(c);
    if (r != Result::Ok)
        return r;
    DoDraw(c);
    return Result::Ok;
}

// The pointer arguments are optional: without src the whole texture is drawn, and the others keep
// SpriteDraw's own defaults. An empty or inverted src is refused.
Result RenderDevice::DrawSprite(const std::shared_ptr<Texture>& texture, const Rect* src,
                                const Vec2* scaling, const Vec2* rotationCenter, float rotation,
                                const Vec2* translation, uint32_t color) {
    if (!texture)
        return Result::InvalidCall;
    SpriteDraw s;
    s.texture = texture;
    s.src = src ? *src : Rect{0, 0, int32_t(texture->Width()), int32_t(texture->Height())};
    if (s.src.Width() <= 0 || s.src.Height() <= 0)
        return Result::InvalidCall;
    if (scaling)
        s.scaling = *scaling;
    if (rotationCenter)
        s.center = *rotationCenter;
    s.rotation = rotation;
    if (translation)
        s.translation = *translation;
    s.color = color;
    // Scale about the origin, rotate about the centre, then move: the product
    // S * T(-centre) * Rz * T(centre + translation), written out, as every glyph goes through here.
    const float cosR = rotation == 0 ? 1.0f : std::cos(rotation);
    const float sinR = rotation == 0 ? 0.0f : std::sin(rotation);
    auto& m = s.transform.m;
    m[0][0] = s.scaling.x * cosR;
    m[0][1] = s.scaling.x * sinR;
    m[1][0] = s.scaling.y * -sinR;
    m[1][1] = s.scaling.y * cosR;
    // The centre is taken in scaled coordinates. With centre (10, 0), a quarter turn and no
    // translation this row is (10, -10), so the point (10, 0) maps to itself.
    m[3][0] = (-s.center.x * cosR + s.center.y * sinR) + (s.center.x + s.translation.x);
    m[3][1] = (-s.center.x * sinR - s.center.y * cosR) + (s.center.y + s.translation.y);
    DoDrawSprite(s);
    return Result::Ok;
}

Result RenderDevice::Clear(uint32_t color) {
    DoClear(color);
    return Result::Ok;
}

Result RenderDevice::BeginScene() {
    if (m_inScene)
        return Result::InvalidCall;
    m_inScene = true;
    DoBeginScene();
    return Result::Ok;
}

Result RenderDevice::EndScene() {
    if (!m_inScene)
        return Result::InvalidCall;
    m_inScene = false;
    DoEndScene();
    return Result::Ok;
}

Result RenderDevice::Present() {
    // Once set, m_lost stays set even if the window comes back, so presenting fails until Reset
    // has run.
    if (m_lost || WindowUnavailable()) {
        m_lost = true;
        return Result::DeviceLost;
    }
    DoPresent();
    return Result::Ok;
}

// Tells a caller when to call Reset: DeviceLost means wait, DeviceNotReset means the window is
// back and Reset can be tried, and Ok means carry on.
Result RenderDevice::TestCooperativeLevel() {
    if (WindowUnavailable()) {
        m_lost = true;
        return Result::DeviceLost;
    }
    return m_lost ? Result::DeviceNotReset : Result::Ok;
}

// With the window unavailable nothing but m_lost changes. Otherwise bindings, states, target and
// any open scene are dropped before DoReset runs, so they are gone even if it fails, and the
// caller has to set them again. The gamma ramp in m_gamma is kept.
Result RenderDevice::Reset(const PresentParameters& params) {
    if (WindowUnavailable()) {
        m_lost = true;
        return Result::DeviceLost;
    }
    m_params = params;
    m_state = DeviceState();
    m_target.reset();
    m_inScene = false;
    const Result r = DoReset(params);
    // The one place where m_lost is cleared; a failed DoReset leaves the device lost, so the
    // caller can try again.
    m_lost = r != Result::Ok;
    return r;
}

void RenderDevice::SetGammaRamp(const GammaRamp& ramp) {
    m_gamma = ramp;
    DoSetGammaRamp(ramp);
}

// A null target selects the back buffer, whose size TargetWidth and TargetHeight then report. A
// refused texture leaves the current target in place.
Result RenderDevice::SetRenderTarget(const std::shared_ptr<Texture>& target) {
    if (target && !target->IsRenderTarget())
        return Result::InvalidCall;
    m_target = target;
    DoSetRenderTarget(target);
    return Result::Ok;
}

uint32_t RenderDevice::TargetWidth() const {
    return m_target ? m_target->Width() : m_params.backBufferWidth;
}

uint32_t RenderDevice::TargetHeight() const {
    return m_target ? m_target->Height() : m_params.backBufferHeight;
}

} // namespace plat
