/*
 * Gives vorbisfile fread-style access to Ogg data from two kinds of source. A MemOggSource is a
 * cursor over memory owned elsewhere; a FileOggSource reads a descriptor through one fixed buffer
 * and has to be opened first. Both sets of callbacks share SeekTarget, which clamps each seek into
 * the data, so a position stays between 0 and the size. For a file, that size is the one taken at
 * opening.
 */
#include "tools/converter/OggSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

std::size_t VorbisRead(void* destination, std::size_t itemSize, std::size_t itemCount,
                       void* source) {
    auto* src = static_cast<MemOggSource*>(source);
    if (itemSize == 0 || itemCount == 0 || src->position >= src->size) {
        return 0;
    }
    const auto left = static_cast<std::size_t>(src->size - src->position);
    // Only whole items are delivered, as with fread: with 10 bytes left and items of 4, a request
    // for 5 gives 2 items, and the last 2 bytes stay unread.
    const std::size_t items = std::min(itemCount, left / itemSize);
    const std::size_t bytes = items * itemSize;
    if (bytes > 0) {
        std::memcpy(destination, src->data + src->position, bytes);
        src->position += static_cast<std::int64_t>(bytes);
    }
    return items;
}

namespace {

// Where a seek by `offset` from `origin` lands in data of `size` bytes now read at `position`:
// always inside the data. Nullopt for an origin that is none of the three, which is said.
std::optional<std::int64_t> SeekTarget(std::int64_t position, std::int64_t size,
                                       std::int64_t offset, int origin) {
    // With size 100 and position 40, a SEEK_CUR of 80 is clamped to 60 and lands on 100, the end;
    // an offset of -50 is clamped to -40 and lands on 0.
    std::int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = position;
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        std::printf("*** ERROR *** Unknown seek command in VorbisSeek\n");
        return std::nullopt;
    }
    // base lies in [0, size], so clamping the offset first keeps the sum from overflowing.
    return base + std::clamp(offset, -base, size - base);
}

} // namespace

int VorbisSeek(void* source, std::int64_t offset, int origin) {
    auto* src = static_cast<MemOggSource*>(source);
    const std::optional<std::int64_t> target = SeekTarget(src->position, src->size, offset, origin);
    if (!target) {
        // An unknown origin leaves the position where it was.
        return -1;
    }
    src->position = *target;
    return 0;
}

// Releases nothing, because the source only points at its bytes.
int VorbisClose(void*) {
    return 1;
}

long VorbisTell(void* source) {
    return static_cast<long>(static_cast<MemOggSource*>(source)->position);
}

namespace {

FileStamp StampFromStat(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // Seconds are widened to 64 bits before the multiplication, so a narrower time_t can't
    // overflow. 2 s and 5 ns become 2000000005, which keeps changes within one second apart.
    stamp.modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

// Follows symbolic links, so the stamp is that of the target. On failure `stamp` is left
// untouched.
bool StampOf(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    stamp = StampFromStat(st);
    return true;
}

FileOggSource::~FileOggSource() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileOggSource::Open(const std::string& path, FileStamp* stamp) {
    // Non-blocking, so that opening a FIFO with no writer returns at once to be refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Asking the descriptor rather than the path means that type, size and stamp all describe the
    // file really opened, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (stamp != nullptr) {
        *stamp = StampFromStat(st);
    }
    // The descriptor is handed to the object only after the checks; from here the destructor
    // closes it.
    m_fd = fd;
    m_size = st.st_size;
    m_buffer.resize(kBufferSize);
    return true;
}

// Alternates between copying from the buffer and refilling it at the current position, until the
// request is met or the data ends. A count below `bytes` therefore means the end, a file that
// shrank or a failed read, and ReadFailed singles out the last.
std::size_t FileOggSource::Read(void* destination, std::size_t bytes) {
    auto* to = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < bytes && m_position < m_size && !m_readFailed) {
        // Negative or past the buffered bytes after a seek elsewhere; either way the buffer is
        // refilled. SeekTo can thus just set the position, and a seek within the buffer costs no
        // disk read.
        const std::int64_t inBuffer = m_position - m_bufferStart;
        if (inBuffer >= 0 && inBuffer < static_cast<std::int64_t>(m_bufferBytes)) {
            const std::size_t n = std::min(bytes - done,
                                           m_bufferBytes - static_cast<std::size_t>(inBuffer));
            std::memcpy(to + done, m_buffer.data() + inBuffer, n);
            done += n;
            m_position += static_cast<std::int64_t>(n);
            continue;
        }
        // Never past the size the file had: what is decoded is what was there when it opened.
        const std::int64_t room = static_cast<std::int64_t>(m_buffer.size());
        const auto want = static_cast<std::size_t>(std::min(room, m_size - m_position));
        const ssize_t n = ::pread(m_fd, m_buffer.data(), want, m_position);
        // A signal interrupted the call before anything was read, so the same read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Set even when the read failed or gave nothing: a count of 0 keeps old buffer contents
        // from being served as data of the new offset.
        m_bufferStart = m_position;
        m_bufferBytes = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n < 0) {
            // Stays set, so later calls return 0 without touching the file again.
            m_readFailed = true;
        } else if (n == 0) {
            break; // the file became shorter meanwhile: its end is here
        }
    }
    return done;
}

std::size_t FileOggRead(void* destination, std::size_t itemSize, std::size_t itemCount,
                        void* source) {
    if (itemSize == 0 || itemCount == 0) {
        return 0;
    }
    auto* src = static_cast<FileOggSource*>(source);
    const std::int64_t left = src->Size() - src->Tell();
    const std::size_t items =
        left <= 0 ? 0 : std::min(itemCount, static_cast<std::size_t>(left) / itemSize);
    // A read that stops early can end inside an item; the division leaves that part out of the
    // count, though the position has moved past it.
    return src->Read(destination, items * itemSize) / itemSize;
}

int FileOggSeek(void* source, std::int64_t offset, int origin) {
    auto* src = static_cast<FileOggSource*>(source);
    // Measured against the size at opening, so SEEK_END means the same place even if the file has
    // grown since.
    const std::optional<std::int64_t> target = SeekTarget(src->Tell(), src->Size(), offset, origin);
    if (!target) {
        return -1;
    }
    src->SeekTo(*target);
    return 0;
}

long FileOggTell(void* source) {
    return static_cast<long>(static_cast<FileOggSource*>(source)->Tell());
}

} // namespace tollvane
