#pragma once
// The recording backend: draws nothing, keeps every call in order with the state it ran under, and
// lets tests script window loss and creation failures. Used by every engine test that draws.
#include "platform/render/RenderSystem.h"

#include <string>
#include <vector>

namespace plat {

struct NullDrawRecord {
    NullDrawRecord() = default;
    NullDrawRecord(const DeviceState& s, const ColorValue& c, std::shared_ptr<Texture> t)
        : state(s), color(c), target(std::move(t)) {}

    bool indexed = false;
    PrimitiveType type = PrimitiveType::TriangleList;
    uint32_t startVertex = 0, minIndex = 0, numVertices = 0, startIndex = 0, primitiveCount = 0;
    DeviceState state;               // the tracked state at the draw
    ColorValue color;                // the draw's colour from lighting and material
    std::shared_ptr<Texture> target; // null = back buffer
};

struct NullSpriteRecord {
    SpriteDraw sprite;
    std::shared_ptr<Texture> target;
    uint32_t targetWidth = 0, targetHeight = 0;
};

class NullRenderDevice final : public RenderDevice {
public:
    explicit NullRenderDevice(const PresentParameters& params = PresentParameters());

    // In call order: "Clear 0xAARRGGBB", "BeginScene", "EndScene", "Present", "Reset windowed|
    // fullscreen", "Draw", "Sprite", "SetRenderTarget texture|backbuffer", "CreateTexture WxH",
    // "Gamma".
    std::vector<std::string> calls;
    std::vector<NullDrawRecord> draws;
    std::vector<NullSpriteRecord> sprites;
    uint32_t presents = 0;

    // The window is minimised or hidden while set.
    bool windowUnavailable = false;
    // The n-th texture creation from now (1 = the next) fails with this result; 0 = none.
    uint32_t failTextureCreationAt = 0;
    Result textureFailure = Result::OutOfVideoMemory;
    // Probe answers for CheckTextureFormat; empty = the GL device's answers.
    std::vector<Format> acceptedTextureFormats;

    bool CheckTextureFormat(Format format) const override;
    void ClearRecords();

protected:
    Result DoCreateTexture(Texture& texture) override;
    void DoDraw(const DrawCall& call) override;
    void DoDrawSprite(const SpriteDraw& sprite) override;
    void DoClear(uint32_t color) override;
    void DoBeginScene() override;
    void DoEndScene() override;
    void DoPresent() override;
    Result DoReset(const PresentParameters& params) override;
    void DoSetRenderTarget(const std::shared_ptr<Texture>& target) override;
    void DoSetGammaRamp(const GammaRamp& ramp) override;
    bool WindowUnavailable() const override { return windowUnavailable; }
};

// A scripted adapter for device-creation tests.
class NullRenderSystem final : public RenderSystem {
public:
    bool displayModeAvailable = true;
    DisplayModeInfo desktop{1024, 768, 60, Format::X8R8G8B8};
    std::vector<DisplayModeInfo> modes;
    std::vector<Format> acceptedTextureFormats{Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5};
    // Pairs (display format, back-buffer format) that CheckDeviceType accepts; empty = equal only.
    std::vector<std::pair<Format, Format>> acceptedBackBuffers;
    bool intervalOne = true;
    // Device creations that fail, in order (true = fail); past the end they succeed.
    std::vector<bool> createFailures;
    std::string failureReason; // what a failed creation says
    std::vector<std::string> calls; // "CreateDevice hardware|software windowed|fullscreen"
    NullRenderDevice* lastDevice = nullptr;

    Result GetAdapterDisplayMode(DisplayModeInfo& out) override;
    std::vector<DisplayModeInfo> EnumAdapterModes() override { return modes; }
    bool CheckDeviceFormat(Format adapterFormat, Format textureFormat) override;
    bool CheckDeviceType(Format displayFormat, Format backBufferFormat, bool windowed) override;
    bool SupportsIntervalOne() override { return intervalOne; }
    Result CreateDevice(const PresentParameters& params, bool hardware,
                        std::unique_ptr<RenderDevice>& out) override;
    std::string LastError() const override { return m_lastError; }

private:
    size_t m_creates = 0;
    std::string m_lastError;
};

} // namespace plat
