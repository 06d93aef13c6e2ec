// Decoding one in-memory Ogg Vorbis file into 16-bit PCM, appended to its group's sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/converter/OggSource.h"

namespace tollvane {

// Most decoded sound gathered for one group (60 MiB).
inline constexpr std::size_t kGroupSoundCap = 62914560;

// The format fields of the WAVE header. All zero until some sound of the group is decoded.
struct WaveFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;

    bool operator==(const WaveFormat&) const = default;
};

struct DecodeOutcome {
    bool opened = false;        // the data opened as Ogg Vorbis
    bool cut = false;           // sound was left out because the group reached its cap
    bool failed = false;        // a stream error ended the file before its end
    bool formatChanged = false; // some of its sound differs in format from the group's
    WaveFormat first;           // the format of its first section, when it opened
};

// Opens `source` as Ogg Vorbis and appends its 16-bit signed little-endian samples to `sound`,
// in WAVE's channel order, never letting `sound` grow beyond `cap` bytes. `format` is the
// group's: when still empty, the first sound decoded sets it; sound of another format (another
// input, or a later section of a chained file) sets formatChanged. A hole in the stream is
// skipped; any other stream error ends this file, keeping what was decoded, and sets failed.
// When the data does not open, `format` and `sound` are left as they were; when memory for the
// sound runs out, std::bad_alloc leaves `sound` as it was.
DecodeOutcome DecodeOgg(MemOggSource& source, WaveFormat& format, std::vector<std::uint8_t>& sound,
                        std::size_t cap = kGroupSoundCap);

// Puts each frame of 16-bit samples of `channels` channels from Vorbis's channel order into
// WAVE's (which differ for 3, 5, 6, 7 and 8 channels).
void ReorderToWave(std::uint8_t* samples, std::size_t bytes, int channels);

} // namespace tollvane
