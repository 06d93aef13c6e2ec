#include "platform/render/gl/GlRenderDevice.h"

#include <string>
#include <vector>

namespace plat {

namespace {

Format ToFormat(DisplayFormat f) {
    switch (f) {
    case DisplayFormat::RGB565:
        return Format::R5G6B5;
    case DisplayFormat::RGB555:
        return Format::X1R5G5B5;
    case DisplayFormat::RGB444:
        return Format::X4R4G4B4;
    case DisplayFormat::ARGB8888:
        return Format::A8R8G8B8;
    case DisplayFormat::RGB888:
        return Format::X8R8G8B8;
    default:
        return Format::Unknown;
    }
}

DisplayModeInfo ToInfo(const DisplayMode& m) {
    return DisplayModeInfo{uint32_t(m.width), uint32_t(m.height), uint32_t(m.refreshRate),
                           ToFormat(m.format)};
}

class GlRenderSystem final : public RenderSystem {
public:
    explicit GlRenderSystem(Window& w) : m_window(w) {}
    Result GetAdapterDisplayMode(DisplayModeInfo& out) override {
        DisplayMode m;
        if (!GetDesktopDisplayMode(m))
            return Result::NotAvailable;
        out = ToInfo(m);
        return Result::Ok;
    }
    std::vector<DisplayModeInfo> EnumAdapterModes() override {
        std::vector<DisplayModeInfo> out;
        for (const DisplayMode& m : ListDisplayModes())
            out.push_back(ToInfo(m));
        return out;
    }
    // Every logical format is stored with eight bits per channel; the probe offers the 32-bit
    // alpha format and the opaque ones, so the alpha probe falls through to A8R8G8B8.
    bool CheckDeviceFormat(Format, Format textureFormat) override {
        return textureFormat == Format::A8R8G8B8 || textureFormat == Format::X8R8G8B8 ||
               textureFormat == Format::R5G6B5;
    }
    // The back buffer is an 8-bit-per-channel frame buffer object whatever the display shows.
    bool CheckDeviceType(Format, Format backBufferFormat, bool) override {
        return FormatName(backBufferFormat) != nullptr && backBufferFormat != Format::Unknown;
    }
    // The driver's own answer, asked of a context made for the question: the device that will
    // use the answer does not exist yet. The next device made takes that context over rather
    // than making another (a context costs a software driver a good part of its start-up).
    bool SupportsIntervalOne() override {
        return GlContext::ProbeSwapInterval(m_window, &m_probed);
    }
    Result CreateDevice(const PresentParameters& params, bool,
                        std::unique_ptr<RenderDevice>& out) override {
        m_lastError.clear();
        out = GlRenderDevice::Create(m_window, params, &m_lastError, std::move(m_probed));
        return out ? Result::Ok : Result::NotAvailable;
    }
    std::string LastError() const override { return m_lastError; }

private:
    Window& m_window;
    std::unique_ptr<GlContext> m_probed; // made by the last probe, not yet taken
    std::string m_lastError;              // of the last CreateDevice
};

} // namespace

std::unique_ptr<RenderSystem> CreateGlRenderSystem(Window& window) {
    return std::make_unique<GlRenderSystem>(window);
}

} // namespace plat
