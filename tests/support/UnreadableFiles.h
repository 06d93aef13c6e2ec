#pragma once
// Files that exist but cannot be read, made in a test's temporary folder: the kinds a player or a
// script can leave where the game keeps its files. A file without read permission is one only for
// a user other than root (root reads it all the same), so that kind is left out under root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct UnreadableKind {
    const char* name;
    // Makes the thing at `path`; false when it could not be made.
    bool (*make)(const std::string& path);
};

// A sparse file far beyond any size the game's formats allow.
inline constexpr uint64_t kHugeSparseSize = uint64_t(64) << 30;

inline bool MakeHugeSparseFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, off_t(kHugeSparseSize)) == 0 && ::pwrite(fd, "x", 1, 0) == 1;
    ::close(fd);
    return ok;
}

inline std::vector<UnreadableKind> UnreadableKinds() {
    std::vector<UnreadableKind> kinds = {
        {"a 64 GiB sparse file", &MakeHugeSparseFile},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        // As a link to a drive that is not mounted now.
        {"a symbolic link to nothing",
         [](const std::string& p) { return ::symlink((p + ".gone/file").c_str(), p.c_str()) == 0; }},
    };
    if (::geteuid() != 0)
        kinds.push_back({"a file without read permission", [](const std::string& p) {
                             std::ofstream(p, std::ios::binary) << std::string(400, '\x01');
                             return ::chmod(p.c_str(), 0) == 0;
                         }});
    return kinds;
}

// What identifies the thing at `path` (type, size, inode), to see that it was left alone.
inline std::string Identity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "gone";
    return std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" +
           std::to_string(st.st_ino);
}
