/*
 * Adds up the playing voices and writes them out as 16-bit samples. Mix holds the lock throughout
 * and cuts the request into chunks that fit the accumulator. For each chunk, every playing voice
 * is resampled, scaled by its gain and added in 32 bits, and the sums are clamped at the end.
 * Voices carry their cursor from chunk to chunk, so playback continues where the last one ended.
 */
#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace plat::audio_detail {

namespace {

// Brings both sample sizes to the 16-bit range: the 8-bit values 0, 128 and 255 become -32768, 0
// and 32512.
template <int Bits> inline int32_t ReadSample(const uint8_t* p) {
    if constexpr (Bits == 8)
        return (int32_t(p[0]) - 128) * 256;
    else
        return int16_t(uint16_t(p[0] | (uint16_t(p[1]) << 8)));
}

// Mixes one voice into the accumulator with linear interpolation between neighbouring frames.
// Returns when the chunk is done or a one-shot voice reaches its end (then stopped at 0).
template <int Bits, int Channels>
void MixVoice(Voice& v, int32_t* acc, uint32_t frames, uint32_t outChannels) {
    constexpr uint32_t kBlock = uint32_t(Channels) * (Bits / 8);
    constexpr uint32_t kSampleBytes = Bits / 8;
    const uint8_t* data = v.memory->bytes.data();
    const uint64_t end = uint64_t(v.frames) << 32;
    const int64_t gain = v.gain;
    uint64_t cursor = v.cursor;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t index = uint32_t(cursor >> 32);
        uint32_t next = index + 1;
        // The last frame has no neighbour: a loop blends into its first frame, a one-shot voice
        // repeats the last one.
        if (next >= v.frames)
            next = v.looping ? 0 : index;
        // Only the top 15 bits of the fraction are used, so that the product below fits in 32
        // bits: at most 65535 * 32767 = 2147385345.
        const int32_t frac = int32_t((cursor >> 17) & 0x7FFF);
        int32_t s[2] = {0, 0};
        for (int c = 0; c < Channels; ++c) {
            const int32_t s0 = ReadSample<Bits>(data + index * kBlock + c * kSampleBytes);
            const int32_t s1 = ReadSample<Bits>(data + next * kBlock + c * kSampleBytes);
            const int32_t interpolated = s0 + (((s1 - s0) * frac) >> 15);
            s[c] = int32_t((interpolated * gain) >> 16);
        }
        if (outChannels == 2) {
            acc[2 * i] += s[0];
            acc[2 * i + 1] += Channels == 2 ? s[1] : s[0];
        } else {
            acc[i] += Channels == 2 ? (s[0] + s[1]) / 2 : s[0];
        }
        cursor += v.step;
        if (cursor >= end) {
            if (!v.looping) {
                v.playing = false;
                cursor = 0;
                break;
            }
            // The remainder keeps the overshoot, so a loop does not drift; it also covers a step
            // longer than the whole buffer.
            cursor %= end;
        }
    }
    v.cursor = cursor;
}

// A silent voice still moves on: its cursor advances as if it were heard.
void AdvanceSilent(Voice& v, uint32_t frames) {
    const uint64_t end = uint64_t(v.frames) << 32;
    const uint64_t moved = v.cursor + v.step * frames;
    if (moved < end) {
        v.cursor = moved;
    } else if (v.looping) {
        v.cursor = moved % end;
    } else {
        v.playing = false;
        v.cursor = 0;
    }
}

} // namespace

int32_t GainFromVolume(int32_t hundredthsOfDb) {
    if (hundredthsOfDb <= AudioBuffer::kVolumeMin)
        return 0;
    if (hundredthsOfDb >= 0)
        return 65536;
    // For example, -2000 (-20 dB) gives 0.1 * 65536, rounded to 6554. The bottom volume needs its
    // own case above, since the formula would round it to 1, not 0.
    return int32_t(std::lround(std::pow(10.0, hundredthsOfDb / 2000.0) * 65536.0));
}

Mixer::Mixer(const AudioFormat& output)
    : m_output(output), m_accumulator(size_t(kChunkFrames) * output.channels) {}

uint64_t Mixer::StepFor(uint32_t sourceRate) const {
    // A 22050 Hz source on a 44100 Hz output gives 0x80000000, half a frame per output frame.
    return (uint64_t(sourceRate) << 32) / m_output.samplesPerSec;
}

void Mixer::Add(Voice* voice) {
    m_voices.push_back(voice);
}

void Mixer::Remove(Voice* voice) {
    std::erase(m_voices, voice);
}

void Mixer::Mix(int16_t* out, uint32_t frames) {
    std::lock_guard lock(m_mutex);
    while (frames > 0) {
        // The accumulator holds kChunkFrames frames, so no chunk may be longer.
        const uint32_t n = std::min(frames, kChunkFrames);
        MixChunk(out, n);
        out += size_t(n) * m_output.channels;
        frames -= n;
    }
}

void Mixer::MixChunk(int16_t* out, uint32_t frames) {
    const uint32_t outChannels = m_output.channels;
    int32_t* acc = m_accumulator.data();
    std::fill_n(acc, size_t(frames) * outChannels, 0);
    for (Voice* v : m_voices) {
        if (!v->playing)
            continue;
        if (v->gain == 0) {
            AdvanceSilent(*v, frames);
            continue;
        }
        const bool stereo = v->format.channels == 2;
        if (v->format.bitsPerSample == 8)
            stereo ? MixVoice<8, 2>(*v, acc, frames, outChannels)
                   : MixVoice<8, 1>(*v, acc, frames, outChannels);
        else
            stereo ? MixVoice<16, 2>(*v, acc, frames, outChannels)
                   : MixVoice<16, 1>(*v, acc, frames, outChannels);
    }
    // Clamping waits until all voices are in: 30000 + 30000 - 40000 comes out as 20000, where
    // clamping after each voice would give -7233.
    for (size_t i = 0, n = size_t(frames) * outChannels; i < n; ++i)
        out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
}

} // namespace plat::audio_detail
