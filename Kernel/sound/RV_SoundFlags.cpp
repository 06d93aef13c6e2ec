/*
 * Defines the process-wide sound and music switches with their starting values.
 */
#include "Kernel/sound/RV_SoundFlags.h"

uint8_t GlobalDirectSoundEnabled = 1;
uint8_t GlobalSoundEnabled = 1;
uint8_t GlobalDirectMusicEnabled = 1;
uint8_t GlobalMusicEnabled = 0;
