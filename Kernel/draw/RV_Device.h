#pragma once
// The engine's view of the drawing device besides g_pDevice (RV_DrawRecords.h): the sprite that
// sprites and fonts draw with, and the texture formats chosen when the device is made.
#include "Kernel/draw/RV_DrawRecords.h"
#include "platform/render/RenderTypes.h"

#include <cstdint>
#include <memory>

// The device's sprite draw. It is let go of and made again around every device reset, so it is
// null in between (and without a device): text is then not drawn.
extern plat::RenderDevice* g_pSprite;
// Format of textures that carry alpha, and of those without (always R5G6B5: masks and colour keys
// give such textures no transparency).
extern plat::Format g_AlphaTextureFormat;
extern plat::Format g_OpaqueTextureFormat;

// One render-to-texture target of a form. The texture and its renderer exist only between the
// main frame's RestoreRenderTargets and the next ReleaseRenderTargets (a device reset drops them);
// an entry whose texture is missing is drawn directly instead.
struct RenderTargetEntry {
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    std::shared_ptr<plat::Texture> pTexture;
    std::unique_ptr<plat::RenderToSurface> pRenderer;
};
