#include "platform/base/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// A descriptor on a regular file, or -1. Opened without blocking so that a FIFO or a device in
// the loose tree is refused at once instead of waiting for a writer for ever; the flag is cleared
// again once the type is known.
int OpenRegularFile(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::shared_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    if (fd < 0)
        return nullptr;
    std::shared_ptr<ReadOnlyFile> file(new ReadOnlyFile());
    file->m_fd = fd;
    file->m_size = static_cast<uint64_t>(st.st_size);
    file->m_path = path;
    return file;
}

std::shared_ptr<ReadOnlyFile> ReadOnlyFile::FromMemory(std::string bytes, std::string name) {
    std::shared_ptr<ReadOnlyFile> file(new ReadOnlyFile());
    file->m_size = bytes.size();
    file->m_memory = std::move(bytes);
    file->m_path = std::move(name);
    return file;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t ReadOnlyFile::ReadAt(uint64_t offset, void* dst, size_t size) const {
    if (m_fd < 0) {
        if (offset >= m_memory.size())
            return 0;
        const size_t n = std::min<uint64_t>(size, m_memory.size() - offset);
        std::memcpy(dst, m_memory.data() + offset, n);
        return n;
    }
    size_t done = 0;
    auto* out = static_cast<char*>(dst);
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

ResourceReader::ResourceReader(std::shared_ptr<const ReadOnlyFile> file, uint64_t base,
                               uint64_t size)
    : m_file(std::move(file)), m_base(base), m_size(size) {}

size_t ResourceReader::Read(void* dst, size_t count) {
    if (!m_file || count == 0)
        return 0;
    const uint64_t want = std::min<uint64_t>(count, m_size - m_pos);
    const size_t got = m_file->ReadAt(m_base + m_pos, dst, static_cast<size_t>(want));
    m_pos += got;
    return got;
}

bool ResourceReader::Seek(uint64_t pos) {
    if (!m_file || pos > m_size)
        return false;
    m_pos = pos;
    return true;
}

std::string ResourceReader::ReadAll() const {
    if (!m_file)
        return {};
    std::string out(static_cast<size_t>(m_size), '\0');
    out.resize(m_file->ReadAt(m_base, out.data(), out.size()));
    return out;
}

std::FILE* OpenFileForReading(const std::string& path) {
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    auto file = ReadOnlyFile::Open(path);
    if (!file)
        return std::nullopt;
    std::string out(static_cast<size_t>(file->Size()), '\0');
    if (file->ReadAt(0, out.data(), out.size()) != out.size())
        return std::nullopt;
    return out;
}

std::FILE* OpenForAppending(const std::string& path, long* size, std::string* reason,
                            unsigned mode) {
    auto fail = [&](std::string why) -> std::FILE* {
        if (reason)
            *reason = std::move(why);
        return nullptr;
    };
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          static_cast<mode_t>(mode));
    if (fd < 0)
        return fail(errno == ELOOP   ? "a symbolic link"
                    : errno == ENXIO ? "not a regular file" // a FIFO without a reader
                                     : std::strerror(errno));
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return fail("not a regular file");
    }
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        const int saved = errno;
        ::close(fd);
        return fail(std::strerror(saved));
    }
    if (size)
        *size = static_cast<long>(st.st_size);
    return file;
}

bool EmptyAppendedFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0)
        return false;
    return ::ftruncate(::fileno(file), 0) == 0;
}

KeptFile ReadKeptFile(const std::string& path, uint64_t maxBytes) {
    KeptFile out;
    auto unreadable = [&](std::string reason) {
        out.state = KeptFileState::Unreadable;
        out.reason = std::move(reason);
        out.bytes.clear();
        return out;
    };
    // Without blocking: a FIFO put in its place must not stop the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return out; // absent
        return unreadable(std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        return unreadable(std::strerror(saved));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return unreadable("not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return unreadable("larger than " + std::to_string(maxBytes) + " bytes");
    }
    out.bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.bytes.size()) {
        const ssize_t n = ::pread(fd, out.bytes.data() + done, out.bytes.size() - done,
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            return unreadable(std::strerror(saved));
        }
        if (n == 0)
            break; // shrunk while being read: what is there is the file
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    out.bytes.resize(done);
    out.state = KeptFileState::Read;
    return out;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode,
                           std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("cannot create a temporary file");
    auto discard = [&](const char* what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return fail(what);
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return discard("cannot set the file mode");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard("cannot write");
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return discard("cannot flush to disk");
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot rename");
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace plat
