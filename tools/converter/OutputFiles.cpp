#include "tools/converter/OutputFiles.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tollvane {

namespace {

std::mutex g_partsLock;
std::vector<std::string> g_parts;

} // namespace

std::unique_lock<std::mutex> LockParts() {
    return std::unique_lock(g_partsLock);
}

void RememberPart(const std::string& part) {
    g_parts.push_back(part);
}

void ForgetPart(const std::string& part) {
    const auto at = std::find(g_parts.begin(), g_parts.end(), part);
    if (at != g_parts.end()) {
        g_parts.erase(at);
    }
}

OutputPlace PlaceOutput(const std::string& output) {
    struct stat st {};
    if (::lstat(output.c_str(), &st) != 0) {
        return {OutputKind::File, output}; // nothing there yet (or not to be looked at)
    }
    if (S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> target(::realpath(output.c_str(), nullptr),
                                                           &std::free);
        if (!target || ::stat(target.get(), &st) != 0) {
            return {OutputKind::DanglingLink, output};
        }
        return {S_ISREG(st.st_mode) ? OutputKind::File : OutputKind::NotAFile, target.get()};
    }
    return {S_ISREG(st.st_mode) ? OutputKind::File : OutputKind::NotAFile, output};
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
            for (const std::string& part : g_parts) {
                ::unlink(part.c_str());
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
