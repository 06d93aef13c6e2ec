/*
 * Finds the folders of the program, its data and its settings, and maps the engine's relative
 * names onto real disk paths. Environment variables are read anew on each call, and nothing is
 * cached. EngineToDiskPath splits a name with EnginePathParts, then walks down from the base
 * folder, asking FindNameNoCase for the spelling on disk at each step. The folder getters only
 * compute a path; CreateFolders is what makes one exist.
 */
#include "platform/base/Paths.h"

#include "platform/base/AsciiCase.h"
#include "platform/base/Cp1251.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// An unset variable and an empty one both give an empty string, so callers need one test.
std::string EnvOr(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvOr("HOME");
    return home.empty() ? std::string(".") : home;
}

std::string StripTrailingSlashes(std::string s) {
    // The size check keeps the root "/" from becoming an empty path.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link that leads nowhere still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string ProgramFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return ".";
        // readlink cuts a long path without saying so. A result that fills the buffer may be cut,
        // so it is read again with twice the room.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            const size_t slash = exe.rfind('/');
            if (slash == std::string::npos)
                return ".";
            // For "/game" the folder is "/", as cutting at the slash would leave nothing.
            return slash == 0 ? std::string("/") : exe.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string DataFolder() {
    std::string dir = EnvOr("VELMORIN_DATA_DIR");
    if (!dir.empty())
        return StripTrailingSlashes(dir);
    dir = EnvOr("XDG_DATA_HOME");
    // A relative XDG path is ignored, as the XDG rules ask. The program's own variable above may
    // be relative and gets no subfolder added.
    if (!dir.empty() && dir[0] == '/')
        return StripTrailingSlashes(dir) + "/velmorin";
    return HomeFolder() + "/.local/share/velmorin";
}

std::string ConfigFolder() {
    std::string dir = EnvOr("XDG_CONFIG_HOME");
    if (!dir.empty() && dir[0] == '/')
        return StripTrailingSlashes(dir) + "/velmorin";
    return HomeFolder() + "/.config/velmorin";
}

std::string BackslashesToSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::optional<std::string> FindNameNoCase(const std::string& folder, const std::string& name) {
    // The exact spelling wins over names that differ only in case. Without one, the first match in
    // readdir's order is taken, and that order is not fixed.
    if (Exists(folder + "/" + name))
        return name;
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
        if (AsciiEqualNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<std::vector<std::string>> EnginePathParts(std::string_view relative) {
    std::vector<std::string> parts;
    std::string part;
    // Ends the current part: empty parts and "." are dropped, ".." refuses the whole path.
    // "\a\.\b//c" gives a, b, c.
    auto flush = [&]() -> bool {
        if (part.empty())
            return true;
        if (part == "..")
            return false;
        if (part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (char c : relative) {
        if (c == '\\' || c == '/') {
            if (!flush())
                return std::nullopt;
        } else {
            part.push_back(c);
        }
    }
    if (!flush())
        return std::nullopt;
    return parts;
}

std::optional<std::string> EngineToDiskPath(std::string_view base, std::string_view relative) {
    // The length 2 is needed for the zero byte to be part of the searched set. A colon refuses
    // names such as "C:\x".
    if (relative.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
        return std::nullopt;
    std::optional<std::vector<std::string>> parts = EnginePathParts(relative);
    if (!parts)
        return std::nullopt;
    for (std::string& p : *parts)
        p = Cp1251ToUtf8(p);

    std::string path = StripTrailingSlashes(std::string(base.empty() ? "." : base));
    bool resolving = true;
    for (const std::string& p : *parts) {
        // A name not found keeps its given spelling, so the path can serve for a new file. With
        // only "maps" in "/d", "Maps\New\a.txt" gives "/d/maps/New/a.txt".
        std::string name = p;
        if (resolving) {
            if (auto found = FindNameNoCase(path, p))
                name = *found;
            else
                resolving = false; // nothing below a missing folder can exist
        }
        path += (path == "/" ? "" : "/") + name;
    }
    return path;
}

bool CreateFolders(const std::string& path, bool privateMode) {
    if (path.empty())
        return false;
    const mode_t mode = privateMode ? 0700 : 0755;
    std::string cur;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t next = path.find('/', pos);
        const size_t end = next == std::string::npos ? path.size() : next;
        // Each prefix is made in turn: "/a/b" tries "", which is skipped, then "/a", then "/a/b".
        // The mode applies only to folders made here.
        cur = path.substr(0, end);
        if (!cur.empty() && !Exists(cur)) {
            // EEXIST means something else created it after the check above, which is no failure.
            if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    struct stat st {};
    // Unlike Exists, stat follows links, so a link to a folder is accepted; a file or a dead link
    // at the end gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace plat
