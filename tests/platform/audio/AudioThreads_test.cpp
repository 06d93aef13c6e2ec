// A worker thread drives buffers the way the sound worker does (half refills, play, stop, volume,
// duplicates made and dropped) while this thread renders the mix. Meant for ThreadSanitizer too.
#include "tests/platform/audio/AudioTestSupport.h"
#include "platform/audio/manual/ManualAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace audiotest;
using plat::AudioBufferKind;
using plat::ManualAudioDevice;

TEST(AudioThreads, AWorkerDrivesBuffersWhileTheMixerRenders) {
    ManualAudioDevice dev({2, 44100, 16});
    constexpr uint32_t kRing = 131072, kHalf = kRing / 2;
    auto ring = dev.CreateBuffer(kMono16, kRing, AudioBufferKind::Stream);
    auto effect = dev.CreateBuffer(kMono16, 2000, AudioBufferKind::Static);
    ASSERT_TRUE(ring && effect);
    ASSERT_TRUE(Write16(*effect, 0, Constant(1000, 500)));
    ASSERT_TRUE(Write16(*ring, 0, Constant(kHalf / 2, 1)));

    std::atomic<bool> done{false};
    std::atomic<int> refills{0};
    std::atomic<int> turns{0};
    ring->Play(true);
    std::thread worker([&] {
        uint32_t lastHalf = 0;
        int turn = 0;
        while (!done.load()) {
            const uint32_t half = ring->Position() / kHalf;
            if (half != lastHalf) {
                lastHalf = half;
                const int value = refills.fetch_add(1) % 400 + 1;
                auto region = ring->Lock(half == 0 ? kHalf : 0, kHalf);
                if (!region.empty()) {
                    for (size_t i = 0; i < region.size() / 2; ++i)
                        Put16(region, i, int16_t(value));
                    ring->Unlock();
                }
            }
            turn = turns.fetch_add(1) + 1;
            effect->SetVolume(turn % 3 == 0 ? -10000 : 0);
            if (turn % 5 == 0) {
                effect->SetPosition(0);
                effect->Play(false);
            }
            if (turn % 7 == 0) {
                auto dup = dev.DuplicateBuffer(*effect);
                dup->Play(true);
                std::this_thread::yield();
            }
            if (turn % 11 == 0) {
                ring->Stop();
                ring->Play(true);
            }
            std::this_thread::yield();
        }
    });

    bool heard = false, inRange = true;
    for (int pass = 0; pass < 300; ++pass) {
        for (int16_t s : dev.Render(1024)) {
            heard |= s != 0;
            inRange &= s >= 0 && s <= 400 + 500 + 500;
        }
        (void)effect->IsPlaying();
        // Let the worker take at least one turn per period, as the real one keeps pace.
        const int seen = turns.load();
        while (turns.load() == seen)
            std::this_thread::yield();
    }
    done = true;
    worker.join();
    EXPECT_TRUE(heard);
    EXPECT_TRUE(inRange);
    EXPECT_GE(refills.load(), 8); // 300 periods of 1024 frames cross 9 halves
}

} // namespace
