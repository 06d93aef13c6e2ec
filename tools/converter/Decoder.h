// Decoding one in-memory Ogg Vorbis file into 16-bit PCM, appended to its group's sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OggSource.h"

namespace tollvane {

// Most decoded sound gathered for one group (60 MiB).
inline constexpr std::size_t kGroupSoundCap = 62914560;

// The format fields of the WAVE header. All zero until an input of the group opens.
struct WaveFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
};

struct DecodeOutcome {
    bool opened = false; // the data opened as Ogg Vorbis
    bool cut = false;    // sound was left out because the group reached its cap
};

// Opens `source` as Ogg Vorbis, fills `format` from it and appends its 16-bit signed
// little-endian samples to `sound`, never letting `sound` grow beyond `cap` bytes. A hole in
// the stream is skipped; any other stream error ends this file, keeping what was decoded.
// When the data does not open, `format` and `sound` are left as they were; when memory for
// the sound runs out, std::bad_alloc leaves `sound` as it was.
DecodeOutcome DecodeOgg(MemOggSource& source, WaveFormat& format, std::vector<std::uint8_t>& sound,
                        std::size_t cap = kGroupSoundCap);

} // namespace tollvane
