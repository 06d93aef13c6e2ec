/*
 * Tests the dialogs in three situations: with no display, where text goes to stderr and a question
 * is answered no; with input queued while a box was up; and with a recording fake installed in
 * place of the real dialogs. The first changes the process's environment and the second starts
 * SDL's event queue, so neither needs a window.
 */
#include "platform/dialogs/MessageBox.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace plat {
namespace {

TEST(SdlDialogs, WithoutADisplayTheTextGoesToStderrAndTheAnswerIsNo) {
    const char* display = getenv("DISPLAY");
    // Copied before unsetenv, which may invalidate the pointer from getenv; afterwards that
    // pointer is only tested for null.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(CanShowDialogs());

    SdlDialogs dialogs;
    ::testing::internal::CaptureStderr();
    // Windows-1251 text: "Ошибка".
    const bool yes =
        dialogs.AskYesNo("Application error", "\xCE\xF8\xE8\xE1\xEA\xE0", MessageIcon::Error);
    dialogs.MessageBox("velmorin Exception", "Unable to initialize DirectX drivers.",
                       MessageIcon::Error);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(yes);
    // The Windows-1251 bytes must come out as UTF-8, the encoding of this literal.
    EXPECT_NE(err.find("Application error: Ошибка\n"), std::string::npos) << err;
    EXPECT_NE(err.find("velmorin Exception: Unable to initialize DirectX drivers.\n"),
              std::string::npos)
        << err;

    // Only with DISPLAY set again does a refusal show that VELMORIN_NO_DIALOGS caused it.
    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
        setenv("VELMORIN_NO_DIALOGS", "1", 1);
        EXPECT_FALSE(CanShowDialogs());
        unsetenv("VELMORIN_NO_DIALOGS");
    }
}

// What the player gave the game's window while a box was up is dropped when the box goes:
// keys, typed text, clicks and the wheel; the pointer's moves and the window's events stay.
TEST(SdlDialogs, InputGivenWhileABoxWasUpIsDropped) {
    DropInputGivenMeanwhile(); // before SDL's events exist: nothing to do, nothing breaks
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const uint32_t given[] = {SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION, SDL_KEYDOWN, SDL_TEXTINPUT,
                              SDL_KEYUP,           SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                              SDL_WINDOWEVENT,     SDL_QUIT};
    for (uint32_t type : given) {
        SDL_Event e{};
        e.type = type;
        // 1 means queued; 0 would mean an event filter swallowed it.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    DropInputGivenMeanwhile();
    std::vector<uint32_t> left;
    SDL_Event e;
    // SDL_PeepEvents takes events without pumping for new ones, so only what survived the drop is
    // read, in its queued order.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
        left.push_back(e.type);
    EXPECT_EQ(left, (std::vector<uint32_t>{SDL_MOUSEMOTION, SDL_WINDOWEVENT, SDL_QUIT}));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(RecordingDialogs, InstalledForTheProcess) {
    // Declared outside the override's scope, so the recorded calls can still be read once the
    // override has ended.
    RecordingDialogs fake;
    fake.m_bAnswer = true;
    {
        ScopedService<Dialogs> useFake(fake);
        EXPECT_TRUE(GetDialogs().AskYesNo("c", "t", MessageIcon::Error));
    }
    ASSERT_EQ(fake.m_calls.size(), 1u);
    EXPECT_TRUE(fake.m_calls[0].question);
    EXPECT_NE(&GetDialogs(), &fake);
}

} // namespace
} // namespace plat
