// Buffer semantics on the manual backend: creation, lock and unlock, play, stop and position,
// volume refusal, duplicates and the process's device factory.
#include "tests/platform/audio/AudioTestSupport.h"
#include "platform/audio/manual/ManualAudio.h"
#include "platform/audio/none/NoAudio.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace audiotest;
using plat::AudioBuffer;
using plat::AudioBufferKind;
using plat::AudioFormat;
using plat::ManualAudioDevice;

// Walks a table of formats and sizes through CreateBuffer, where a null result is the refusal. The
// limits are tested from both sides: 100 and 200000 Hz are accepted while 99 and 200001 Hz are
// not, and a size one byte above kMaxBufferBytes fails.
TEST(AudioBuffer, CreationRefusesWhatCannotPlay) {
    ManualAudioDevice dev;
    struct Case {
        AudioFormat format;
        uint32_t bytes;
        bool ok;
    };
    // The smallest accepted sizes are one frame each: 1 byte for 8-bit mono, 2 for 16-bit mono, 4
    // for 16-bit stereo. Each refused row breaks one rule only, so a failure points at the rule
    // that changed.
    const Case cases[] = {
        {{1, 22050, 8}, 1, true},
        {{2, 44100, 16}, 4, true},
        {{2, 200000, 16}, 131072, true},
        {{1, 100, 16}, 2, true},
        {{2, 44100, 16}, 3, false}, // no whole frame
        {{1, 44100, 16}, 0, false},
        {{0, 44100, 16}, 100, false},
        {{3, 44100, 16}, 120, false},
        {{1, 44100, 24}, 120, false},
        {{1, 44100, 0}, 120, false},
        {{1, 99, 16}, 120, false},
        {{1, 200001, 16}, 120, false},
        {{1, 44100, 8}, plat::AudioDevice::kMaxBufferBytes + 1, false},
    };
    for (const Case& c : cases) {
        auto b = dev.CreateBuffer(c.format, c.bytes, AudioBufferKind::Static);
        EXPECT_EQ(b != nullptr, c.ok) << c.format.channels << "ch " << c.format.bitsPerSample
                                      << "bit " << c.format.samplesPerSec << "Hz " << c.bytes;
    }
}

TEST(AudioBuffer, NewBufferHoldsItsFormatsSilenceAndIsStoppedAtFullVolume) {
    ManualAudioDevice dev;
    // Both sample widths are run because the byte that means silence depends on the format.
    for (const AudioFormat& f : {kMono8, kStereo16}) {
        auto b = dev.CreateBuffer(f, 64, AudioBufferKind::Stream);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Format(), f);
        EXPECT_EQ(b->Size(), 64u);
        EXPECT_EQ(b->Kind(), AudioBufferKind::Stream);
        EXPECT_FALSE(b->IsPlaying());
        EXPECT_EQ(b->Position(), 0u);
        EXPECT_EQ(b->Volume(), 0);
        auto bytes = b->Lock(0, 64);
        ASSERT_EQ(bytes.size(), 64u);
        // ASSERT ends the test at the first wrong byte, so a badly filled buffer does not report
        // 64 failures.
        for (uint8_t v : bytes)
            ASSERT_EQ(v, f.SilenceByte());
        EXPECT_TRUE(b->Unlock());
    }
}

// Lock works in bytes, not frames, and hands out a region only when all of it lies inside the
// buffer; it never shortens or wraps one. Refusal shows as an empty region.
TEST(AudioBuffer, LockTakesWholeRegionsInsideTheBufferOneAtATime) {
    ManualAudioDevice dev;
    auto b = dev.CreateBuffer(kMono16, 131072, AudioBufferKind::Stream);
    ASSERT_TRUE(b);
    struct Case {
        uint32_t offset, length;
        size_t expected;
    };
    // The last two rows guard the range check against 32-bit overflow: 0xFFFFFFFF + 2 wraps to 1
    // and 1 + 0xFFFFFFFF wraps to 0, so a plain sum would seem to fit. {65536, 65537} ends just
    // one byte too far.
    const Case cases[] = {
        {0, 131072, 131072}, {0, 65536, 65536},  {65536, 65536, 65536},
        {131071, 1, 1},      {0, 0, 0},          {131072, 1, 0},
        {65536, 65537, 0},   {0xFFFFFFFF, 2, 0}, {1, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b->Lock(c.offset, c.length).size(), c.expected) << c.offset << "+" << c.length;
        // An empty result takes no lock, so only a successful one is paired with Unlock. The
        // refused rows that end the table also make the Unlock after the loop prove that a refusal
        // leaves nothing locked.
        if (c.expected) {
            EXPECT_TRUE(b->Unlock());
        }
    }
    EXPECT_FALSE(b->Unlock()); // nothing locked
    ASSERT_FALSE(b->Lock(0, 65536).empty());
    EXPECT_TRUE(b->Lock(65536, 65536).empty()); // already locked
    EXPECT_TRUE(b->Unlock());

    // What is written between Lock and Unlock is what a later Lock sees, in place.
    ASSERT_TRUE(Write16(*b, 65536, Ramp(4, 1, 100)));
    // The region starts one frame before the written data: bytes 0 and 1 are the untouched frame,
    // byte 2 is the low byte of 100, and byte 8 the low byte of the fourth sample, 103.
    auto back = b->Lock(65534, 10);
    ASSERT_EQ(back.size(), 10u);
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[2], 100u);
    EXPECT_EQ(back[8], 103u);
    b->Unlock();
}

// The samples are 1, 11, 21 ... 991, so each rendered value tells which frame it came from. Device
// and buffer run at the same rate, and one rendered frame moves the position by 2 bytes.
TEST(AudioBuffer, PlayStopAndPositionFollowTheRenderedFrames) {
    ManualAudioDevice dev({1, 44100, 16});
    auto b = dev.CreateBuffer(kMono16, 2 * 100, AudioBufferKind::Static);
    ASSERT_TRUE(b);
    ASSERT_TRUE(Write16(*b, 0, Ramp(100, 10, 1)));

    // Nothing moves before Play.
    EXPECT_EQ(dev.Render(5), Constant(5, 0));
    EXPECT_EQ(b->Position(), 0u);

    ASSERT_TRUE(b->Play(false));
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_FALSE(b->IsLooping());
    EXPECT_EQ(dev.Render(3), Ramp(3, 10, 1));
    EXPECT_EQ(b->Position(), 6u);

    // Stop keeps the position; Play goes on from it.
    b->Stop();
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(dev.Render(4), Constant(4, 0));
    EXPECT_EQ(b->Position(), 6u);
    b->Play(false);
    // Frames 0 to 2 were heard before the stop, so playing resumes at frame 3, whose value is 3 *
    // 10 + 1 = 31.
    EXPECT_EQ(dev.Render(2), Ramp(2, 10, 31));

    // SetPosition rounds down to a frame and refuses the end.
    EXPECT_TRUE(b->SetPosition(191));
    EXPECT_EQ(b->Position(), 190u);
    EXPECT_FALSE(b->SetPosition(200));
    EXPECT_EQ(b->Position(), 190u);

    // A one-shot buffer plays to its end, stops and comes back to the start.
    std::vector<int16_t> expected = Ramp(5, 10, 951);
    // Position 190 is frame 95, value 951, which leaves five frames. The other three of the eight
    // rendered are silence.
    expected.resize(8, 0);
    EXPECT_EQ(dev.Render(8), expected);
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(b->Position(), 0u);
}

TEST(AudioBuffer, LoopingWrapsAndPlayOnAPlayingBufferChangesNothing) {
    ManualAudioDevice dev({1, 44100, 16});
    auto b = dev.CreateBuffer(kMono16, 2 * 4, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*b, 0, {1, 2, 3, 4}));
    ASSERT_TRUE(b->Play(true));
    EXPECT_TRUE(b->IsLooping());
    // Six frames over a four-frame loop end two frames into the second pass, hence position 4 in
    // bytes.
    EXPECT_EQ(dev.Render(6), (std::vector<int16_t>{1, 2, 3, 4, 1, 2}));
    EXPECT_EQ(b->Position(), 4u);

    // Neither the position nor the looping changes.
    EXPECT_TRUE(b->Play(false));
    EXPECT_EQ(b->Position(), 4u);
    EXPECT_TRUE(b->IsLooping());
    EXPECT_EQ(dev.Render(6), (std::vector<int16_t>{3, 4, 1, 2, 3, 4}));
    EXPECT_TRUE(b->IsPlaying());

    // After a stop, Play takes the new looping choice.
    b->Stop();
    b->Play(false);
    EXPECT_FALSE(b->IsLooping());
    // The previous render went from frame 2 through six frames and ended exactly on the wrap, so
    // this one starts at frame 0 without a SetPosition.
    EXPECT_EQ(dev.Render(6), (std::vector<int16_t>{1, 2, 3, 4, 0, 0}));
}

TEST(AudioBuffer, VolumeOutsideTheRangeIsRefusedAndTheOldOneKept) {
    ManualAudioDevice dev;
    auto b = dev.CreateBuffer(kMono16, 8, AudioBufferKind::Static);
    struct Case {
        int32_t value;
        bool accepted;
        int32_t after;
    };
    // The rows depend on their order: each refused value must leave the volume of the last
    // accepted row. Both ends, -10000 and 0, are accepted.
    const Case cases[] = {
        {-2500, true, -2500},    {1, false, -2500},
        {-10001, false, -2500},  {INT_MAX, false, -2500},
        {INT_MIN, false, -2500}, {-10000, true, -10000},
        {602, false, -10000},    {0, true, 0},
        {-1, true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b->SetVolume(c.value), c.accepted) << c.value;
        EXPECT_EQ(b->Volume(), c.after) << c.value;
    }
}

TEST(AudioBuffer, VolumeScalesTheAmplitude) {
    ManualAudioDevice dev({1, 44100, 16});
    auto b = dev.CreateBuffer(kMono16, 2 * 8, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*b, 0, Constant(8, 20000)));
    struct Case {
        int32_t volume;
        double ratio;
    };
    // mB / 2000 decades of amplitude: -600 is about half, -2000 a tenth, the bottom is silence.
    const Case cases[] = {{0, 1.0},     {-600, 0.501},  {-602, 0.5},
                          {-2000, 0.1}, {-6000, 0.001}, {-10000, 0.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(b->SetVolume(c.volume));
        // Each pass leaves the cursor one frame on, so it is rewound for the position check below
        // to mean one frame of this pass.
        b->SetPosition(0);
        b->Play(true);
        const int16_t s = dev.Render(1)[0];
        b->Stop();
        EXPECT_NEAR(s / 20000.0, c.ratio, 0.002) << c.volume;
        // A silent buffer moves on like a heard one (a fade-in starts at the bottom).
        EXPECT_EQ(b->Position(), 2u) << c.volume;
    }

    // ... also when resampled, and to its end.
    auto heard = dev.CreateBuffer({1, 11025, 8}, 1001, AudioBufferKind::Static);
    auto silent = dev.CreateBuffer({1, 11025, 8}, 1001, AudioBufferKind::Static);
    silent->SetVolume(-10000);
    heard->Play(false);
    silent->Play(false);
    // At 11025 Hz on a 44100 Hz device each source frame lasts four output frames, so 1001 frames
    // need 4004. The first three steps total 1358 and stop between source frames; the last brings
    // 4358 and passes the end.
    for (uint32_t n : {1u, 333u, 1024u, 3000u}) {
        dev.Render(n);
        EXPECT_EQ(silent->Position(), heard->Position()) << n;
        EXPECT_EQ(silent->IsPlaying(), heard->IsPlaying()) << n;
    }
    EXPECT_FALSE(silent->IsPlaying());
}

// A duplicate takes the original's volume as it is at that moment, but starts stopped at position
// 0. From then on the two share only the samples.
TEST(AudioBuffer, DuplicatesShareSamplesButNotCursorStateOrVolume) {
    ManualAudioDevice dev({1, 44100, 16});
    auto original = dev.CreateBuffer(kMono16, 2 * 4, AudioBufferKind::Static);
    ASSERT_TRUE(Write16(*original, 0, {100, 200, 300, 400}));
    original->SetVolume(-602);
    original->Play(true);
    dev.Render(2);

    auto dup = dev.DuplicateBuffer(*original);
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->Format(), original->Format());
    EXPECT_EQ(dup->Size(), original->Size());
    EXPECT_FALSE(dup->IsPlaying());
    EXPECT_EQ(dup->Position(), 0u);
    EXPECT_EQ(dup->Volume(), -602);

    // Writing through the original changes what the duplicate plays.
    original->Stop();
    // Only the first frame is overwritten, so the duplicate plays 1000 and then the old 200. The
    // original was stopped first to keep it out of the mix, and the duplicate goes to full volume
    // so that samples come out unscaled.
    ASSERT_TRUE(Write16(*original, 0, {1000}));
    ASSERT_TRUE(dup->SetVolume(0));
    dup->Play(false);
    EXPECT_EQ(dev.Render(2), (std::vector<int16_t>{1000, 200}));
    EXPECT_EQ(original->Position(), 4u);
    EXPECT_EQ(original->Volume(), -602);
    EXPECT_FALSE(original->IsPlaying());

    // The samples outlive the original.
    original.reset();
    // The duplicate goes on from frame 2, ends after 400 and returns to the start, which is why
    // the next Play gives 1000 again.
    EXPECT_EQ(dev.Render(3), (std::vector<int16_t>{300, 400, 0}));
    dup->Play(false);
    EXPECT_EQ(dev.Render(1), (std::vector<int16_t>{1000}));

    // A buffer of another device is not duplicated.
    ManualAudioDevice other;
    EXPECT_EQ(other.DuplicateBuffer(*dup), nullptr);
}

// Without a device nothing renders, so Play still succeeds but the position stays at 0.
TEST(AudioBuffer, BuffersOutliveTheirDevice) {
    auto dev = std::make_unique<ManualAudioDevice>();
    auto b = dev->CreateBuffer(kMono16, 8, AudioBufferKind::Static);
    dev.reset();
    EXPECT_TRUE(Write16(*b, 0, {1, 2, 3, 4}));
    EXPECT_TRUE(b->Play(true));
    EXPECT_EQ(b->Position(), 0u);
}

TEST(AudioDevice, TheProcessDeviceComesFromTheInstalledFactory) {
    const AudioFormat primary{2, 22050, 16};
    auto manual = std::make_shared<ManualAudioDevice>();
    // The factory is process-wide state and this lambda refers to locals of the test, so the
    // previous one is kept and put back at the end; left installed, it would refer to dead
    // variables.
    auto previous = plat::SetAudioDeviceFactory([&](const AudioFormat& f) {
        EXPECT_EQ(f, primary);
        return manual;
    });
    EXPECT_EQ(plat::OpenAudioDevice(primary), manual);
    plat::SetAudioDeviceFactory(plat::OpenNoAudioDevice);
    EXPECT_EQ(plat::OpenAudioDevice(primary), nullptr);
    plat::SetAudioDeviceFactory(previous);
}

} // namespace
