// The mixer: resampling, sample formats, channel layouts, saturation and rings that run dry.
#include "tests/platform/audio/AudioTestSupport.h"
#include "platform/audio/manual/ManualAudio.h"

#include <gtest/gtest.h>

namespace {

using namespace audiotest;
using plat::AudioBufferKind;
using plat::AudioFormat;
using plat::ManualAudioDevice;

TEST(AudioMixer, ResamplingKeepsARampMonotonicAndTheDurationRight) {
    ManualAudioDevice dev({1, 44100, 16});
    const uint32_t frames = 1000;
    auto b = dev.CreateBuffer({1, 22050, 16}, 2 * frames, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*b, 0, Ramp(frames, 30, -15000)));
    b->Play(false);
    const auto out = dev.Render(2 * frames + 10);
    // Every source frame lands on an even output frame; the odd ones lie between neighbours.
    for (uint32_t i = 0; i + 1 < frames; ++i) {
        ASSERT_EQ(out[2 * i], -15000 + int(i) * 30) << i;
        ASSERT_EQ(out[2 * i + 1], -15000 + int(i) * 30 + 15) << i;
    }
    for (size_t i = 1; i < 2 * frames; ++i)
        ASSERT_GE(out[i], out[i - 1]) << i;
    // Half the rate lasts twice as long: the buffer ends after 2000 output frames.
    EXPECT_NE(out[2 * frames - 1], 0);
    EXPECT_EQ(out[2 * frames], 0);
    EXPECT_FALSE(b->IsPlaying());

    // Down-sampling 48000 -> 44100 of a rising ramp still rises, and the cursor keeps the rate.
    auto fast = dev.CreateBuffer({1, 48000, 16}, 2 * 48000, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*fast, 0, Ramp(48000, 1, -24000)));
    fast->Play(false);
    const auto down = dev.Render(22050);
    for (size_t i = 1; i < down.size(); ++i)
        ASSERT_GT(down[i], down[i - 1]) << i;
    EXPECT_NEAR(double(fast->Position()) / 2, 24000.0, 1.0);
}

TEST(AudioMixer, TheLastFrameLeadsBackToTheFirstOnlyWhenLooping) {
    // At half the output rate every other output frame lies between two source frames: the last
    // one's neighbour is the first frame of a looping buffer and itself for a one-shot.
    struct Case {
        const char* what;
        AudioFormat format;
        std::vector<int16_t> samples; // interleaved
        bool looping;
        std::vector<int16_t> expected; // 8 output frames, interleaved
    };
    const Case cases[] = {
        {"mono, looping",
         {1, 22050, 16},
         {1000, 3000, 5000},
         true,
         {1000, 2000, 3000, 4000, 5000, 3000, 1000, 2000}},
        {"mono, one-shot",
         {1, 22050, 16},
         {1000, 3000, 5000},
         false,
         {1000, 2000, 3000, 4000, 5000, 5000, 0, 0}},
        {"stereo, looping",
         {2, 22050, 16},
         {1000, -1000, 3000, -3000, 5000, -5000},
         true,
         {1000, -1000, 2000, -2000, 3000, -3000, 4000, -4000, 5000, -5000, 3000, -3000, 1000,
          -1000, 2000, -2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualAudioDevice dev({c.format.channels, 44100, 16});
        auto b = dev.CreateBuffer(c.format, uint32_t(2 * c.samples.size()),
                                  AudioBufferKind::Static);
        ASSERT_TRUE(Write16(*b, 0, c.samples));
        b->Play(c.looping);
        EXPECT_EQ(dev.Render(8), c.expected);
    }
}

TEST(AudioMixer, EightBitSamplesAreUnsignedAroundTheSilence0x80) {
    ManualAudioDevice dev({1, 44100, 16});
    auto b = dev.CreateBuffer(kMono8, 6, AudioBufferKind::Static);
    b->Play(true);
    EXPECT_EQ(dev.Render(6), Constant(6, 0)); // created silent

    auto bytes = b->Lock(0, 6);
    const uint8_t values[] = {0x80, 0x00, 0xFF, 0x81, 0x7F, 0xC0};
    std::copy(std::begin(values), std::end(values), bytes.begin());
    b->Unlock();
    b->SetPosition(0);
    EXPECT_EQ(dev.Render(6), (std::vector<int16_t>{0, -32768, 32512, 256, -256, 16384}));
}

TEST(AudioMixer, ChannelLayoutsMeetTheOutput) {
    // Mono feeds both sides of a stereo output; stereo keeps its sides.
    ManualAudioDevice stereoOut({2, 44100, 16});
    auto mono = stereoOut.CreateBuffer(kMono16, 4, AudioBufferKind::Static);
    auto stereo = stereoOut.CreateBuffer(kStereo16, 8, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*mono, 0, {1000, 2000}));
    ASSERT_TRUE(Write16(*stereo, 0, {10, -10, 20, -20}));
    mono->Play(false);
    stereo->Play(false);
    EXPECT_EQ(stereoOut.Render(3), (std::vector<int16_t>{1010, 990, 2020, 1980, 0, 0}));

    // Stereo into a mono output is the mean of its sides.
    ManualAudioDevice monoOut({1, 44100, 16});
    auto s = monoOut.CreateBuffer(kStereo16, 8, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*s, 0, {1000, 3000, -500, 1500}));
    s->Play(false);
    EXPECT_EQ(monoOut.Render(2), (std::vector<int16_t>{2000, 500}));
}

TEST(AudioMixer, ManyVoicesSumInThirtyTwoBitsAndSaturate) {
    ManualAudioDevice dev({1, 44100, 16});
    std::vector<std::unique_ptr<plat::AudioBuffer>> voices;
    for (int i = 0; i < 24; ++i) {
        auto b = dev.CreateBuffer(kMono16, 2 * 3, AudioBufferKind::Static);
        // Loud positive, loud negative, and a small value that only sums.
        ASSERT_TRUE(Write16(*b, 0, {30000, -30000, i < 16 ? int16_t(1000) : int16_t(-1000)}));
        b->Play(false);
        voices.push_back(std::move(b));
    }
    // 16 x 1000 - 8 x 1000 = 8000: intermediate sums never wrapped.
    EXPECT_EQ(dev.Render(3), (std::vector<int16_t>{32767, -32768, 8000}));
}

TEST(AudioMixer, ARingThatRunsDryReplaysItsStaleData) {
    ManualAudioDevice dev({2, 44100, 16});
    const uint32_t size = 131072, half = size / 2, frames = size / 4;
    auto ring = dev.CreateBuffer(kStereo16, size, AudioBufferKind::Stream);
    ASSERT_TRUE(ring);
    std::vector<int16_t> first(frames * 2);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = int16_t(i % 30011 - 15000);
    ASSERT_TRUE(Write16(*ring, 0, first));
    ring->Play(true);

    // The writer refills the first half once the cursor has left it, then falls behind.
    dev.Render(frames / 2 + 10);
    EXPECT_EQ(ring->Position() / half, 1u);
    const std::vector<int16_t> fresh(frames, 1234);
    ASSERT_TRUE(Write16(*ring, 0, fresh));
    dev.Render(frames / 2 - 10);       // the rest of the second half
    const auto b = dev.Render(frames); // one lap more with no refill
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_EQ(b[0], 1234);
    EXPECT_EQ(b[frames - 1], 1234);
    EXPECT_EQ(b[frames], first[frames]); // the second half again, never rewritten
    EXPECT_EQ(std::vector<int16_t>(b.begin() + frames, b.end()),
              std::vector<int16_t>(first.begin() + frames, first.end()));
    EXPECT_EQ(ring->Position(), 0u); // two whole laps
}

TEST(AudioMixer, RenderingInPiecesEqualsRenderingAtOnce) {
    auto play = [](std::vector<uint32_t> pieces) {
        ManualAudioDevice dev({2, 44100, 16});
        auto b = dev.CreateBuffer({1, 11025, 8}, 3000, AudioBufferKind::Static);
        auto bytes = b->Lock(0, 3000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t((i * 7) & 0xFF);
        b->Unlock();
        b->SetVolume(-300);
        b->Play(true);
        std::vector<int16_t> all;
        for (uint32_t n : pieces) {
            auto part = dev.Render(n);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    EXPECT_EQ(play({5000}), play({1, 2, 997, 1024, 1025, 951, 1000}));
}

} // namespace
