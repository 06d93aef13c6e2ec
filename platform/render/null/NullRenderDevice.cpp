/*
 * Records what the engine asks of a renderer instead of drawing it. The Do... hooks append a line
 * to calls, and draws and sprites also store the state or target in force at that moment, so a
 * test can compare order and content afterwards. Failures come from public fields that a test sets
 * beforehand. The system half answers format queries from lists, hands out devices and keeps a
 * pointer to the newest one.
 */
#include "platform/render/null/NullRenderDevice.h"

#include <algorithm>
#include <cstdio>

namespace plat {

NullRenderDevice::NullRenderDevice(const PresentParameters& params) : RenderDevice(params) {}

// An empty list defers to the base class; otherwise only the listed formats pass.
bool NullRenderDevice::CheckTextureFormat(Format format) const {
    if (acceptedTextureFormats.empty())
        return RenderDevice::CheckTextureFormat(format);
    return std::find(acceptedTextureFormats.begin(), acceptedTextureFormats.end(), format) !=
           acceptedTextureFormats.end();
}

// Only the records go; scripted answers and a pending texture failure stay in force.
void NullRenderDevice::ClearRecords() {
    calls.clear();
    draws.clear();
    sprites.clear();
    presents = 0;
}

Result NullRenderDevice::DoCreateTexture(Texture& texture) {
    calls.push_back("CreateTexture " + std::to_string(texture.Width()) + "x" +
                    std::to_string(texture.Height()));
    // Counts down to a single failure: with 2, the first creation leaves 1 and succeeds, the
    // second reaches 0 and fails, and later ones succeed because 0 is no longer counted. The call
    // is recorded either way.
    if (failTextureCreationAt > 0 && --failTextureCreationAt == 0)
        return textureFailure;
    return Result::Ok;
}

void NullRenderDevice::DoDraw(const DrawCall& c) {
    calls.push_back("Draw");
    // Built in place: the state is copied once, not defaulted, assigned and moved.
    NullDrawRecord& r = draws.emplace_back(m_state, DrawColor(m_state), m_target);
    r.indexed = c.indexed;
    r.type = c.type;
    r.startVertex = c.startVertex;
    r.minIndex = c.minIndex;
    r.numVertices = c.numVertices;
    r.startIndex = c.startIndex;
    r.primitiveCount = c.primitiveCount;
}

void NullRenderDevice::DoDrawSprite(const SpriteDraw& s) {
    calls.push_back("Sprite");
    // The target and its size are stored with the sprite, because the target may have changed by
    // the time a test looks.
    sprites.push_back(NullSpriteRecord{s, m_target, TargetWidth(), TargetHeight()});
}

void NullRenderDevice::DoClear(uint32_t color) {
    char text[32];
    std::snprintf(text, sizeof text, "Clear 0x%08X", color);
    calls.push_back(text);
}

void NullRenderDevice::DoBeginScene() {
    calls.push_back("BeginScene");
}
void NullRenderDevice::DoEndScene() {
    calls.push_back("EndScene");
}

void NullRenderDevice::DoPresent() {
    calls.push_back("Present");
    ++presents;
}

Result NullRenderDevice::DoReset(const PresentParameters& params) {
    calls.push_back(params.windowed ? "Reset windowed" : "Reset fullscreen");
    return Result::Ok;
}

void NullRenderDevice::DoSetRenderTarget(const std::shared_ptr<Texture>& target) {
    calls.push_back(target ? "SetRenderTarget texture" : "SetRenderTarget backbuffer");
}

void NullRenderDevice::DoSetGammaRamp(const GammaRamp&) {
    calls.push_back("Gamma");
}

Result NullRenderSystem::GetAdapterDisplayMode(DisplayModeInfo& out) {
    // On failure the caller's out is left untouched.
    if (!displayModeAvailable)
        return Result::NotAvailable;
    out = desktop;
    return Result::Ok;
}

// Here an empty list rejects every format, unlike in the device's own check.
bool NullRenderSystem::CheckDeviceFormat(Format, Format textureFormat) {
    return std::find(acceptedTextureFormats.begin(), acceptedTextureFormats.end(), textureFormat) !=
           acceptedTextureFormats.end();
}

bool NullRenderSystem::CheckDeviceType(Format displayFormat, Format backBufferFormat, bool) {
    // Without listed pairs, the two formats must match; otherwise the exact pair must be listed,
    // even when both are equal.
    if (acceptedBackBuffers.empty())
        return displayFormat == backBufferFormat;
    return std::find(acceptedBackBuffers.begin(), acceptedBackBuffers.end(),
                     std::make_pair(displayFormat, backBufferFormat)) != acceptedBackBuffers.end();
}

Result NullRenderSystem::CreateDevice(const PresentParameters& params, bool hardware,
                                      std::unique_ptr<RenderDevice>& out) {
    // Cleared first, so that a failed creation leaves the caller with no device.
    out.reset();
    calls.push_back(std::string("CreateDevice ") + (hardware ? "hardware " : "software ") +
                    (params.windowed ? "windowed" : "fullscreen"));
    // Failed attempts count too: with {true, false} the first call fails and a retry succeeds.
    const size_t n = m_creates++;
    m_lastError.clear();
    if (n < createFailures.size() && createFailures[n]) {
        m_lastError = failureReason;
        return Result::NotAvailable;
    }
    auto device = std::make_unique<NullRenderDevice>(params);
    device->acceptedTextureFormats = acceptedTextureFormats;
    // A plain pointer that owns nothing: it is valid only while the caller keeps the device in out
    // alive.
    lastDevice = device.get();
    out = std::move(device);
    return Result::Ok;
}

} // namespace plat
