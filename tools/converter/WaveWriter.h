// RIFF WAVE output: a 44-byte header and the group's PCM data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/converter/Decoder.h"

namespace tollvane {

inline constexpr std::size_t kWaveHeaderSize = 44;

// Writes the header for `dataSize` bytes of 16-bit PCM in `format`. False on a short write.
bool WriteWaveHeader(std::FILE* file, std::uint32_t dataSize, const WaveFormat& format);
// Writes the header, then the data as one block. False on a short write.
bool WriteWave(std::FILE* file, const std::uint8_t* data, std::uint32_t dataSize,
               const WaveFormat& format);

enum class WriteResult {
    Written,
    CantOpen,  // the output could not be created
    PartTaken, // "<path>.part" already exists (left over, or planted): it is not touched
    CantWrite, // writing, closing or renaming failed; nothing is left behind
};

// Writes the WAVE file at `path` through "<path>.part", created afresh (never through a link or
// over a file already there), flushed to disk and renamed into place once complete.
WriteResult WriteWaveFile(const std::string& path, const std::uint8_t* data, std::uint32_t dataSize,
                          const WaveFormat& format);

} // namespace tollvane
