#pragma once
// Only one copy of the program per application name: an exclusive lock on a lock file, held for
// as long as the holder lives (the system drops it when the process ends, however it ends).
#include <string>

namespace plat {

class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    SingleInstance() = default;
    ~SingleInstance() { Release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Locks "<appName> AllVersion.lock" in the folder. Failed (the file cannot be made) is not a
    // second copy: the caller goes on.
    Result Acquire(const std::string& appName, const std::string& folder = DefaultFolder());
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    // $XDG_RUNTIME_DIR, else the user's cache folder ($XDG_CACHE_HOME or ~/.cache), created
    // when missing.
    static std::string DefaultFolder();
    static std::string LockFileName(const std::string& appName);

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace plat
