/*
 * Defines the global music switch, a byte starting at 0.
 */
#include "RV_MusicServer.h"

uint8_t GlobalMusicEnabled = 0;
