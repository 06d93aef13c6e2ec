#pragma once
// Reading resources without ever passing their last byte, and replacing files atomically.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// A file opened for reading (its own descriptor, closed with the object), or bytes in memory.
// Reads are positionless (pread), so any number of readers and threads can share one.
class ReadOnlyFile {
public:
    // Null when the file cannot be opened or is not a regular file.
    static std::shared_ptr<ReadOnlyFile> Open(const std::string& path);
    static std::shared_ptr<ReadOnlyFile> FromMemory(std::string bytes, std::string name = {});
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Up to `size` bytes at `offset`; fewer at the end of the file or on an error.
    size_t ReadAt(uint64_t offset, void* dst, size_t size) const;
    // The length when the file was opened.
    uint64_t Size() const { return m_size; }
    // The path it was opened from (the name given for memory bytes).
    const std::string& Path() const { return m_path; }

private:
    ReadOnlyFile() = default;
    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_path;
    std::string m_memory;
};

// One resource: the byte range [base, base + size) of a file. Reading never goes past the range
// (the shortfall is reported as fewer bytes), and the reader holds its own position. A reader
// keeps its file alive; a file it opened itself closes with the last reader, a shared one (the
// pack) is never closed by it.
class ResourceReader {
public:
    ResourceReader() = default; // no resource
    ResourceReader(std::shared_ptr<const ReadOnlyFile> file, uint64_t base, uint64_t size);

    explicit operator bool() const { return m_file != nullptr; }
    // Reads up to `count` bytes at the position and moves past them; returns how many.
    size_t Read(void* dst, size_t count);
    // Moves to `pos` within the resource; false (position unchanged) past its end.
    bool Seek(uint64_t pos);
    bool Skip(uint64_t count) { return Seek(m_pos + count); }
    uint64_t Tell() const { return m_pos; }
    uint64_t Size() const { return m_size; }
    uint64_t Remaining() const { return m_size - m_pos; }
    // Where the resource starts in its file.
    uint64_t Base() const { return m_base; }
    const ReadOnlyFile* File() const { return m_file.get(); }
    // The whole resource from its start, without moving the position.
    std::string ReadAll() const;

private:
    std::shared_ptr<const ReadOnlyFile> m_file;
    uint64_t m_base = 0;
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
};

// A C stream for binary reading on a regular file, or null (also for a FIFO, a device or a
// folder, which are refused without waiting). The caller closes it.
std::FILE* OpenFileForReading(const std::string& path);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// A file the program keeps (players, halls, settings), read whole within its format's size limit.
// Absent and unreadable are told apart, because only a file that is really absent may be started
// anew: one that exists but cannot be read (no permission, an I/O error, not a regular file,
// larger than its format allows, a symbolic link that leads nowhere or that FollowLinks does not
// follow, a folder on its path that is a symbolic link to nothing, as to a drive not mounted now)
// must be left as it is.
enum class KeptFileState { Read, Absent, Unreadable };
struct KeptFile {
    KeptFileState state = KeptFileState::Absent;
    std::string bytes;  // when Read
    std::string reason; // when Unreadable: a short text such as "Permission denied"
};
KeptFile ReadKeptFile(const std::string& path, uint64_t maxBytes);

// A regular file opened for appending (created with `mode` when missing) without following a
// symbolic link and without waiting on a FIFO, so that neither can turn a write into damage to
// another file or a hang. Null, with `reason` set, for anything but a regular file of its own.
// `size` receives the file's length.
std::FILE* OpenForAppending(const std::string& path, long* size, std::string* reason,
                            unsigned mode = 0644);
// Empties a stream opened by OpenForAppending; its next write starts the file. False on failure.
bool EmptyAppendedFile(std::FILE* file);

// Whether the system's guard for shared folders (fs.protected_symlinks) lets a process of user
// `euid` follow a symbolic link of user `linkUid` found in a folder with mode bits `folderMode` of
// user `folderUid`: the link is the process's own, or its folder is not both sticky and writable
// by all, or the link's owner owns that folder. A link another user put in /tmp could otherwise
// lead a write onto a file of ours that user may not touch.
bool MayFollowLink(uint32_t linkUid, uint32_t folderMode, uint32_t folderUid, uint32_t euid);

// Where a write to `path` lands: the end of its chain of symbolic links (a relative link leads from
// its own folder), or `path` itself when it is no link. The end need not exist. Nullopt, with
// `reason` set, when the chain loops, is longer than the system follows, cannot be read, or holds
// a link that MayFollowLink refuses (the reason names that link). Links among the folders on the
// way are the system's to follow, as it does for every open.
std::optional<std::string> FollowLinks(const std::string& path, std::string* reason = nullptr);

// Replaces `path` with `bytes`: a temporary file beside it is written, flushed to disk and renamed
// over it, so the old file stays whole when anything fails. When `path` is a symbolic link, the
// file it leads to is replaced the same way in that file's folder and the link stays; a link that
// leads nowhere or that FollowLinks does not follow is refused. Refused too, nothing replaced:
// a file there (or at the link's end) that is not a regular file (a FIFO, a socket, a folder, a
// device), and a path with a folder that is a symbolic link to nothing. `mode` is the new file's
// permission bits (e.g. 0600). On failure returns false and, when given, sets `error` to a short
// reason.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644,
                           std::string* error = nullptr);

// Removes what replacements of `path` killed half-way left: files named as ReplaceFileAtomically
// names its temporaries ("NAME.saving-" and six letters or digits), in the folder of `path` and,
// when it is a link, of the file it leads to. Only regular files of this user are removed, links
// are never followed, nothing else is touched. Run it only where no other process can be
// replacing the file. Returns the paths removed.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& path);

} // namespace plat
