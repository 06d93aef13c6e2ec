#pragma once
// Starting other programs: by absolute path with an argument list, never through a shell, and
// without waiting for them.
#include <string>
#include <vector>

#include "platform/base/Service.h"

namespace plat {

class Spawner {
public:
    virtual ~Spawner() = default;
    // Starts `path` (absolute) with `args` after its own path, in `workDir` when given. False
    // when it could not be started (relative path, missing program, no process).
    virtual bool Spawn(const std::string& path, const std::vector<std::string>& args = {},
                       const std::string& workDir = {}) = 0;
};

// posix_spawn. Finished children are collected at the next start.
class PosixSpawner final : public Spawner {
public:
    bool Spawn(const std::string& path, const std::vector<std::string>& args = {},
               const std::string& workDir = {}) override;
    int LastPid() const { return m_nLastPid; }

private:
    void Reap();
    std::vector<int> m_pids;
    int m_nLastPid = -1;
};

// Records the starts, for tests.
class RecordingSpawner final : public Spawner {
public:
    struct Call {
        std::string path;
        std::vector<std::string> args;
        std::string workDir;
    };
    bool Spawn(const std::string& path, const std::vector<std::string>& args = {},
               const std::string& workDir = {}) override {
        m_calls.push_back({path, args, workDir});
        return m_bResult;
    }
    std::vector<Call> m_calls;
    bool m_bResult = true;
};

// The process-wide spawner: a PosixSpawner unless a test installed another
// (ScopedService<Spawner>).
template <> Spawner& Service<Spawner>::Default();
inline Spawner& GetSpawner() {
    return Service<Spawner>::Get();
}

// The absolute path of a program found on $PATH, or "" when none.
std::string FindProgramOnPath(const std::string& name);

// Opens a web page in the user's browser with xdg-open. Only http and https addresses are
// opened: anything else could be taken for an option or a local file.
bool OpenUrl(const std::string& url);

// The running executable's absolute path (/proc/self/exe), or "" when unknown.
std::string ExecutablePath();

} // namespace plat
