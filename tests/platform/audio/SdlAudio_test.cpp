// The SDL backend end to end: SDL's "disk" driver writes the mix to a file instead of a sound
// card, so the test needs no audio hardware.
#include "tests/platform/audio/AudioTestSupport.h"
#include "platform/audio/sdl/SdlAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace audiotest;

TEST(SdlAudio, TheDiskDriverReceivesTheMix) {
    const auto out = std::filesystem::temp_directory_path() /
                     ("velmorin_sdl_audio_" +
                      std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".raw");
    std::filesystem::remove(out);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    auto dev = plat::OpenAudioDevice({2, 22050, 16});
    ASSERT_TRUE(dev) << "SDL disk audio driver unavailable";
    EXPECT_EQ(dev->OutputFormat().bitsPerSample, 16);
    auto b = dev->CreateBuffer({1, 11025, 8}, 2000, plat::AudioBufferKind::Static);
    ASSERT_TRUE(b);
    auto bytes = b->Lock(0, 2000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i / 20) % 2 ? 0xE0 : 0x20; // a square wave
    b->Unlock();
    b->Play(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (b->Position() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(b->Position(), 0u);
    dev.reset();

    std::ifstream in(out, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t loud = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const int16_t s = int16_t(uint16_t(uint8_t(data[i]) | (uint8_t(data[i + 1]) << 8)));
        loud += s > 20000 || s < -20000;
    }
    EXPECT_GT(loud, 100u);
    std::filesystem::remove(out);
}

} // namespace
