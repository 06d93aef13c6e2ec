// Sound objects on the manual device: the 5000 ms cut, the owner rule, fades, stream ends,
// gapless chaining and the ring pool.
#include <atomic>

#include <gtest/gtest.h>

#include "Kernel/sound/RV_Sound.h"
#include "tests/Kernel/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

struct SoundFakeOwner final : CRV_SoundOwner {
    std::atomic<bool> visible{true};
    std::atomic<bool> active{true};
    bool IsOwnerVisible() const override { return visible; }
    bool IsOwnerActive() const override { return active; }
};

class SoundTest : public SoundDeviceTest {
protected:
    std::unique_ptr<CRV_Sound> Load(const std::string& bytes, uint32_t flags,
                                    const std::string& name = "s.wav") {
        auto s = std::make_unique<CRV_Sound>();
        EXPECT_TRUE(s->LoadByName(WriteFile(m_folder.Path(), name, bytes).c_str(), flags));
        return s;
    }
    // Renders in periods of 400 frames (50 ms), updating the sound after each; stops when done.
    std::vector<int16_t> PlayOut(CRV_Sound& s, int maxPeriods) {
        std::vector<int16_t> out;
        for (int i = 0; i < maxPeriods && !s.IsDone(); ++i) {
            const std::vector<int16_t> p = m_device->Render(400);
            out.insert(out.end(), p.begin(), p.end());
            s.Update(50);
        }
        return out;
    }
};

TEST_F(SoundTest, ANonLoopingStaticSoundIsCutAfter5000Ms) {
    auto s = Load(Wave16(1, 8000, std::vector<int16_t>(8 * 8000, 100)), 0);
    s->Play(0);
    for (int i = 0; i < 50; ++i)
        s->Update(100);
    EXPECT_FALSE(s->IsDone());
    EXPECT_TRUE(s->GetBuffer()->IsPlaying());
    s->Update(100);
    EXPECT_TRUE(s->IsDone());
    EXPECT_FALSE(s->GetBuffer()->IsPlaying());
    // A looping one plays on.
    auto loop = Load(Wave16(1, 8000, std::vector<int16_t>(800, 100)), SF_LOOP, "l.wav");
    loop->Play(0);
    for (int i = 0; i < 60; ++i)
        loop->Update(100);
    EXPECT_FALSE(loop->IsDone());
}

TEST_F(SoundTest, EndsWithItsOwnerOnlyWhenTheOwnerIsHiddenAndInactive) {
    auto s = Load(Wave16(1, 8000, std::vector<int16_t>(8000, 100)), SF_END_WITH_OWNER);
    SoundFakeOwner owner;
    s->SetOwner(&owner);
    s->Play(0);
    owner.visible = false;
    s->Update(10);
    EXPECT_FALSE(s->IsDone());
    owner.active = false;
    s->Update(10);
    EXPECT_TRUE(s->IsDone());
    // A detached owner counts as gone: the sound stops at its next update.
    s->SetOwner(&owner);
    owner.visible = true;
    s->Play(0);
    s->DetachOwner(&owner);
    EXPECT_EQ(s->GetOwner(), nullptr);
    s->Update(10);
    EXPECT_TRUE(s->IsDone());
}

TEST_F(SoundTest, FadeInAndFadeOutVolumes) {
    auto s = Load(Wave16(1, 8000, std::vector<int16_t>(8000, 100)), SF_LOOP);
    s->SetCategoryVolume(-1000);
    s->Play(2.0f);
    const int expected[] = {-3500, -1000, -1000};
    EXPECT_EQ(s->GetBuffer()->Volume(), -10000);
    for (const int v : expected) {
        s->Update(1000);
        EXPECT_EQ(s->GetBuffer()->Volume(), v);
    }
    // A fade of 0.01 s or less: full volume at once; a fade-out that short stops at the update.
    s->Play(0.01f);
    EXPECT_EQ(s->GetBuffer()->Volume(), -1000);
    s->StartFadeOut(1.0f);
    s->Update(500);
    EXPECT_EQ(s->GetBuffer()->Volume(), -3500);
    s->Update(500);
    s->Update(10);
    EXPECT_TRUE(s->IsDone());
    s->Play(0);
    s->StartFadeOut(0.01f);
    s->Update(10);
    EXPECT_TRUE(s->IsDone());
    // Sums outside the range are clamped, not refused.
    s->SetVolume(602);
    s->SetCategoryVolume(0);
    EXPECT_EQ(s->GetBuffer()->Volume(), 0);
    s->SetVolume(-500);
    s->SetCategoryVolume(-10000);
    EXPECT_EQ(s->GetBuffer()->Volume(), -10000);
}

TEST_F(SoundTest, AStreamPlaysItsDataThenSilenceAndStops) {
    const std::vector<int16_t> data = Ramp(50000);
    auto s = Load(Wave16(1, 8000, data), SF_STREAMED);
    s->Play(0);
    const std::vector<int16_t> out = PlayOut(*s, 200);
    ASSERT_TRUE(s->IsDone());
    ASSERT_GE(out.size(), data.size());
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + data.size()), data);
    // The rest of that half and the next were silent; the stop came as the cursor entered it.
    for (size_t i = data.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_GE(out.size(), 65536u);
    EXPECT_LE(out.size(), 65536u + 32768u + 400u);
    EXPECT_EQ(s->GetBuffer(), nullptr);
    // An 8-bit stream's silence is 0x80: the rest of its half and the next half sound as nothing.
    auto s8 =
        Load(content::BuildWave(1, 8000, 8, std::string(50000, '\xC0')), SF_STREAMED, "8.wav");
    s8->Play(0);
    const std::vector<int16_t> out8 = PlayOut(*s8, 400);
    ASSERT_TRUE(s8->IsDone());
    ASSERT_GE(out8.size(), 65536u);
    EXPECT_LE(out8.size(), 65536u + 400u);
    for (size_t i = 0; i < out8.size(); ++i)
        ASSERT_EQ(out8[i], i < 50000 ? 0x40 * 256 : 0) << i;
}

TEST_F(SoundTest, AChainedStreamContinuesInTheSameRingWithoutAGap) {
    const std::vector<int16_t> first = Ramp(40000, 1);
    const std::vector<int16_t> second = Ramp(30000, 40001);
    auto a = Load(Wave16(1, 8000, first), SF_STREAMED, "a.wav");
    auto b = Load(Wave16(1, 8000, second), SF_STREAMED, "b.wav");
    a->SetNext(b.get());
    a->Play(0);
    std::vector<int16_t> out = PlayOut(*a, 400);
    ASSERT_TRUE(a->IsDone());
    EXPECT_EQ(a->GetBuffer(), nullptr);
    ASSERT_NE(b->GetBuffer(), nullptr);
    b->Play(0); // as the worker starts the next head: the ring plays on
    std::vector<int16_t> rest = PlayOut(*b, 400);
    out.insert(out.end(), rest.begin(), rest.end());
    const std::vector<int16_t> expected = Ramp(70000, 1);
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
    EXPECT_EQ(SoundBufferPoolCount(), 1);
}

TEST_F(SoundTest, AChainedStreamOfAnotherFormatStartsOnItsOwnRing) {
    auto a = Load(Wave16(1, 8000, Ramp(40000)), SF_STREAMED, "a.wav");
    auto b = Load(Wave16(2, 8000, Ramp(30000)), SF_STREAMED, "b.wav");
    a->SetNext(b.get());
    a->Play(0);
    const std::vector<int16_t> out = PlayOut(*a, 400);
    ASSERT_TRUE(a->IsDone());
    // No hand-over: the first plays out its silence; the second has no ring yet.
    EXPECT_EQ(b->GetBuffer(), nullptr);
    for (size_t i = 40000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    b->Play(0);
    ASSERT_NE(b->GetBuffer(), nullptr);
    EXPECT_EQ(b->GetBuffer()->Format().channels, 2);
    EXPECT_EQ(SoundBufferPoolCount(), 2);
}

TEST_F(SoundTest, ALoopingStreamFillsEveryHalfAndAnEmptyOneEndsInSilence) {
    // Shorter than a half: the ramp repeats without a stale byte between the rounds.
    auto s = Load(Wave16(1, 8000, Ramp(1000)), SF_STREAMED | SF_LOOP, "short.wav");
    s->Play(0);
    std::vector<int16_t> out;
    for (int i = 0; i < 250; ++i) {
        const std::vector<int16_t> p = m_device->Render(400);
        out.insert(out.end(), p.begin(), p.end());
        s->Update(50);
    }
    EXPECT_FALSE(s->IsDone());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], int16_t(i % 1000 + 1)) << i;
    s->Stop();
    // Nothing to loop over: silence, then the stream stops instead of rewinding for ever.
    auto empty = Load(content::BuildWave(1, 8000, 16, ""), SF_STREAMED | SF_LOOP, "empty.wav");
    empty->Play(0);
    const std::vector<int16_t> silent = PlayOut(*empty, 400);
    EXPECT_TRUE(empty->IsDone());
    for (size_t i = 0; i < silent.size(); ++i)
        ASSERT_EQ(silent[i], 0) << i;
}

TEST_F(SoundTest, ASoundOfAFormatNoBufferTakesDoesNotLoad) {
    // Three channels: a stream of it could never get a ring, so it would never play nor end.
    const std::string threeChannels = content::BuildWave(3, 8000, 16, std::string(600, '\x01'));
    for (const uint32_t flags : {0u, uint32_t(SF_STREAMED), uint32_t(SF_MUSIC_STREAM)}) {
        CRV_Sound s;
        EXPECT_FALSE(
            s.LoadByName(WriteFile(m_folder.Path(), "3.wav", threeChannels).c_str(), flags))
            << flags;
        EXPECT_EQ(s.GetBuffer(), nullptr) << flags;
        // A stream without a ring does not play: it is done at once, so no channel keeps it.
        if (flags & SF_STREAMED) {
            s.Play(0);
            EXPECT_TRUE(s.IsDone()) << flags;
        }
    }
    EXPECT_EQ(SoundBufferPoolCount(), 0);
}

TEST_F(SoundTest, PlayOnAPlayingStreamDoesNotRestartIt) {
    auto s = Load(Wave16(1, 8000, Ramp(50000)), SF_STREAMED | SF_LOOP);
    s->Play(0);
    m_device->Render(1000);
    s->Update(100);
    const uint32_t at = s->GetBuffer()->Position();
    s->SetVolume(-500);
    s->Play(0);
    EXPECT_EQ(s->GetBuffer()->Position(), at);
    EXPECT_EQ(s->GetBuffer()->Volume(), -500);
    EXPECT_NEAR(m_device->Render(1)[0], 1001 * 0.5623, 2.0); // the data runs on, at the new volume
}

TEST_F(SoundTest, PoolRingsAreReusedByFormatAndKeptByPausedStreams) {
    auto a = Load(Wave16(1, 8000, Ramp(1000)), SF_STREAMED, "a.wav");
    auto b = Load(Wave16(1, 8000, Ramp(1000)), SF_STREAMED, "b.wav");
    auto c = Load(Wave16(2, 8000, Ramp(1000)), SF_STREAMED, "c.wav");
    a->Play(0);
    a->Stop();
    b->Play(0);
    EXPECT_EQ(SoundBufferPoolCount(), 1);
    c->Play(0);
    EXPECT_EQ(SoundBufferPoolCount(), 2);
    b->Pause();
    a->Play(0); // b's ring is stopped but still b's
    EXPECT_EQ(SoundBufferPoolCount(), 3);
    EXPECT_NE(a->GetBuffer(), b->GetBuffer());
    b->Resume();
    EXPECT_TRUE(b->GetBuffer()->IsPlaying());
}

} // namespace
