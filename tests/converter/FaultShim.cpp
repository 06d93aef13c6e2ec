// Preloaded into the tollvane program by its tests, to make its file system behave as some do
// and to hold open the moment between two of its steps that another run may fall into:
//   TOLLVANE_SHIM_FLOCK_DELAY_MS  every flock waits this long first;
//   TOLLVANE_SHIM_FLOCK_ERRNO     every flock fails with this error (ENOLCK: no lock service);
//   TOLLVANE_SHIM_FSYNC_DELAY_MS  every fsync waits this long first;
//   TOLLVANE_SHIM_WRITE_ERRNO     every write to a regular file, other than the standard
//                                 streams, fails with this error (ENOSPC: a full disk);
//   TOLLVANE_SHIM_NO_TMPFILE      unnamed files (O_TMPFILE) are refused, as file systems
//                                 without them do;
//   TOLLVANE_SHIM_SYNC_LOG        each fsync ("fsync file", "fsync folder") and each rename
//                                 ("rename") is noted as a line in this file, in order.
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

void WaitMs(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (ms > 0 && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Note(const char* line) {
    static const auto write = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const char* log = std::getenv("TOLLVANE_SHIM_SYNC_LOG");
    if (log == nullptr) {
        return;
    }
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        write(fd, line, std::strlen(line));
        ::close(fd);
    }
}

} // namespace

extern "C" int flock(int fd, int operation) {
    static const auto next = Next<int (*)(int, int)>("flock");
    WaitMs(Setting("TOLLVANE_SHIM_FLOCK_DELAY_MS"));
    if (const long error = Setting("TOLLVANE_SHIM_FLOCK_ERRNO")) {
        errno = static_cast<int>(error);
        return -1;
    }
    return next(fd, operation);
}

extern "C" int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    WaitMs(Setting("TOLLVANE_SHIM_FSYNC_DELAY_MS"));
    const int result = next(fd);
    struct stat st {};
    Note(::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync folder\n" : "fsync file\n");
    return result;
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    const int result = next(from, to);
    Note("rename\n");
    return result;
}

extern "C" ssize_t write(int fd, const void* data, size_t bytes) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    struct stat st {};
    if (const long error = Setting("TOLLVANE_SHIM_WRITE_ERRNO");
        error != 0 && fd > STDERR_FILENO && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        errno = static_cast<int>(error);
        return -1;
    }
    return next(fd, data, bytes);
}

namespace {

int OpenNext(int (*next)(const char*, int, ...), const char* path, int flags, std::va_list args) {
    // The mode is there only when a file may be made.
    const int mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int)
                                                                                 : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && Setting("TOLLVANE_SHIM_NO_TMPFILE") != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next(path, flags, mode);
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    std::va_list args;
    va_start(args, flags);
    const int fd = OpenNext(next, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open64");
    std::va_list args;
    va_start(args, flags);
    const int fd = OpenNext(next, path, flags, args);
    va_end(args);
    return fd;
}
