/*
 * An audio device that mixes only when its caller asks, straight into the caller's memory.
 */
#include "platform/audio/manual/ManualAudio.h"

#include "platform/audio/Mixer.h"

namespace plat {

namespace {
AudioFormat CheckedOutput(const AudioFormat& output) {
    // A valid format of another sample size is refused too, since the mix is written as int16_t.
    if (output.IsValid() && output.bitsPerSample == 16)
        return output;
    return AudioFormat{2, 44100, 16};
}
} // namespace

ManualAudioDevice::ManualAudioDevice(const AudioFormat& output)
    : AudioDevice(CheckedOutput(output)) {}

void ManualAudioDevice::Render(std::span<int16_t> out) {
    // The division rounds down: 5 stereo samples ask for 2 frames.
    GetMixer().Mix(out.data(), uint32_t(out.size() / OutputFormat().channels));
}

std::vector<int16_t> ManualAudioDevice::Render(uint32_t frames) {
    std::vector<int16_t> out(size_t(frames) * OutputFormat().channels);
    Render(std::span<int16_t>(out));
    return out;
}

} // namespace plat
