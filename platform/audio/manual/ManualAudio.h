#pragma once
// The mixer without a sound card: the caller renders the mix, any number of frames at a time, so
// tests can follow every sample and every cursor move.
#include "platform/audio/Audio.h"

#include <cstdint>
#include <span>
#include <vector>

namespace plat {

class ManualAudioDevice final : public AudioDevice {
public:
    // `output` must be 16-bit mono or stereo at a valid rate; anything else falls back to
    // 16-bit stereo 44100 Hz.
    explicit ManualAudioDevice(const AudioFormat& output = {2, 44100, 16});

    // Mixes out.size() / channels frames (interleaved) and moves the playing buffers on.
    void Render(std::span<int16_t> out);
    std::vector<int16_t> Render(uint32_t frames);
};

} // namespace plat
