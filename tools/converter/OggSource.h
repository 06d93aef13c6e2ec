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

// Which file a path named when it was read: a file replaced or changed since differs.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // ns
    std::int64_t changed = 0;  // ns
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names now; false when there is none.
bool StampOf(const std::string& path, FileStamp& stamp);

// Reads the whole file at `path` into `data`. False when it cannot be opened or read whole, is
// not a regular file (refused before any read), or is larger than kMaxInputSize. `stamp`, when
// given, is the file's as it was opened.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data,
                   FileStamp* stamp = nullptr);

} // namespace tollvane
