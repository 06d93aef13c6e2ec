#include "platform/dialogs/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plat {
namespace {

TEST(SdlDialogs, WithoutADisplayTheTextGoesToStderrAndTheAnswerIsNo) {
    const char* display = getenv("DISPLAY");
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
    EXPECT_NE(err.find("Application error: Ошибка\n"), std::string::npos) << err;
    EXPECT_NE(err.find("velmorin Exception: Unable to initialize DirectX drivers.\n"),
              std::string::npos)
        << err;

    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
        setenv("VELMORIN_NO_DIALOGS", "1", 1);
        EXPECT_FALSE(CanShowDialogs());
        unsetenv("VELMORIN_NO_DIALOGS");
    }
}

TEST(RecordingDialogs, InstalledForTheProcess) {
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
