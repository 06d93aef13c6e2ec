#pragma once
// The engine's view of the drawing device besides g_pDevice (RV_DrawRecords.h): the sprite that
// sprites and fonts draw with, and the texture formats chosen when the device is made.
#include "RV_DrawRecords.h"
#include "platform/render/RenderTypes.h"

// The device's sprite draw. It is let go of and made again around every device reset, so it is
// null in between (and without a device): text is then not drawn.
extern plat::RenderDevice* g_pSprite;
// Format of textures that carry alpha, and of those without (always R5G6B5: masks and colour keys
// give such textures no transparency).
extern plat::Format g_AlphaTextureFormat;
extern plat::Format g_OpaqueTextureFormat;
