#include "platform/base/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;
// A temporary is the file's name, this, and as many random letters and digits as there are X.
constexpr std::string_view kTemporaryInfix = ".saving-";
constexpr std::string_view kTemporaryRandom = "XXXXXX";

// The folder part of a path with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DanglingLinkReason(const std::string& end) {
    return "a symbolic link to " + end + ", which does not exist";
}

// The first folder on `path`'s way that is a symbolic link leading nowhere (a drive not mounted
// now), said with where it leads; nullopt when there is none. Folders past one that is absent
// are not looked at: an absent folder is made on a first run, a link to nothing is not.
std::optional<std::string> DanglingFolderReason(const std::string& path) {
    const std::string folders = FolderOf(path);
    for (size_t slash = folders.find('/', 1); slash != std::string::npos;
         slash = folders.find('/', slash + 1)) {
        const std::string folder = folders.substr(0, slash);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0)
            return std::nullopt;
        if (!S_ISLNK(st.st_mode) || ::stat(folder.c_str(), &st) == 0 ||
            (errno != ENOENT && errno != ENOTDIR))
            continue;
        return "the folder " + folder + " is " +
               DanglingLinkReason(FollowLinks(folder).value_or(folder));
    }
    return std::nullopt;
}

// The link's text, read whole whatever its length.
std::optional<std::string> ReadLink(const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + kTemporaryInfix.size() + kTemporaryRandom.size() ||
        entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), kTemporaryInfix.size()) != kTemporaryInfix)
        return false;
    const std::string_view random = entry.substr(name.size() + kTemporaryInfix.size());
    return std::all_of(random.begin(), random.end(), IsAsciiAlnum);
}

void RemoveTemporariesBeside(const std::string& file, std::vector<std::string>& removed) {
    const std::string folder = FolderOf(file);
    const std::string name = file.substr(folder.size());
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryOf(entry->d_name, name))
            found.emplace_back(entry->d_name);
    const int dirFd = ::dirfd(dir);
    const uid_t self = ::geteuid();
    for (const std::string& entry : found) {
        struct stat st {};
        // unlinkat removes the entry itself, never what a link there leads to.
        if (::fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == self && ::unlinkat(dirFd, entry.c_str(), 0) == 0)
            removed.push_back(folder + entry);
    }
    ::closedir(dir);
}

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
    // The chain is followed here, by the same rule as a save, and its end opened without following
    // a link: one put there since would be followed without that rule.
    std::string linkError;
    const std::optional<std::string> end = FollowLinks(path, &linkError);
    if (!end)
        return unreadable(linkError);
    // Without blocking: a FIFO put in its place must not stop the program.
    const int fd = ::open(end->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        const int saved = errno;
        if (saved == ENOENT || saved == ENOTDIR) {
            // A link to nothing is no first run: what it led to may come back (a drive mounted
            // again). Nor is a folder on the way that is such a link.
            if (*end != path)
                return unreadable(DanglingLinkReason(*end));
            if (std::optional<std::string> dangling = DanglingFolderReason(path))
                return unreadable(std::move(*dangling));
            // Absent, or a folder on its way that is a plain file, where no such file can be
            // either (a save then fails and says why).
            return out;
        }
        return unreadable(std::strerror(saved));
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

bool MayFollowLink(uint32_t linkUid, uint32_t folderMode, uint32_t folderUid, uint32_t euid) {
    const bool shared = (folderMode & S_ISVTX) != 0 && (folderMode & S_IWOTH) != 0;
    return !shared || linkUid == euid || linkUid == folderUid;
}

std::optional<std::string> FollowLinks(const std::string& path, std::string* reason) {
    std::string at = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        if (hop == kMaxLinkHops)
            break;
        // Each link by the rule of its own folder, as the system would judge it at an open.
        const std::string folder = FolderOf(at);
        struct stat dir {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
            if (reason)
                *reason = "cannot look at the folder of the symbolic link " + at + ": " +
                          std::strerror(errno);
            return std::nullopt;
        }
        if (!MayFollowLink(st.st_uid, dir.st_mode, dir.st_uid, ::geteuid())) {
            if (reason)
                *reason = "the symbolic link " + at +
                          " belongs to another user in a folder all users may write to; it is "
                          "not followed";
            return std::nullopt;
        }
        const std::optional<std::string> text = ReadLink(at);
        if (!text) {
            if (reason)
                *reason = "cannot read the symbolic link " + at + ": " + std::strerror(errno);
            return std::nullopt;
        }
        at = !text->empty() && text->front() == '/' ? *text : FolderOf(at) + *text;
    }
    if (reason)
        *reason = std::strerror(ELOOP);
    return std::nullopt;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode,
                           std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    // Through a link the file it leads to is replaced, beside itself: renaming over the link would
    // put a plain file in its place, and the file it led to (in a synced or backed-up folder)
    // would silently stop being kept.
    std::string linkError;
    const std::optional<std::string> target = FollowLinks(path, &linkError);
    if (!target) {
        if (error)
            *error = linkError;
        return false;
    }
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // Nothing is made where a link leads nowhere: not the file, not a folder of the file's.
        std::optional<std::string> dangling =
            *target != path ? DanglingLinkReason(*target) : DanglingFolderReason(path);
        if (dangling) {
            if (error)
                *error = std::move(*dangling);
            return false;
        }
    }
    const std::string folder = target->rfind('/') == std::string::npos ? "." : FolderOf(*target);
    std::string temp = *target;
    temp += kTemporaryInfix;
    temp += kTemporaryRandom;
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
    // Only a regular file is replaced: a FIFO, a socket, a device or a folder that appeared there
    // is not ours to swap for a plain file. Checked as late as can be, but not in one step with
    // the rename (no call renames only over a regular file), so one made in between is replaced.
    if (::lstat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ::unlink(temp.c_str());
        if (error)
            *error = *target != path ? "a symbolic link to " + *target +
                                           ", which is not a regular file"
                                     : "not a regular file";
        return false;
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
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

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& path) {
    std::vector<std::string> removed;
    RemoveTemporariesBeside(path, removed);
    // Through a link the temporaries are made beside the file it leads to.
    const std::optional<std::string> target = FollowLinks(path);
    if (target && *target != path)
        RemoveTemporariesBeside(*target, removed);
    return removed;
}

} // namespace plat
