// The batch ring's schedule: a write may replace only bytes of frames the GPU is done with.
#include "platform/render/gl/RingSchedule.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using plat::RingSchedule;

constexpr size_t kCapacity = 100;

struct Step {
    size_t bytes; // 0: the frame ends
    size_t waitFrames = 0;
    bool orphan = false;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

TEST(RingSchedule, WaitsForExactlyTheFramesWhoseBytesAWriteReplaces) {
    const Case cases[] = {
        {"a frame within the lap waits for nothing", {{40}, {0}, {40}}},
        {"a write that wraps onto the previous frame waits for it", {{60}, {0}, {60, 1}}},
        // The third frame wraps, waiting for the first; the fourth continues from its start
        // and reaches the third's tail at the end of the lap, still in flight.
        {"two frames together passing the ring",
         {{50}, {0}, {40}, {0}, {5}, {30, 1}, {0}, {70, 2}}},
        {"one frame larger than the ring orphans the buffer", {{60}, {60, 0, true}, {30}}},
        {"a frame with no fence yet is never waited for", {{30}, {0}, {60}, {50, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingSchedule ring(kCapacity);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (!s.bytes) {
                ring.EndFrame();
                continue;
            }
            const RingSchedule::Reservation r = ring.Reserve(s.bytes, 1);
            EXPECT_EQ(r.waitFrames, s.waitFrames) << "step " << i;
            EXPECT_EQ(r.orphan, s.orphan) << "step " << i;
            EXPECT_LE(r.offset + s.bytes, kCapacity) << "step " << i;
        }
    }
}

TEST(RingSchedule, FramesRetiredByTheGpuNeedNoWait) {
    RingSchedule ring(kCapacity);
    ring.Reserve(60, 1);
    ring.EndFrame();
    ring.RetireOldest();
    EXPECT_EQ(ring.Reserve(60, 1).waitFrames, 0u);
}

// Random frames of random writes against a byte map of which frame wrote what: no write may land
// on bytes of a frame still in flight or of the frame being built.
TEST(RingSchedule, NoWriteReplacesBytesStillInUse) {
    constexpr size_t kCap = 4096;
    for (const size_t align : {1u, 2u, 32u}) {
        SCOPED_TRACE(align);
        RingSchedule ring(kCap);
        std::mt19937 rng(7);
        std::vector<int> owner(kCap, -1); // frame that wrote each byte
        std::vector<bool> done;           // per frame: no longer read
        int frame = 0;
        done.push_back(false);
        std::vector<int> inFlight;
        for (int step = 0; step < 20000; ++step) {
            const unsigned roll = rng() % 100;
            if (roll < 15) {
                inFlight.push_back(frame);
                ring.EndFrame();
                ++frame;
                done.push_back(false);
                continue;
            }
            if (roll < 20 && !inFlight.empty()) {
                done[size_t(inFlight.front())] = true;
                inFlight.erase(inFlight.begin());
                ring.RetireOldest();
                continue;
            }
            const size_t bytes = (1 + rng() % (roll < 25 ? kCap / 2 : kCap / 16)) / align * align;
            if (!bytes)
                continue;
            const RingSchedule::Reservation r = ring.Reserve(bytes, align);
            ASSERT_EQ(r.offset % align, 0u);
            ASSERT_LE(r.offset + bytes, kCap);
            ASSERT_EQ(ring.FramesInFlight(), r.orphan ? 0u : inFlight.size() - r.waitFrames);
            if (r.orphan) {
                std::fill(owner.begin(), owner.end(), -1);
                inFlight.clear();
            }
            for (size_t w = 0; w < r.waitFrames; ++w) {
                done[size_t(inFlight.front())] = true;
                inFlight.erase(inFlight.begin());
            }
            for (size_t b = r.offset; b < r.offset + bytes; ++b) {
                const int o = owner[b];
                ASSERT_TRUE(o < 0 || done[size_t(o)])
                    << "step " << step << " byte " << b << " of frame " << o << " (now " << frame
                    << ")";
                owner[b] = frame;
            }
        }
    }
}

} // namespace
