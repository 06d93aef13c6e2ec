#pragma once
// The crash guard: when the program faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) or
// an exception nobody catches ends it, a report is written with write(2) to the session log's
// descriptor: the exception's name, its address, its parameters, the registers and the flags the
// program registered. Then the program is started again in crash-report mode (the exception's name
// in the environment variable kCrashReportEnv) to talk to the player, and the crashed process ends
// with exit status 128 + the signal number. Nothing in the handler allocates.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

inline constexpr const char* kCrashReportEnv = "VELMORIN_CRASH_REPORT";

class CrashGuard {
public:
    // Installs the signal handlers on an alternate stack of the calling thread and the
    // terminate handler. Safe to call more than once.
    static void Install();
    // Gives the calling thread (any other than the installer) its own alternate signal stack, so
    // that its stack overflow is reported too. Freed when the thread ends.
    static void ProtectThread();
    // Where the report goes; -1 writes nothing.
    static void SetReportFd(int fd);
    // A byte flag logged as "<name> = true|false" after the registers (at most eight; the name
    // must stay valid).
    static void AddFlag(const char* name, const volatile uint8_t* flag);
    // The program started after the report: absolute path and its arguments. Empty: none.
    static void SetReportProgram(const std::string& path, const std::vector<std::string>& args);
    // A descriptor the report program inherits: the single-instance lock, so that no second
    // copy starts while the player is still being asked about the crash. -1: none.
    static void KeepForReport(int fd);
};

// In the report program: what the crashed run handed down (its lock among them) stays open
// for as long as this process lives, but goes to no program started from here.
void KeepInheritedDescriptorsToSelf();

// The exception name for a signal and its si_code; a fault in the stack's guard zone is a stack
// overflow. Exposed for tests.
const char* CrashName(int signo, int code, bool stackOverflow);

// When this run was started to report an earlier crash: the exception's name. The variable is
// removed so that programs started from here do not inherit it.
std::optional<std::string> TakeCrashReportRequest();

} // namespace plat
