#include "Kernel/draw/RV_Device.h"

plat::RenderDevice* g_pSprite = nullptr;
// What device creation always settles on here, so that textures can be made before it too.
plat::Format g_AlphaTextureFormat = plat::Format::A8R8G8B8;
plat::Format g_OpaqueTextureFormat = plat::Format::R5G6B5;
