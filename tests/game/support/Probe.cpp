// The game's entry with a scripted application, for the tests that must see the whole program
// end: a crash, an engine exception, a normal end. The first argument chooses what the
// application's start-up does; the program's crash-report run comes back here too.
#include <cstring>
#include <new>
#include <stdexcept>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "game/RV_Application.h"
#include "game/RV_Program.h"
#include "tests/game/support/FakeSystem.h"

namespace {

const char* g_szKind = "quit";

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteToLowAddress() {
    int* volatile p = reinterpret_cast<int*>(0x1230);
    *p = 42;
}

volatile int g_nQuotient;

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
    volatile int zero = 0;
    volatile int one = 1;
    g_nQuotient = one / zero;
}

class ProbeApplication final : public CRV_Application {
public:
    using CRV_Application::CRV_Application;
    void Init(bool reinitialise) override {
        if (!std::strcmp(g_szKind, "null-write"))
            WriteToLowAddress();
        else if (!std::strcmp(g_szKind, "divide"))
            DivideByZero();
        else if (!std::strcmp(g_szKind, "throw-other"))
            throw std::runtime_error("nobody catches this");
        else if (!std::strcmp(g_szKind, "bad-alloc"))
            throw std::bad_alloc();
        else if (!std::strcmp(g_szKind, "engine"))
            RV_THROW_FATAL("the pack is missing", g_szInterfaceFileUserText, false, false);
        CRV_Application::Init(reinitialise);
        GetSystem().GetPump().PostQuitMessage(0);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        g_szKind = argv[1];
    return GameMain(
        argc, argv, [](CRV_System& system) { return std::make_unique<ProbeApplication>(system); },
        [] { return std::make_unique<FakeSystem>(); });
}
