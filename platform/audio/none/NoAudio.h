#pragma once
// No sound device: opening always fails, the way a machine without a sound card does, so the
// game takes its silent path.
#include "platform/audio/Audio.h"

#include <memory>

namespace plat {

std::shared_ptr<AudioDevice> OpenNoAudioDevice(const AudioFormat& primary);

} // namespace plat
