/*
 * Ignores the requested format and gives a null device.
 */
#include "platform/audio/none/NoAudio.h"

namespace plat {

std::shared_ptr<AudioDevice> OpenNoAudioDevice(const AudioFormat&) {
    return nullptr;
}

} // namespace plat
