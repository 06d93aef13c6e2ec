#include "tools/converter/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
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

// Takes the lock that tells other runs a .part is being written. A file system may offer no
// locks at all (a network file system without its lock service says ENOLCK).
enum class Lock { Held, Busy, Unsupported };

Lock TryLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Lock::Held;
    }
    return errno == EWOULDBLOCK ? Lock::Busy : Lock::Unsupported;
}

enum class PartState { Foreign, Busy, Unknown, Removed };

// Looks at a .part already there: one that an earlier run of this program left (a regular file
// of this user, one name, empty or with a header of ours, and no run holding its lock) is
// removed; any other is left alone, as is one whose lock cannot be asked about.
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
        switch (TryLock(fd)) {
        case Lock::Busy:
            state = PartState::Busy;
            break;
        case Lock::Unsupported:
            state = PartState::Unknown;
            break;
        case Lock::Held: {
            // Still the file looked at (not swapped for another meanwhile): it can go.
            struct stat now {};
            if (::lstat(part.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino && ::unlink(part.c_str()) == 0) {
                state = PartState::Removed;
            }
            break;
        }
        }
    }
    ::close(fd);
    return state;
}

WriteResult Refusal(PartState state) {
    switch (state) {
    case PartState::Busy:
        return WriteResult::PartBusy;
    case PartState::Unknown:
        return WriteResult::PartUnknown;
    default:
        return WriteResult::PartTaken;
    }
}

// The folder of `path` as a path that can be opened.
std::string OpenableFolderOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
}

// Names the unnamed file `fd` `name`, never over a file already there. False with errno set.
bool NameUnnamed(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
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

bool WaveOutput::HoldsName() const {
    struct stat st {};
    return ::lstat(m_part.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

void WaveOutput::Drop() {
    if (m_fd >= 0) {
        const auto lock = LockParts();
        // Only our own file: the name may have been taken over by another run meanwhile.
        if (HoldsName()) {
            ::unlink(m_part.c_str());
        }
        ForgetPart(m_part);
        ::close(m_fd);
        m_fd = -1;
    }
}

void WaveOutput::LetGo() {
    {
        const auto lock = LockParts();
        ForgetPart(m_part);
    }
    ::close(m_fd);
    m_fd = -1;
}

void WaveOutput::Fail(WriteResult result, int error) {
    if (m_result == WriteResult::Written) {
        m_result = result;
        m_error = error;
    }
    Drop();
}

bool WaveOutput::Refuse(WriteResult result, int error) {
    m_started = true;
    Fail(result, error);
    return false;
}

int WaveOutput::Claim(const std::function<int()>& create) {
    int fd = create();
    if (fd >= 0 || errno != EEXIST) {
        return fd;
    }
    const PartState state = ClearLeftOverPart(m_part);
    if (state != PartState::Removed) {
        m_refusal = Refusal(state);
        return -1;
    }
    fd = create();
    if (fd < 0 && errno == EEXIST) {
        m_refusal = WriteResult::PartTaken;
    }
    return fd;
}

int WaveOutput::NamePart(int unnamed, bool duplicate) {
    return Claim([&] {
        const auto lock = LockParts();
        if (!NameUnnamed(unnamed, m_part)) {
            return -1;
        }
        const int fd = duplicate ? ::fcntl(unnamed, F_DUPFD_CLOEXEC, 0) : unnamed;
        if (fd < 0) {
            const int error = errno;
            ::unlink(m_part.c_str());
            errno = error;
            return -1;
        }
        RememberPart(m_part, fd);
        return fd;
    });
}

int WaveOutput::CreatePart() {
    return Claim([&] {
        const auto lock = LockParts();
        // A link planted at the .part name must not redirect the write somewhere else.
        const int fd =
            ::open(m_part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            RememberPart(m_part, fd);
        }
        return fd;
    });
}

bool WaveOutput::Open(const WaveFormat& format, int adopt) {
    if (m_started) {
        return m_fd >= 0;
    }
    if (m_path.empty()) {
        return Refuse(WriteResult::CantOpen, ENOENT);
    }
    const auto header = UnfinishedWaveHeader(format);
    const auto putHeader = [&header](int fd) {
        return ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    };
    // The file is made unnamed, given its header and its lock, and only then named: another run
    // never sees a .part of ours without them, so it never takes a live one for a dead run's.
    // Where locks do not work at all the file is written without one.
    int own = -1;
    const int unnamed = adopt >= 0 ? adopt
                                   : (own = ::open(OpenableFolderOf(m_path).c_str(),
                                                   O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (unnamed >= 0) {
        int fd = -1;
        if (putHeader(unnamed)) {
            // A fresh file: only a file system without locks refuses one.
            TryLock(unnamed);
            fd = NamePart(unnamed, adopt >= 0);
        }
        const int error = errno;
        if (fd < 0 && own >= 0) {
            ::close(own);
        }
        if (fd >= 0 || m_refusal != WriteResult::Written) {
            m_started = true;
            if (fd < 0) {
                return Refuse(m_refusal, 0);
            }
            return Hold(fd) && (adopt >= 0 || StartSoundAt(header.size()));
        }
        if (adopt >= 0) {
            return false; // no name for it here (no /proc, say): its sound is copied instead
        }
        errno = error;
    }
    // No unnamed file here (a file system without them, or no /proc to name it through): the
    // .part is made under its name and locked at once. Another run may meet it in between and
    // take it for a dead run's; the check before the rename then finds that out.
    m_started = true;
    const int fd = CreatePart();
    if (fd < 0) {
        return Refuse(m_refusal != WriteResult::Written ? m_refusal : WriteResult::CantOpen,
                      m_refusal != WriteResult::Written ? 0 : errno);
    }
    if (!Hold(fd)) {
        return false;
    }
    if (TryLock(fd) == Lock::Busy) {
        // Already taken by a run that means to remove it as a dead run's: it does.
        LetGo();
        return Refuse(WriteResult::PartBusy, 0);
    }
    if (!putHeader(fd)) {
        return Refuse(WriteResult::CantWrite, errno);
    }
    return StartSoundAt(header.size());
}

bool WaveOutput::Hold(int fd) {
    m_fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Which file it is cannot be told: it is closed and left to the next run to replace.
        const int error = errno;
        LetGo();
        return Refuse(WriteResult::CantWrite, error);
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

bool WaveOutput::StartSoundAt(std::size_t offset) {
    const auto end = static_cast<off_t>(offset);
    if (::lseek(m_fd, end, SEEK_SET) != end) {
        Fail(WriteResult::CantWrite, errno);
        return false;
    }
    m_end = end;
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
    const std::size_t end = kWaveHeaderSize + bytes;
    if (::ftruncate(m_fd, static_cast<off_t>(end)) != 0) {
        Fail(WriteResult::CantWrite, errno);
    } else {
        StartSoundAt(end);
    }
    return true;
}

void WaveOutput::Append(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format) {
    if (!Open(format)) {
        return;
    }
    if (!WriteAll(m_fd, data, bytes)) {
        Fail(WriteResult::CantWrite, errno);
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
        Fail(WriteResult::CantWrite, errno);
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
    // On disk before it replaces an older file of that name.
    if (::pwrite(m_fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        ::fsync(m_fd) != 0) {
        Fail(WriteResult::CantWrite, errno);
        return m_result;
    }
    WriteResult result = WriteResult::Written;
    int error = 0;
    {
        const auto lock = LockParts();
        struct stat st {};
        if (!HoldsName()) {
            // Another run took the .part for a dead run's and made its own: that one is its
            // run's, and is neither renamed nor removed here. Ours has no name left.
            result = WriteResult::PartLost;
        } else if (::lstat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            // Something that is not a file took the name meanwhile: it is not replaced. (Looked
            // at just before the rename: the two cannot be made one step.)
            result = WriteResult::NotAFile;
        } else if (std::rename(m_part.c_str(), m_path.c_str()) != 0) {
            result = WriteResult::CantWrite;
            error = errno;
        } else {
            ForgetPart(m_part);
        }
    }
    if (result == WriteResult::PartLost) {
        LetGo();
    }
    if (result != WriteResult::Written) {
        Fail(result, error);
        return m_result;
    }
    // The rename on disk too, so that a power cut cannot undo what the run reports as done.
    const int folder = ::open(OpenableFolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    ::close(m_fd); // releases the lock only once the name is the final one
    m_fd = -1;
    return WriteResult::Written;
}

} // namespace tollvane
