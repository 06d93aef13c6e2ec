#pragma once
// The adapter: display modes, format probes and device creation (what Direct3D's root object
// offered). The GL system answers for the SDL display and window; the null system is scripted.
#include "platform/render/RenderDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

class RenderSystem {
public:
    virtual ~RenderSystem() = default;
    // The desktop's current mode. NotAvailable when it cannot be read.
    virtual Result GetAdapterDisplayMode(DisplayModeInfo& out) = 0;
    // Every full-screen mode in the display's order.
    virtual std::vector<DisplayModeInfo> EnumAdapterModes() = 0;
    // Whether textures of `textureFormat` can be made on a display of `adapterFormat`.
    virtual bool CheckDeviceFormat(Format adapterFormat, Format textureFormat) = 0;
    // Whether a full-screen back buffer of `backBufferFormat` works on a display mode of
    // `displayFormat`.
    virtual bool CheckDeviceType(Format displayFormat, Format backBufferFormat, bool windowed) = 0;
    // Whether presentation can wait for one vertical retrace.
    virtual bool SupportsIntervalOne() = 0;
    // `hardware` chooses hardware or software vertex processing (no difference here).
    virtual Result CreateDevice(const PresentParameters& params, bool hardware,
                                std::unique_ptr<RenderDevice>& out) = 0;
    // Why the last CreateDevice failed, in the driver's words; empty when it did not say.
    virtual std::string LastError() const { return {}; }
};

} // namespace plat
