/*
 * Crashes child processes on purpose and checks what the crash handler leaves behind: a text log,
 * an exit code of 128 plus the signal number, and the exception name handed to a follow-up program
 * through an environment variable. The crashing tests install the guard inside the EXPECT_EXIT
 * child, so the test runner keeps its own signal handling, and parent and child meet through files
 * in a temporary folder. The parent reads the log as soon as the child is gone, but polls for
 * files written by the follow-up program. The last tests check the naming table and the
 * environment request without a crash.
 */
#include "platform/process/CrashGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"
#include "platform/process/SingleInstance.h"

namespace plat {
namespace {

// Opposite values on purpose of the check: the report must say true for sound and false for music,
// which fails if the two names are read through each other's pointer.
volatile uint8_t g_bSoundOn = 1;
volatile uint8_t g_bMusicOn = 0;

// Everything a crashing child sets up before it crashes.
void Arm(const std::string& log, const std::string& marker) {
    // O_CLOEXEC closes this descriptor on exec, so the shell started for the report does not
    // inherit the log.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    CrashGuard::SetReportFd(fd);
    CrashGuard::AddFlag("GlobalSoundEnabled", &g_bSoundOn);
    CrashGuard::AddFlag("GlobalMusicEnabled", &g_bMusicOn);
    // The test stands in for the program with a shell line that records what it was told.
    CrashGuard::SetReportProgram("/bin/sh",
                                 {"-c", "printf %s \"$VELMORIN_CRASH_REPORT\" > \"$0\"", marker});
    // Comes last: from here on a signal is handled with the descriptor, flags and program set
    // above.
    CrashGuard::Install();
}

// The sanitizers are off so that the raw fault reaches the guard, and the volatile pointer keeps
// the compiler from dropping the write. The address comes back in the report in hexadecimal, as
// "Parameter 1 = 1230".
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteToLowAddress() {
    int* volatile p = reinterpret_cast<int*>(0x1230);
    *p = 42;
}

volatile int g_nQuotient;

// Volatile operands stop the compiler from folding the division, and the volatile global keeps its
// result in use. On x86 the division raises SIGFPE.
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
    volatile int zero = 0;
    volatile int one = 1;
    g_nQuotient = one / zero;
}

__attribute__((noinline)) void Throw() {
    throw std::runtime_error("nobody catches this");
}
// An exception leaving a noexcept function calls std::terminate, which aborts by default. Without
// this wrapper GoogleTest would catch the exception around the EXPECT_EXIT statement and no
// SIGABRT would follow.
void ThrowThroughNoexcept() noexcept {
    Throw();
}

// Each frame holds 4096 bytes, so an 8 MiB stack is gone after fewer than 2048 calls, long before
// depth could overflow. Reading big[0] after the inner call returns keeps the recursion from
// becoming a loop.
__attribute__((noinline, no_sanitize("address"))) int Recurse(int depth) {
    volatile char big[4096];
    big[0] = static_cast<char>(depth);
    if (depth >= 0)
        return Recurse(depth + 1) + big[0];
    return 0;
}

// Looks up to 500 times, 10 ms apart, so it gives up after about 5 seconds with an empty string
// and the caller's comparison fails instead of hanging.
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        // The existence test must come first because file_size throws on a missing path. The size
        // test is needed because a shell redirection creates the file before anything is written
        // to it.
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0)
            return ReadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

void ExpectReport(const std::string& log, const std::string& name, const std::string& params) {
    // With start position 0, rfind can match only at index 0, so this tests how the log begins.
    EXPECT_EQ(log.rfind("Exception: " + name + "\nAddress = ", 0), 0u) << log;
    EXPECT_NE(log.find(params), std::string::npos) << log;
#if defined(__x86_64__)
    const char* labels[] = {"CS",  "IP",  "GS",  "FS",  "ES",  "DS",  "SS", "EAX",
                            "EBX", "ECX", "EDX", "ESI", "EDI", "ESP", "EBP"};
    size_t at = log.find("Registers:\n");
    ASSERT_NE(at, std::string::npos) << log;
    for (const char* l : labels) {
        // Each search starts where the previous label was found, so the labels must appear in this
        // order. A missing label sets at to npos, and those after it then count as missing too.
        const size_t next = log.find(std::string("\n") + l + " = ", at);
        EXPECT_NE(next, std::string::npos) << l << "\n" << log;
        at = next;
    }
#else
    EXPECT_NE(log.find("Registers: unavailable\n"), std::string::npos);
#endif
    EXPECT_NE(log.find("GlobalSoundEnabled = true\nGlobalMusicEnabled = false\n"),
              std::string::npos)
        << log;
}

struct CrashCase {
    const char* name;
    void (*crash)();
    // Added to 128 for the expected exit code: SIGSEGV is 11 on Linux, which gives 139.
    int signo;
    const char* exception;
    const char* params; // a part of the report
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

// The DeathTest suffix makes GoogleTest run the suite ahead of ordinary ones, before their tests
// can leave threads behind that a fork would not copy.
class CrashGuardDeathTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashGuardDeathTest, ReportsAndExitsNonZero) {
    const CrashCase& c = GetParam();
    TempDir dir;
    const std::string log = dir / "Exception.log";
    const std::string marker = dir / "report-mode";
    EXPECT_EXIT(
        {
            Arm(log, marker);
            c.crash();
        },
        ::testing::ExitedWithCode(128 + c.signo), "");
    // EXPECT_EXIT returns after the child has ended, so the log can be read without polling.
    ExpectReport(ReadFile(log), c.exception, c.params);
    // The first argument after a "-c" script becomes $0, so the shell writes the variable's text
    // to marker. It may still be running when the child has exited.
    EXPECT_EQ(WaitForFile(marker), c.exception);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashGuardDeathTest,
    ::testing::Values(
        CrashCase{"NullWrite", [] { WriteToLowAddress(); }, SIGSEGV, "Access violation",
                  "\nParameter 0 = 1\nParameter 1 = 1230\nRegisters:"},
        CrashCase{"IntegerDivision", [] { DivideByZero(); }, SIGFPE, "Integer divide by zero",
                  "\nRegisters:"},
        CrashCase{"Abort", [] { std::abort(); }, SIGABRT, "Unhandled Exeption", "\nRegisters:"},
        CrashCase{"UncaughtException", [] { ThrowThroughNoexcept(); }, SIGABRT,
                  "Unhandled Exeption", "\nRegisters:"},
        CrashCase{"StackOverflow", [] { (void)Recurse(0); }, SIGSEGV, "Stack owerflow",
                  "\nParameter 0 = 1\nParameter 1 = "},
        CrashCase{"StackOverflowInAnotherThread",
                  [] {
                      // A handler cannot run on an exhausted stack, and an alternate signal stack
                      // belongs to a single thread, so the worker calls ProtectThread itself
                      // before it recurses.
                      std::thread worker([] {
                          CrashGuard::ProtectThread();
                          (void)Recurse(0);
                      });
                      // Keeps the child waiting for the worker's fault. Destroying a joinable
                      // thread would call std::terminate and give SIGABRT instead.
                      worker.join();
                  },
                  SIGSEGV, "Stack owerflow", "\nParameter 0 = 1\nParameter 1 = "}),
    [](const ::testing::TestParamInfo<CrashCase>& p) { return std::string(p.param.name); });

TEST(CrashGuardDeathTest, NoReportProgramStillExitsNonZero) {
    TempDir dir;
    const std::string log = dir / "Exception.log";
    EXPECT_EXIT(
        {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            CrashGuard::SetReportFd(fd);
            CrashGuard::SetReportProgram("", {});
            CrashGuard::Install();
            raise(SIGTRAP);
        },
        ::testing::ExitedWithCode(128 + SIGTRAP), "");
    // raise delivers SIGTRAP without the TRAP_BRKPT code of a real breakpoint, and the report must
    // still use that name.
    EXPECT_EQ(ReadFile(log).rfind("Exception: Breakpoint\n", 0), 0u);
}

// While the report run asks the player, the crashed copy's lock is still held (no second copy
// starts); once it ends, the next start gets the lock. A signal sent by another process is no
// fault at an address: no parameters are made up from it.
TEST(CrashGuardDeathTest, TheReportRunKeepsTheLockUntilItEnds) {
    TempDir dir;
    const std::string log = dir / "Exception.log";
    const std::string lock = dir / SingleInstance::LockFileName("velmorin");
    const std::string seen = dir / "seen";
    EXPECT_EXIT(
        {
            SingleInstance instance;
            if (instance.Acquire("velmorin", dir.Path()) != SingleInstance::Result::Acquired)
                _exit(1);
            CrashGuard::SetReportFd(open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
            CrashGuard::KeepForReport(instance.Fd());
            CrashGuard::SetReportProgram(
                "/bin/sh", {"-c",
                            "sleep 0.3; if flock -n \"$0\" true; then echo free; else echo held; "
                            "fi > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; sleep 0.2",
                            lock, seen});
            CrashGuard::Install();
            kill(getpid(), SIGSEGV);
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "");
    // The shell sleeps 0.3 s before it tries the lock, which gives the crashed child time to exit,
    // so "held" means the descriptor passed on keeps the lock. The result is moved into place
    // under its final name, so it is never seen half written.
    EXPECT_EQ(WaitForFile(seen), "held\n");
    const std::string report = ReadFile(log);
    EXPECT_EQ(report.rfind("Exception: Access violation\nAddress = ", 0), 0u) << report;
    EXPECT_EQ(report.find("Parameter"), std::string::npos) << report;
    SingleInstance next;
    // Any value but Acquired lets the loop start. It retries for about 5 seconds because the shell
    // holds the lock for another 0.2 s after writing its answer.
    SingleInstance::Result result = SingleInstance::Result::Failed;
    for (int i = 0; i < 500 && result != SingleInstance::Result::Acquired; ++i) {
        result = next.Acquire("velmorin", dir.Path());
        if (result != SingleInstance::Result::Acquired)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, SingleInstance::Result::Acquired);
}

// The descriptor is opened without O_CLOEXEC, so the flag can come only from the call under test.
// Running in a child leaves the test runner's own descriptors unchanged, and the exit code carries
// the answer.
TEST(CrashGuardDeathTest, TheReportRunPassesNothingInheritedOn) {
    EXPECT_EXIT(
        {
            const int fd = open("/dev/null", O_RDONLY);
            KeepInheritedDescriptorsToSelf();
            const int flags = fcntl(fd, F_GETFD);
            _exit(flags >= 0 && (flags & FD_CLOEXEC) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The names are compared letter for letter, so CrashName must return these spellings as they
// stand. The same SIGSEGV code appears with both overflow values, since the code alone does not
// tell a stack overflow from another bad access.
TEST(CrashName, SignalCodes) {
    const struct {
        int signo, code;
        bool overflow;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, "Access violation"},
        {SIGSEGV, SEGV_ACCERR, false, "Access violation"},
        {SIGSEGV, SEGV_MAPERR, true, "Stack owerflow"},
        {SIGBUS, BUS_ADRALN, false, "Datatype misalignment"},
        {SIGBUS, BUS_ADRERR, false, "In page error"},
        {SIGFPE, FPE_INTDIV, false, "Integer divide by zero"},
        {SIGFPE, FPE_INTOVF, false, "Integer overflow"},
        {SIGFPE, FPE_FLTDIV, false, "Float divide by zero"},
        {SIGFPE, FPE_FLTOVF, false, "Float overflow"},
        {SIGFPE, FPE_FLTUND, false, "Float underflow"},
        {SIGFPE, FPE_FLTRES, false, "Float inexact result"},
        {SIGFPE, FPE_FLTINV, false, "Float invalid operation"},
        {SIGILL, ILL_ILLOPC, false, "Illegal instruction"},
        {SIGILL, ILL_PRVOPC, false, "Privileged instruction"},
        {SIGTRAP, TRAP_BRKPT, false, "Breakpoint"},
        {SIGTRAP, TRAP_TRACE, false, "Single step"},
        {SIGABRT, SI_TKILL, false, "Unhandled Exeption"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CrashName(c.signo, c.code, c.overflow), c.name) << c.signo << "/" << c.code;
}

TEST(CrashReportRequest, TakenOnce) {
    // Clears a value the test runner may have inherited, so that the first call has nothing to
    // take.
    unsetenv(kCrashReportEnv);
    EXPECT_FALSE(TakeCrashReportRequest());
    setenv(kCrashReportEnv, "Access violation", 1);
    EXPECT_EQ(TakeCrashReportRequest(), "Access violation");
    // Taking the request also removes the variable, so programs started later do not inherit it.
    EXPECT_EQ(getenv(kCrashReportEnv), nullptr);
}

} // namespace
} // namespace plat
