/*
 * Starts programs by absolute path without waiting for them, and finds the paths to start.
 * PosixSpawner::Spawn first collects children that have ended, then keeps the new pid for later
 * collection. OpenUrl looks for xdg-open on PATH and starts it through the shared Spawner service,
 * so a replacement installed there receives the call.
 */
#include "platform/process/Spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace plat {

bool PosixSpawner::Spawn(const std::string& path, const std::vector<std::string>& args,
                         const std::string& workDir) {
    Reap();
    if (path.empty() || path[0] != '/')
        return false;
    std::vector<char*> argv;
    // argv points into path and args, which outlive the posix_spawn call; the casts only suit its
    // signature, and a null entry ends the list.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no signal blocked and default handling of every signal.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns the error number itself; pid is meaningful only when that is 0.
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    m_nLastPid = pid;
    m_pids.push_back(pid);
    return true;
}

void PosixSpawner::Reap() {
    std::vector<int> running;
    for (int pid : m_pids) {
        // 0 means still running. A collected pid and an error such as ECHILD both drop the entry,
        // so it is not asked for again.
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == 0)
            running.push_back(pid);
    }
    m_pids.swap(running);
}

template <> Spawner& Service<Spawner>::Default() {
    static PosixSpawner posix;
    return posix;
}

std::string FindProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // Empty and relative entries are skipped: Spawn refuses a path that does not start with a
        // slash.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool OpenUrl(const std::string& url) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web)
        return false;
    const std::string opener = FindProgramOnPath("xdg-open");
    if (opener.empty())
        return false;
    return GetSpawner().Spawn(opener, {url});
}

std::string ExecutablePath() {
    char buf[4096];
    // readlink adds no terminating zero, so the length comes from n.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace plat
