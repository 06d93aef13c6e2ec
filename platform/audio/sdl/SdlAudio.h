#pragma once
// The real output: SDL2 audio, with our mixer running in SDL's audio callback.
#include "platform/audio/Audio.h"

#include <memory>

namespace plat {

// Opens the default output asking for `primary` (16-bit; SDL may choose another rate, which the
// mixer then produces). The device period is 512 frames. Null when SDL has no audio output; that
// answer comes without waiting for SDL's audio to shut down (it stays up until the next open).
std::shared_ptr<AudioDevice> OpenSdlAudioDevice(const AudioFormat& primary);

} // namespace plat
