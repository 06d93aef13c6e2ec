#pragma once
// Small helpers for filling buffers with known samples in the audio tests.
#include "platform/audio/Audio.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace audiotest {

constexpr plat::AudioFormat kMono16{1, 44100, 16};
constexpr plat::AudioFormat kStereo16{2, 44100, 16};
constexpr plat::AudioFormat kMono8{1, 44100, 8};

inline void Put16(std::span<uint8_t> bytes, size_t sample, int16_t v) {
    bytes[2 * sample] = uint8_t(uint16_t(v) & 0xFF);
    bytes[2 * sample + 1] = uint8_t(uint16_t(v) >> 8);
}

// Writes 16-bit samples (interleaved when stereo) at the start of [offset, offset + 2*size).
inline bool Write16(plat::AudioBuffer& b, uint32_t offset, const std::vector<int16_t>& samples) {
    auto region = b.Lock(offset, uint32_t(samples.size() * 2));
    if (region.empty())
        return false;
    for (size_t i = 0; i < samples.size(); ++i)
        Put16(region, i, samples[i]);
    return b.Unlock();
}

inline std::vector<int16_t> Constant(size_t n, int16_t v) {
    return std::vector<int16_t>(n, v);
}

// 0, 1, 2, ... times `scale`.
inline std::vector<int16_t> Ramp(size_t n, int scale = 1, int start = 0) {
    std::vector<int16_t> r(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = int16_t(start + int(i) * scale);
    return r;
}

} // namespace audiotest
