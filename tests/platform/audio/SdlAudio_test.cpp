// The SDL backend end to end: SDL's "disk" driver writes the mix to a file instead of a sound
// card, so the test needs no audio hardware.
#include "tests/platform/audio/AudioTestSupport.h"
#include "platform/audio/sdl/SdlAudio.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace audiotest;

// The 16-bit samples SDL wrote (the machine's byte order is little-endian here).
std::vector<int16_t> ReadSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(data.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(data[2 * i]) | (uint8_t(data[2 * i + 1]) << 8)));
    return samples;
}

TEST(SdlAudio, TheDiskDriverReceivesTheMixInTheAskedFormat) {
    const auto out = std::filesystem::temp_directory_path() /
                     ("velmorin_sdl_audio_" +
                      std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    const plat::AudioFormat asked[] = {{2, 44100, 16}, {1, 22050, 16}};
    for (const plat::AudioFormat& format : asked) {
        SCOPED_TRACE(testing::Message() << format.channels << " x " << format.samplesPerSec);
        std::filesystem::remove(out);
        auto dev = plat::OpenAudioDevice(format);
        ASSERT_TRUE(dev) << "SDL disk audio driver unavailable";
        EXPECT_EQ(dev->OutputFormat(), format);

        // A ramp at the output rate comes out sample for sample, on every output channel.
        const uint32_t frames = 3000;
        const std::vector<int16_t> ramp = Ramp(frames, 10, 1);
        auto b = dev->CreateBuffer({1, format.samplesPerSec, 16}, 2 * frames,
                                   plat::AudioBufferKind::Static);
        ASSERT_TRUE(b);
        ASSERT_TRUE(Write16(*b, 0, ramp));
        b->Play(false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (b->IsPlaying() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(b->IsPlaying());
        b.reset();
        dev.reset();

        const std::vector<int16_t> samples = ReadSamples(out);
        const auto first = std::find_if(samples.begin(), samples.end(),
                                        [](int16_t s) { return s != 0; });
        ASSERT_GE(samples.end() - first, ptrdiff_t(frames * format.channels));
        std::vector<int16_t> expected;
        for (int16_t s : ramp)
            expected.insert(expected.end(), format.channels, s);
        EXPECT_EQ(std::vector<int16_t>(first, first + ptrdiff_t(expected.size())), expected);
        EXPECT_TRUE(std::all_of(first + ptrdiff_t(expected.size()), samples.end(),
                                [](int16_t s) { return s == 0; }));
    }
    std::filesystem::remove(out);
}

// No device behind the driver (a card that is not there): the open fails at once, leaving SDL's
// audio up (giving it back waits out ALSA's device watcher, 100 ms), and the next open starts
// afresh, so it can find another driver.
TEST(SdlAudio, AFailedOpenLeavesAudioUpAndTheNextOpenTriesAfresh) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "hw:97,0", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        GTEST_SKIP() << "SDL has no ALSA driver here: " << SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    const plat::AudioFormat format{2, 22050, 16};
    EXPECT_EQ(plat::OpenAudioDevice(format), nullptr);
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO)) << "a failed open gave SDL's audio back";

    const auto out = std::filesystem::temp_directory_path() /
                     ("velmorin_sdl_retry_" +
                      std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    auto dev = plat::OpenAudioDevice(format);
    ASSERT_TRUE(dev) << "the second open kept the driver that had failed";
    EXPECT_EQ(dev->OutputFormat(), format);
    dev.reset();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO)) << "closing the device gives SDL's audio back";
    std::filesystem::remove(out);
}

} // namespace
