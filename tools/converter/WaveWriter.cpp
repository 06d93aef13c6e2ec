#include "tools/converter/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tools/converter/OutputFiles.h"

namespace tollvane {

namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
// Data written and not yet on its way to disk before its writes are started.
constexpr std::int64_t kWritebackStep = std::int64_t{8} << 20;
// Copy block when the kernel cannot copy between the files itself.
constexpr std::size_t kCopyBlock = 1 << 16;

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::array<std::uint8_t, kWaveHeaderSize> Header(std::uint32_t riffSize, std::uint32_t dataSize,
                                                 const WaveFormat& format) {
    std::array<std::uint8_t, kWaveHeaderSize> header{};
    std::uint8_t* h = header.data();
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, riffSize);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, format.channels);
    Put32(h + 24, format.sampleRate);
    Put32(h + 28, format.avgBytesPerSec);
    Put16(h + 32, format.blockAlign);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataSize);
    return header;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyAll(int from, std::int64_t offset, int to, std::size_t bytes) {
    off_t at = offset;
    while (bytes > 0) {
        const ssize_t n = ::copy_file_range(from, &at, to, nullptr, bytes, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // not possible between these files (or a short source): copy by hand
        }
        bytes -= static_cast<std::size_t>(n);
    }
    std::vector<std::uint8_t> block(std::min(bytes, kCopyBlock));
    while (bytes > 0) {
        const ssize_t n = ::pread(from, block.data(), std::min(bytes, block.size()), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || !WriteAll(to, block.data(), static_cast<std::size_t>(n))) {
            return false;
        }
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when a file of `size` bytes starting with `h` is in a state a run of this program
// leaves its .part in: its unfinished header while the sound is written, or, killed in the
// flush before the rename, complete, with the sizes of exactly the sound it holds.
bool IsHeaderOfOurPart(const std::uint8_t* h, std::int64_t size) {
    const WaveFormat format = MakeWaveFormat(h[22] | (h[23] << 8), Get32(h + 24));
    const auto unfinished = UnfinishedWaveHeader(format);
    if (std::equal(unfinished.begin(), unfinished.end(), h)) {
        return true;
    }
    const std::uint32_t dataSize = Get32(h + 40);
    const auto finished = WaveHeader(dataSize, format);
    return size == static_cast<std::int64_t>(kWaveHeaderSize) + dataSize &&
           std::equal(finished.begin(), finished.end(), h);
}

enum class PartState { Foreign, Busy, Removed };

// Looks at a .part already there: one that an earlier run of this program left (a regular file
// of this user, one name, empty or with a header of ours, and no run holding its lock) is
// removed; any other is left alone.
PartState ClearLeftOverPart(const std::string& part) {
    const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return PartState::Foreign; // a link, or nothing this user may read
    }
    PartState state = PartState::Foreign;
    struct stat st {};
    std::uint8_t header[kWaveHeaderSize];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_nlink == 1 &&
        (st.st_size == 0 ||
         (::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
          IsHeaderOfOurPart(header, st.st_size)))) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            state = errno == EWOULDBLOCK ? PartState::Busy : PartState::Foreign;
        } else {
            // Still the file looked at (not swapped for another meanwhile): it can go.
            struct stat now {};
            if (::lstat(part.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino && ::unlink(part.c_str()) == 0) {
                state = PartState::Removed;
            }
        }
    }
    ::close(fd);
    return state;
}

} // namespace

std::array<std::uint8_t, kWaveHeaderSize> WaveHeader(std::uint32_t dataSize,
                                                     const WaveFormat& format) {
    return Header(dataSize + 36, dataSize, format);
}

std::array<std::uint8_t, kWaveHeaderSize> UnfinishedWaveHeader(const WaveFormat& format) {
    return Header(kUnknownSize, kUnknownSize, format);
}

bool WriteWaveHeader(std::FILE* file, std::uint32_t dataSize, const WaveFormat& format) {
    const auto h = WaveHeader(dataSize, format);
    return std::fwrite(h.data(), 1, h.size(), file) == h.size();
}

bool WriteWave(std::FILE* file, const std::uint8_t* data, std::uint32_t dataSize,
               const WaveFormat& format) {
    if (!WriteWaveHeader(file, dataSize, format)) {
        return false;
    }
    return dataSize == 0 || std::fwrite(data, 1, dataSize, file) == dataSize;
}

void EarlyWriteback::Wrote(int fd, std::int64_t end) {
    if (end - m_started >= kWritebackStep) {
        // Only a hint: a failure shows in the flush that follows.
        ::sync_file_range(fd, m_started, end - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = end;
    }
}

WaveOutput::WaveOutput(std::string path) : m_path(std::move(path)), m_part(m_path + ".part") {}

WaveOutput::~WaveOutput() {
    Drop();
}

void WaveOutput::Drop() {
    if (m_fd >= 0) {
        const auto lock = LockParts();
        ::unlink(m_part.c_str());
        ForgetPart(m_part);
        ::close(m_fd);
        m_fd = -1;
    }
}

void WaveOutput::Fail(WriteResult result) {
    if (m_result == WriteResult::Written) {
        m_result = result;
    }
    Drop();
}

// The .part afresh: created (never through a link or over a file already there), or the
// unnamed file `adopt` linked under its name. -1 with errno set when it is not.
int WaveOutput::Create(int adopt) {
    const auto lock = LockParts();
    int fd = -1;
    if (adopt < 0) {
        // A link planted at the .part name must not redirect the write somewhere else.
        fd = ::open(m_part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } else {
        const std::string self = "/proc/self/fd/" + std::to_string(adopt);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_part.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return -1;
        }
        fd = ::fcntl(adopt, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            ::unlink(m_part.c_str());
            errno = error;
        }
    }
    if (fd >= 0) {
        RememberPart(m_part);
    }
    return fd;
}

bool WaveOutput::Open(const WaveFormat& format, int adopt) {
    if (m_started) {
        return m_fd >= 0;
    }
    if (m_path.empty()) {
        m_started = true;
        Fail(WriteResult::CantOpen);
        return false;
    }
    const auto header = UnfinishedWaveHeader(format);
    if (adopt >= 0) {
        // Its header and lock are there before its name: a .part of ours is never without them.
        if (::pwrite(adopt, header.data(), header.size(), 0) !=
                static_cast<ssize_t>(header.size()) ||
            ::flock(adopt, LOCK_EX | LOCK_NB) != 0) {
            return false;
        }
    }
    int fd = Create(adopt);
    if (fd < 0 && errno == EEXIST) {
        m_started = true;
        switch (ClearLeftOverPart(m_part)) {
        case PartState::Busy:
            Fail(WriteResult::PartBusy);
            return false;
        case PartState::Foreign:
            Fail(WriteResult::PartTaken);
            return false;
        case PartState::Removed:
            fd = Create(adopt);
            if (fd < 0 && errno == EEXIST) {
                Fail(WriteResult::PartTaken);
                return false;
            }
            break;
        }
    }
    if (fd < 0 && adopt >= 0 && !m_started) {
        return false; // no name for it here (no /proc, say): its sound is copied instead
    }
    m_started = true;
    if (fd < 0) {
        Fail(WriteResult::CantOpen);
        return false;
    }
    m_fd = fd;
    if (adopt >= 0) {
        return true;
    }
    // Held until the file is complete: another run seeing it then knows it is alive.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        m_fd = -1;
        Fail(WriteResult::PartBusy);
        return false;
    }
    if (!WriteAll(fd, header.data(), header.size())) {
        Fail(WriteResult::CantWrite);
        return false;
    }
    m_end = static_cast<std::int64_t>(header.size());
    return true;
}

bool WaveOutput::Adopt(int fd, std::size_t bytes, const WaveFormat& format) {
    if (m_started) {
        return false;
    }
    if (!Open(format, fd)) {
        return m_started; // refused (reported by Finish), or not adoptable
    }
    // Only what the group keeps of it; later sound goes after it.
    const auto end = static_cast<off_t>(kWaveHeaderSize + bytes);
    if (::ftruncate(m_fd, end) != 0 || ::lseek(m_fd, end, SEEK_SET) != end) {
        Fail(WriteResult::CantWrite);
    }
    m_end = end;
    return true;
}

void WaveOutput::Append(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format) {
    if (!Open(format)) {
        return;
    }
    if (!WriteAll(m_fd, data, bytes)) {
        Fail(WriteResult::CantWrite);
        return;
    }
    m_end += static_cast<std::int64_t>(bytes);
    m_writeback.Wrote(m_fd, m_end);
}

void WaveOutput::AppendFrom(int fd, std::int64_t offset, std::size_t bytes,
                            const WaveFormat& format) {
    if (!Open(format)) {
        return;
    }
    if (!CopyAll(fd, offset, m_fd, bytes)) {
        Fail(WriteResult::CantWrite);
        return;
    }
    m_end += static_cast<std::int64_t>(bytes);
    m_writeback.Wrote(m_fd, m_end);
}

WriteResult WaveOutput::Finish(std::uint32_t dataSize, const WaveFormat& format) {
    if (!m_started) {
        Open(format);
    }
    if (m_fd < 0) {
        return m_result;
    }
    const auto header = WaveHeader(dataSize, format);
    bool ok = ::pwrite(m_fd, header.data(), header.size(), 0) ==
              static_cast<ssize_t>(header.size());
    // On disk before it replaces an older file of that name.
    ok = ok && ::fsync(m_fd) == 0;
    if (!ok) {
        Fail(WriteResult::CantWrite);
        return m_result;
    }
    {
        const auto lock = LockParts();
        // Something that is not a file may have taken the name meanwhile: it is not replaced.
        struct stat st {};
        if (::lstat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            ok = false;
            m_result = WriteResult::NotAFile;
        } else {
            ok = std::rename(m_part.c_str(), m_path.c_str()) == 0;
        }
        if (ok) {
            ForgetPart(m_part);
        }
    }
    if (!ok) {
        Fail(WriteResult::CantWrite);
        return m_result;
    }
    ::close(m_fd); // releases the lock only once the name is the final one
    m_fd = -1;
    return WriteResult::Written;
}

} // namespace tollvane
