// An Ogg Vorbis file held in memory, read by vorbisfile through four callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tollvane {

// Inputs larger than this are refused rather than read into memory.
inline constexpr std::int64_t kMaxInputSize = std::int64_t{1} << 30;

struct MemOggSource {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

// The C library's fread/fseek/fclose/ftell contract over a MemOggSource.
std::size_t VorbisRead(void* destination, std::size_t itemSize, std::size_t itemCount,
                       void* source);
int VorbisSeek(void* source, std::int64_t offset, int origin);
int VorbisClose(void* source);
long VorbisTell(void* source);

// Reads the whole file at `path` into `data`. False when it cannot be opened or read whole, is
// not a regular file (refused before any read), or is larger than kMaxInputSize.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data);

} // namespace tollvane
