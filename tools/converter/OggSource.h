// Ogg Vorbis input for vorbisfile's four callbacks: a file held in memory, or read from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tollvane {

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

// An input file read as vorbisfile asks for it, through a small buffer, so that the memory it
// takes is the same whatever the file's size. Only a regular file opens.
class FileOggSource {
public:
    FileOggSource() = default;
    ~FileOggSource();
    FileOggSource(const FileOggSource&) = delete;
    FileOggSource& operator=(const FileOggSource&) = delete;

    // Opens `path`; false when it cannot be opened or is not a regular file (refused before any
    // read: a device or a FIFO could feed it without end). `stamp`, when given,
    // is the file's as it was opened.
    bool Open(const std::string& path, FileStamp* stamp = nullptr);
    // The size the file had when it was opened: reading stops there.
    std::int64_t Size() const { return m_size; }
    // True once a read of the file failed (an I/O error): what came before it is all there is.
    bool ReadFailed() const { return m_readFailed; }

    // Up to `bytes` from the position on, never past Size(); the count read.
    std::size_t Read(void* destination, std::size_t bytes);
    // A position inside the file (FileOggSeek keeps it there).
    void SeekTo(std::int64_t position) { m_position = position; }
    std::int64_t Tell() const { return m_position; }

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

    int m_fd = -1;
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_bufferStart = 0; // the file offset of the buffer's first byte
    std::size_t m_bufferBytes = 0;
    bool m_readFailed = false;
};

std::size_t FileOggRead(void* destination, std::size_t itemSize, std::size_t itemCount,
                        void* source);
int FileOggSeek(void* source, std::int64_t offset, int origin);
long FileOggTell(void* source);

} // namespace tollvane
