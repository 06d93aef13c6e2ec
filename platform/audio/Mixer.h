#pragma once
// The mixer core shared by every backend: the voices of one device and the routine that mixes
// them into 16-bit output. Internal to platform/audio.
#include "platform/audio/Audio.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::audio_detail {

// Sample memory shared by a buffer and its duplicates. Written and read only under the mixer lock.
struct SampleMemory {
    std::vector<uint8_t> bytes;
};

struct Voice {
    std::shared_ptr<SampleMemory> memory;
    AudioFormat format;
    uint32_t frames = 0;  // whole frames in the memory
    uint64_t cursor = 0;  // play position in frames, 32.32 fixed point
    uint64_t step = 0;    // cursor advance per output frame, 32.32 fixed point
    int32_t volume = 0;   // hundredths of a decibel
    int32_t gain = 65536; // the volume as a factor, 16.16 fixed point
    bool playing = false;
    bool looping = false;
};

// The factor of a volume in hundredths of a decibel, 16.16 fixed point; the bottom is silence.
int32_t GainFromVolume(int32_t hundredthsOfDb);

class Mixer {
public:
    // Output frames mixed at a time; the period of every backend stays at or below it.
    static constexpr uint32_t kChunkFrames = 1024;

    explicit Mixer(const AudioFormat& output);

    const AudioFormat& Output() const { return m_output; }
    uint64_t StepFor(uint32_t sourceRate) const;

    // The mixer's short lock: every voice field and every sample memory is behind it.
    std::mutex& Mutex() { return m_mutex; }
    // Under Mutex().
    void Add(Voice* voice);
    void Remove(Voice* voice);

    // Mixes `frames` output frames of every playing voice into `out` (interleaved, saturated) and
    // moves their cursors. Takes the lock.
    void Mix(int16_t* out, uint32_t frames);

private:
    void MixChunk(int16_t* out, uint32_t frames);

    const AudioFormat m_output;
    std::mutex m_mutex;
    std::vector<Voice*> m_voices;
    std::vector<int32_t> m_accumulator;
};

} // namespace plat::audio_detail
