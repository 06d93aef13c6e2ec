#include "tools/converter/OutputFiles.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstddef>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tollvane {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;

struct Part {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

std::mutex g_partsLock;
std::vector<Part> g_parts;

// The link's text, read whole whatever its length.
std::optional<std::string> ReadLink(const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

} // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::unique_lock<std::mutex> LockParts() {
    return std::unique_lock(g_partsLock);
}

void RememberPart(const std::string& part, int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    g_parts.push_back({part, st.st_dev, st.st_ino});
}

void ForgetPart(const std::string& part) {
    const auto at = std::find_if(g_parts.begin(), g_parts.end(),
                                 [&part](const Part& p) { return p.name == part; });
    if (at != g_parts.end()) {
        g_parts.erase(at);
    }
}

bool MayFollowLink(unsigned linkOwner, unsigned folderMode, unsigned folderOwner,
                   unsigned follower) {
    constexpr unsigned kShared = S_ISVTX | S_IWOTH;
    return linkOwner == follower || (folderMode & kShared) != kShared || linkOwner == folderOwner;
}

OutputPlace PlaceOutput(const std::string& output) {
    std::string at = output;
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            // Nothing there yet (or not to be looked at), or a link that leads nowhere.
            return {hop == 0 ? OutputKind::File : OutputKind::DanglingLink, output};
        }
        if (!S_ISLNK(st.st_mode)) {
            return {S_ISREG(st.st_mode) ? OutputKind::File : OutputKind::NotAFile, at};
        }
        if (hop == kMaxLinkHops) {
            return {OutputKind::DanglingLink, output}; // a loop, as the system would say
        }
        const std::string folder = FolderOf(at);
        struct stat dir {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0 ||
            !MayFollowLink(st.st_uid, dir.st_mode, dir.st_uid, ::geteuid())) {
            return {OutputKind::ForeignLink, output};
        }
        const std::optional<std::string> text = ReadLink(at);
        if (!text) {
            return {OutputKind::DanglingLink, output};
        }
        at = !text->empty() && text->front() == '/' ? *text : folder + *text;
    }
}

void RemovePartsOnSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One ignored by whoever started us (nohup, a background job) stays ignored: blocked,
        // it would otherwise wait to be taken here.
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            ::sigaddset(&signals, signal);
        }
    }
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return;
    }
    try {
        std::thread([signals] {
            int signal = 0;
            while (::sigwait(&signals, &signal) != 0) {
            }
            // Kept until the end: no .part is made or renamed after this.
            g_partsLock.lock();
            for (const Part& part : g_parts) {
                struct stat st {};
                if (::lstat(part.name.c_str(), &st) == 0 && st.st_dev == part.device &&
                    st.st_ino == part.inode) {
                    ::unlink(part.name.c_str());
                }
            }
            // Ended by the signal itself, so that a shell or a parent sees why.
            ::signal(signal, SIG_DFL);
            sigset_t one;
            ::sigemptyset(&one);
            ::sigaddset(&one, signal);
            ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(signal);
            std::_Exit(128 + signal);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait for them: the signals end the program as before.
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}


} // namespace tollvane
