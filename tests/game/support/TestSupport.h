#pragma once
// Files and whole program runs for the game's tests (temporary folders: tests/support/TempDir.h).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

// Waits up to `seconds` for the file to hold a text the predicate accepts; returns the last read.
inline std::string WaitForText(const std::string& path,
                               const std::function<bool(const std::string&)>& ok,
                               double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string text = ReadFile(path);
    while (!ok(text) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = ReadFile(path);
    }
    return text;
}

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a command line through the shell (test paths only) and gives its exit code, or 128 + the
// signal when a signal ended it, as a shell reports it.
inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status < 0)
        return -1;
    if ((status & 0x7F) == 0)
        return (status >> 8) & 0xFF; // exited
    return 128 + (status & 0x7F);    // killed by a signal
}

// Shell lines that wait, at most 15 s, until the file holds the line.
inline std::string WaitForLogLine(const std::string& log, const std::string& line) {
    return "for i in $(seq 150); do grep -q " + Quote(line) + " " + Quote(log) +
           " 2>/dev/null && break; sleep 0.1; done\n";
}

// The command line that runs a shell script on an X server of its own with the given server
// options (e.g. "-screen 0 1024x768x24"): tests run side by side never share a display.
inline std::string OnOwnDisplay(const std::string& serverOptions, const std::string& script) {
    return Quote(VELMORIN_OWN_DISPLAY) + " " + Quote(serverOptions) + " sh " + Quote(script);
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
