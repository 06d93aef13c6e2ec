// Texture and material records and the texture build on outside bytes: the first 28 bytes are a
// texture record (its IDs only say whether a bitmap and a mask exist), the rest is split into the
// bitmap and mask files at a point the input chooses. Also read as an 84-byte material record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Kernel/draw/RV_Device.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/draw/RV_GraphServer.h"
#include "platform/render/null/NullRenderDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MaterialEntry material;
    ParseMaterialRecord(data, size, material);
    TextureEntry entry;
    if (size < 30 || !ParseTextureRecord(data, size, entry))
        return 0;
    // Keep the sheets small: frame counts drive one texture each.
    if (entry.nFrameCount > 64)
        return 0;
    const size_t rest = size - 30;
    const size_t split = rest ? (size_t(data[28]) << 8 | data[29]) % (rest + 1) : 0;
    const std::string bitmap(reinterpret_cast<const char*>(data) + 30, split);
    const std::string mask(reinterpret_cast<const char*>(data) + 30 + split, rest - split);
    plat::NullRenderDevice device;
    g_pDevice = &device;
    try {
        CRV_GraphServer::BuildTexture(entry, 0x00160000, bitmap, mask);
        for (size_t i = 0; i < entry.frames.size(); ++i)
            if (entry.Frame(int(i)))
                ComputeFrameRects(entry.Frame(int(i)).get(), entry.nFrameCount, entry.nColumns,
                                  entry.nRows);
    } catch (const CRV_Exeption&) {
    }
    g_pDevice = nullptr;
    return 0;
}
