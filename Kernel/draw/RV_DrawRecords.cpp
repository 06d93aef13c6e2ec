/*
 * Holds the process-wide drawing device pointer, null until it is set.
 */
#include "Kernel/draw/RV_DrawRecords.h"

plat::RenderDevice* g_pDevice = nullptr;
