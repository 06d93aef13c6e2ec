#include "tools/converter/OggSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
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
    const std::size_t items = std::min(itemCount, left / itemSize);
    const std::size_t bytes = items * itemSize;
    if (bytes > 0) {
        std::memcpy(destination, src->data + src->position, bytes);
        src->position += static_cast<std::int64_t>(bytes);
    }
    return items;
}

int VorbisSeek(void* source, std::int64_t offset, int origin) {
    auto* src = static_cast<MemOggSource*>(source);
    std::int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = src->position;
        break;
    case SEEK_END:
        base = src->size;
        break;
    default:
        std::printf("*** ERROR *** Unknown seek command in VorbisSeek\n");
        return -1;
    }
    // base lies in [0, size], so clamping the offset first keeps the sum from overflowing.
    const std::int64_t delta = std::clamp(offset, -base, src->size - base);
    src->position = base + delta;
    return 0;
}

int VorbisClose(void*) {
    return 1;
}

long VorbisTell(void* source) {
    return static_cast<long>(static_cast<MemOggSource*>(source)->position);
}

namespace {

// Reads until the end of the file into `data` from `have` on; `data` grows past its size only
// when the file holds more than it said.
bool ReadToEnd(int fd, std::vector<std::uint8_t>& data, std::size_t& have) {
    std::uint8_t more[65536];
    bool ok = true;
    // Read to the end rather than trusting the size: the file may change while it is read.
    while (ok) {
        ssize_t n = 0;
        if (have < data.size()) {
            n = ::read(fd, data.data() + have, data.size() - have);
        } else {
            n = ::read(fd, more, sizeof more);
            if (n > 0) {
                if (have + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxInputSize)) {
                    ok = false;
                    break;
                }
                data.insert(data.end(), more, more + n);
            }
        }
        if (n < 0) {
            if (errno != EINTR) {
                ok = false;
            }
        } else if (n == 0) {
            break;
        } else {
            have += static_cast<std::size_t>(n);
        }
    }
    return ok;
}

FileStamp StampFromStat(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

bool StampOf(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    stamp = StampFromStat(st);
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data, FileStamp* stamp) {
    data.clear();
    // Non-blocking, so that opening a FIFO with no writer returns at once to be refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    std::size_t have = 0;
    // The memory for a large input may not be there: that input cannot be taken in.
    try {
        struct stat st {};
        // A device or a pipe (/dev/zero) could feed it without end: only regular files are read.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxInputSize) {
            ok = false;
        } else {
            if (stamp != nullptr) {
                *stamp = StampFromStat(st);
            }
            data.resize(static_cast<std::size_t>(st.st_size));
        }
        ok = ok && ReadToEnd(fd, data, have);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ::close(fd);
    if (ok) {
        data.resize(have);
    } else {
        std::vector<std::uint8_t>().swap(data);
    }
    return ok;
}

} // namespace tollvane
