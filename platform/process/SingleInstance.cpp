/*
 * Holds an exclusive flock on a file named after the application, with the open descriptor
 * standing for ownership. Acquire drops an earlier lock, builds the path, opens the file and locks
 * it without waiting; Release closes the descriptor. The default folder comes from the
 * environment, with a cache folder as fallback.
 */
#include "platform/process/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {
namespace {

bool IsAbsoluteDir(const char* p) {
    return p && p[0] == '/';
}

// mkdir -p with private folders.
void MakeFolders(const std::string& path) {
    // Starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b". mkdir results
    // are ignored because existing folders fail too.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0700);
    }
}

} // namespace

std::string SingleInstance::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsAbsoluteDir(runtime))
        return runtime;
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (IsAbsoluteDir(cache)) {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(IsAbsoluteDir(home) ? home : "/tmp") + "/.cache";
    }
    MakeFolders(folder);
    return folder;
}

std::string SingleInstance::LockFileName(const std::string& appName) {
    std::string name = appName + " AllVersion.lock";
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

SingleInstance::Result SingleInstance::Acquire(const std::string& appName,
                                               const std::string& folder) {
    // A second open of the same file would conflict with the lock this object still holds.
    Release();
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += LockFileName(appName);
    // Without O_CLOEXEC a started program would inherit the descriptor and keep the lock alive
    // after this process ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    int rc;
    do
        rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Taken before close, which may change errno.
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::AlreadyRunning : Result::Failed;
    }
    m_fd = fd;
    m_path = std::move(path);
    return Result::Acquired;
}

void SingleInstance::Release() {
    if (m_fd >= 0) {
        close(m_fd); // drops the lock; the file stays, removing it would race a new holder
        m_fd = -1;
    }
}

} // namespace plat
