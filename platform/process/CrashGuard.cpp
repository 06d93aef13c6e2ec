/*
 * Turns fatal signals and std::terminate into a short text report, starts a separate program and
 * ends the process. OnSignal and OnTerminate gather what is known and meet in Finish, which writes
 * the report, starts the program and exits, in that order. The descriptor, flags and program
 * arguments are stored in globals beforehand by the CrashGuard setters, so that nothing has to be
 * allocated during a crash. The started program learns the exception name from an environment
 * variable, which TakeCrashReportRequest reads and removes.
 */
#include "platform/process/CrashGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

extern char** environ;

namespace plat {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
// After a stack overflow the normal stack has no room for the handler, so it runs on a stack of
// this size.
constexpr size_t kAltStackSize = 64 * 1024;
constexpr size_t kMaxFlags = 8;
constexpr size_t kMaxEnv = 1024;
constexpr uintptr_t kGuardReach = 64 * 1024;

int g_nFd = -1;
int g_nKeepFd = -1;
// Both pointers are kept as given and read during a crash, so name and value must live as long as
// the process.
struct Flag {
    const char* name;
    const volatile uint8_t* value;
};
Flag g_aFlags[kMaxFlags];
size_t g_nFlags = 0;

// The report program, prepared beforehand so the handler only copies pointers.
std::string* g_pProgram = nullptr;
// Owns the text that the pointers in g_pArgv refer to; the two must be replaced together.
std::vector<std::string>* g_pArgs = nullptr;
std::vector<char*>* g_pArgv = nullptr;
// Up to 1024 copied entries, one for the crash variable and one for the closing null.
char* g_apEnv[kMaxEnv + 2];
char g_szEnvEntry[128];

std::atomic<bool> g_bInHandler{false};
bool g_bInstalled = false;
alignas(16) char g_aMainAltStack[kAltStackSize];

// Writing without the C library's buffers or allocation.
class Out {
public:
    // Text that does not fit in the buffer is cut off, not flushed early.
    void Str(const char* s) {
        while (*s && m_n < sizeof m_buf)
            m_buf[m_n++] = *s++;
    }
    void Hex(uint64_t v) {
        char tmp[17];
        int n = 0;
        // Digits come out lowest first and are then read backwards: 0x1A stores A, 1 and prints
        // 1A. The do loop makes zero print as 0.
        do {
            tmp[n++] = "0123456789ABCDEF"[v & 0xF];
            v >>= 4;
        } while (v);
        while (n)
            Char(tmp[--n]);
    }
    void Dec(int64_t v) {
        // Negated as unsigned, because the magnitude of the smallest int64_t, 2 to the 63rd, does
        // not fit the signed type.
        uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        if (v < 0)
            Char('-');
        char tmp[21];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        while (n)
            Char(tmp[--n]);
    }
    void Char(char c) {
        if (m_n < sizeof m_buf)
            m_buf[m_n++] = c;
    }
    void Flush() {
        if (g_nFd >= 0) {
            size_t done = 0;
            // write may take only part of the data, so it goes on from done. An interrupted call
            // is repeated; any other failure drops the rest.
            while (done < m_n) {
                const ssize_t w = write(g_nFd, m_buf + done, m_n - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                done += static_cast<size_t>(w);
            }
        }
        m_n = 0;
    }

private:
    char m_buf[2048];
    size_t m_n = 0;
};

// Static, so its 2 KB buffer takes no room on the small alternate stack.
Out g_out;

void Line(const char* label, uint64_t hex) {
    g_out.Str(label);
    g_out.Str(" = ");
    g_out.Hex(hex);
    g_out.Char('\n');
}

void WriteReport(const char* name, uint64_t address, const uint64_t* params, int paramCount,
                 const ucontext_t* uc) {
    g_out.Str("Exception: ");
    g_out.Str(name);
    g_out.Char('\n');
    Line("Address", address);
    for (int i = 0; i < paramCount; ++i) {
        g_out.Str("Parameter ");
        g_out.Dec(i);
        g_out.Str(" = ");
        // Parameter 1 is the faulting address, so it alone is printed in hex.
        if (i == 1)
            g_out.Hex(params[i]);
        else
            g_out.Dec(static_cast<int64_t>(params[i]));
        g_out.Char('\n');
    }
#if defined(__x86_64__)
    if (uc) {
        const greg_t* r = uc->uc_mcontext.gregs;
        // Four 16-bit selectors share this word, from the low end CS, GS, FS, SS:
        // 0x002B000000000033 gives CS 33 and SS 2B.
        const uint64_t segs = static_cast<uint64_t>(r[REG_CSGSFS]);
        g_out.Str("Registers:\n");
        Line("CS", segs & 0xFFFF);
        Line("IP", static_cast<uint64_t>(r[REG_RIP]));
        Line("GS", (segs >> 16) & 0xFFFF);
        Line("FS", (segs >> 32) & 0xFFFF);
        // The saved context holds no ES or DS on this platform, so they are printed as 0.
        Line("ES", 0);
        Line("DS", 0);
        Line("SS", (segs >> 48) & 0xFFFF);
        // The labels are the 32-bit names, but the full 64-bit registers are printed.
        Line("EAX", static_cast<uint64_t>(r[REG_RAX]));
        Line("EBX", static_cast<uint64_t>(r[REG_RBX]));
        Line("ECX", static_cast<uint64_t>(r[REG_RCX]));
        Line("EDX", static_cast<uint64_t>(r[REG_RDX]));
        Line("ESI", static_cast<uint64_t>(r[REG_RSI]));
        Line("EDI", static_cast<uint64_t>(r[REG_RDI]));
        Line("ESP", static_cast<uint64_t>(r[REG_RSP]));
        Line("EBP", static_cast<uint64_t>(r[REG_RBP]));
    } else {
        g_out.Str("Registers: unavailable\n");
    }
#else
    (void)uc;
    g_out.Str("Registers: unavailable\n");
#endif
    for (size_t i = 0; i < g_nFlags; ++i) {
        g_out.Str(g_aFlags[i].name);
        g_out.Str(*g_aFlags[i].value ? " = true\n" : " = false\n");
    }
    g_out.Flush();
}

void StartReportProgram(const char* name) {
    // Without a usable path the list holds only its closing null, and no program is started.
    if (!g_pArgv || g_pArgv->empty() || !(*g_pArgv)[0])
        return;
    // The environment with our variable set to the exception name.
    size_t n = 0;
    const size_t keyLen = std::strlen(kCrashReportEnv);
    for (char** e = environ; e && *e && n < kMaxEnv; ++e) {
        // An inherited value is left out so the child sees one entry only. Testing for '=' keeps
        // variables whose names merely begin the same way.
        if (std::strncmp(*e, kCrashReportEnv, keyLen) == 0 && (*e)[keyLen] == '=')
            continue;
        g_apEnv[n++] = *e;
    }
    size_t k = 0;
    for (const char* s = kCrashReportEnv; *s && k + 1 < sizeof g_szEnvEntry; ++s)
        g_szEnvEntry[k++] = *s;
    g_szEnvEntry[k++] = '=';
    // Stops one short of the end to leave room for the closing zero; a longer name is cut.
    for (const char* s = name; *s && k + 1 < sizeof g_szEnvEntry; ++s)
        g_szEnvEntry[k++] = *s;
    g_szEnvEntry[k] = '\0';
    g_apEnv[n++] = g_szEnvEntry;
    g_apEnv[n] = nullptr;

    // _Fork skips the pthread_atfork handlers, which makes it usable in a signal handler where
    // fork might deadlock on a lock.
    const pid_t pid = _Fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        // The handler runs with signals blocked and exec passes the mask on, so without this the
        // report program would start deaf to them.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Clears close-on-exec in the child alone, so this descriptor survives execve.
        if (g_nKeepFd >= 0)
            fcntl(g_nKeepFd, F_SETFD, 0);
        execve((*g_pArgv)[0], g_pArgv->data(), g_apEnv);
        // Reached only when execve fails. The parent does not wait for the child, and if the fork
        // failed it simply goes on to exit.
        _exit(127);
    }
}

[[noreturn]] void Finish(const char* name, uint64_t address, const uint64_t* params, int paramCount,
                         const ucontext_t* uc, int signo) {
    WriteReport(name, address, params, paramCount, uc);
    StartReportProgram(name);
    // Skips destructors and exit handlers, which could hang or crash on damaged state. SIGSEGV,
    // 11, gives exit status 139.
    _exit(128 + signo);
}

void OnSignal(int signo, siginfo_t* info, void* context) {
    if (g_bInHandler.exchange(true))
        _exit(128 + signo); // a fault while reporting one
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    uint64_t address = 0;
    uint64_t sp = 0;
    uint64_t err = 0;
#if defined(__x86_64__)
    if (uc) {
        address = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
        sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
        err = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
    }
#endif
    // The first value is the kind of access, 0 for a read, 1 for a write, 8 for an instruction
    // fetch; the second is the address.
    uint64_t params[2] = {0, 0};
    int paramCount = 0;
    bool stackOverflow = false;
    // A fault the system found has an address; the same signal sent by another process has
    // none (its fields hold the sender instead).
    if ((signo == SIGSEGV || signo == SIGBUS) && info->si_code > 0) {
        const uint64_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
        // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        params[0] = (signo == SIGSEGV && (err & 0x10)) ? 8
                    : (signo == SIGSEGV && (err & 2))  ? 1
                                                       : 0;
        params[1] = fault;
        paramCount = 2;
        // A fault within 64 KB of the stack pointer counts as an overflow: for sp = 0x500000 that
        // is 0x4F0000 to 0x50FFFF. Adding on both sides avoids a subtraction that could wrap below
        // zero.
        stackOverflow =
            signo == SIGSEGV && sp && fault + kGuardReach >= sp && fault < sp + kGuardReach;
    }
    Finish(CrashName(signo, info->si_code, stackOverflow), address, params, paramCount, uc, signo);
}

void OnTerminate() {
    // Shares the flag with OnSignal, so a signal raised while this report is written does not
    // start a second one.
    if (g_bInHandler.exchange(true))
        _exit(128 + SIGABRT);
    ucontext_t uc;
    // The context is that of this function, so address and registers show where terminate was
    // handled, not where the exception was thrown.
    const bool haveContext = getcontext(&uc) == 0;
    uint64_t address = 0;
#if defined(__x86_64__)
    if (haveContext)
        address = static_cast<uint64_t>(uc.uc_mcontext.gregs[REG_RIP]);
#endif
    Finish("Unhandled Exeption", address, nullptr, 0, haveContext ? &uc : nullptr, SIGABRT);
}

void UseAltStack(void* base, size_t size) {
    stack_t ss{};
    ss.ss_sp = base;
    ss.ss_size = size;
    sigaltstack(&ss, nullptr);
}

struct ThreadAltStack {
    void* base = nullptr;
    // The stack is switched off before it is freed; otherwise a signal late in the thread's exit
    // would run on freed memory.
    ~ThreadAltStack() {
        if (base) {
            stack_t ss{};
            ss.ss_flags = SS_DISABLE;
            sigaltstack(&ss, nullptr);
            std::free(base);
        }
    }
};

} // namespace

// A code means something only together with its signal: FPE_INTDIV and BUS_ADRALN are both 1. The
// results are literals, so the handler can pass them on without copying.
const char* CrashName(int signo, int code, bool stackOverflow) {
    switch (signo) {
    case SIGSEGV:
        return stackOverflow ? "Stack owerflow" : "Access violation";
    case SIGBUS:
        return code == BUS_ADRALN ? "Datatype misalignment" : "In page error";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "Integer divide by zero";
        case FPE_INTOVF:
            return "Integer overflow";
        case FPE_FLTDIV:
            return "Float divide by zero";
        case FPE_FLTOVF:
            return "Float overflow";
        case FPE_FLTUND:
            return "Float underflow";
        case FPE_FLTRES:
            return "Float inexact result";
        case FPE_FLTINV:
            return "Float invalid operation";
        case FPE_FLTSUB:
            return "Array bounds exceed";
        default:
            return "Unhandled Exeption";
        }
    case SIGILL:
        return (code == ILL_PRVOPC || code == ILL_PRVREG) ? "Privileged instruction"
                                                          : "Illegal instruction";
    case SIGTRAP:
        return code == TRAP_TRACE ? "Single step" : "Breakpoint";
    default:
        return "Unhandled Exeption";
    }
}

void CrashGuard::Install() {
    if (!g_bInstalled) {
        // An alternate stack belongs to the calling thread, so the first Install decides which
        // thread gets this one. Later calls only set the handlers again.
        UseAltStack(g_aMainAltStack, sizeof g_aMainAltStack);
        g_bInstalled = true;
    }
    struct sigaction sa {};
    sa.sa_sigaction = &OnSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Blocks other signals while the handler runs, so that another handler does not interrupt the
    // report.
    sigfillset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
    std::set_terminate(&OnTerminate);
}

void CrashGuard::ProtectThread() {
    // One per thread, released when the thread ends. If the allocation fails, base stays null and
    // a later call tries again.
    static thread_local ThreadAltStack stack;
    if (stack.base)
        return;
    stack.base = std::malloc(kAltStackSize);
    if (stack.base)
        UseAltStack(stack.base, kAltStackSize);
}

void CrashGuard::SetReportFd(int fd) {
    g_nFd = fd;
}

void CrashGuard::AddFlag(const char* name, const volatile uint8_t* flag) {
    // Flags past the eighth, or with a null pointer, are dropped without notice.
    if (g_nFlags < kMaxFlags && name && flag)
        g_aFlags[g_nFlags++] = {name, flag};
}

void CrashGuard::SetReportProgram(const std::string& path, const std::vector<std::string>& args) {
    // Kept for the life of the process: the handler may need them at any time.
    auto* program = new std::string(path);
    auto* argStore = new std::vector<std::string>(args);
    auto* argv = new std::vector<char*>();
    // execve does not search PATH and a relative path would depend on the current directory, so
    // only an absolute one is taken. Any other leaves the list with just its null, which turns the
    // report program off.
    if (!program->empty() && (*program)[0] == '/') {
        argv->push_back(program->data());
        // Taken by reference, since the pointers must lead into the stored strings and not into
        // copies that end with the loop.
        for (std::string& a : *argStore)
            argv->push_back(a.data());
    }
    argv->push_back(nullptr);
    // The new set is in place before the old one, now in the locals, is deleted.
    std::swap(g_pProgram, program);
    std::swap(g_pArgs, argStore);
    std::swap(g_pArgv, argv);
    delete program;
    delete argStore;
    delete argv;
}

void CrashGuard::KeepForReport(int fd) {
    g_nKeepFd = fd;
}

void KeepInheritedDescriptorsToSelf() {
    // Only marks the descriptors close-on-exec; they stay usable here. Starting at 3 leaves
    // standard input, output and error to be inherited.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11.
    const long limit = sysconf(_SC_OPEN_MAX);
    // A missing or very large limit falls back to 1024, while a limit of 4096 is used as it is.
    for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 1024); ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        // F_GETFD fails for numbers that are not open, which are passed over.
        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

std::optional<std::string> TakeCrashReportRequest() {
    const char* value = std::getenv(kCrashReportEnv);
    if (!value)
        return std::nullopt;
    // Copied before unsetenv, because value points into the environment. Removing the variable
    // keeps programs started later from taking it as a request to them; an empty value still
    // counts as one.
    std::string name = value;
    unsetenv(kCrashReportEnv);
    return name;
}

} // namespace plat
