/*
 * Defines the global drawing device pointer, which starts out null.
 */
#include "RV_DrawRecords.h"

plat::RenderDevice* g_pDevice = nullptr;
