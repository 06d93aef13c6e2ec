#pragma once
// Whether sound and music can play at all: process-wide switches of the sound code, cleared at
// start-up when no sound device is there, and logged with every error report.
#include <cstdint>

extern uint8_t GlobalDirectSoundEnabled; // 1 at start
extern uint8_t GlobalSoundEnabled;       // 1 at start
extern uint8_t GlobalDirectMusicEnabled; // 1 at start
extern uint8_t GlobalMusicEnabled;       // 0 at start, never set
