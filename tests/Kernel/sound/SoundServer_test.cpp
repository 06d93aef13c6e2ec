// The sound server's channels, volumes, switches and music changes, passes driven by hand; one
// stress test with the real worker thread.
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Kernel/core/RV_Log.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "tests/Kernel/sound/SoundTestSupport.h"
#include "platform/audio/none/NoAudio.h"
#include "platform/base/Files.h"

namespace {

using namespace soundtest;

// The tests drive a sound server by hand and look at its channels, buffers and log. Two clocks
// move separately: Update runs one server pass with a given number of milliseconds, while Render
// makes the device play a number of samples, so a test decides whether a fade or a sound advances.
// Server() replaces the server, and with it the sounds behind pointers taken earlier, so each case
// fetches them anew. Channel 0 carries the music and effects start from channel 1. The owner here
// reports itself visible and active, so only its going away can affect a sound.
struct FakeOwner final : CRV_SoundOwner {
    bool IsOwnerVisible() const override { return true; }
    bool IsOwnerActive() const override { return true; }
};

// Sixteen one-second effects S0..S15 in a pack, music files on disk, and a server on a manual
// device whose passes the test runs.
class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be in place before a server is made, since the server opens its device through the
        // factory. Keeping the device in m_device lets the test render it. Its format is the one
        // the effects are written in, mono at 8000 Hz with 16 bits.
        m_previous = plat::SetAudioDeviceFactory([this](const plat::AudioFormat&) {
            m_device = std::make_shared<plat::ManualAudioDevice>(plat::AudioFormat{1, 8000, 16});
            return m_device;
        });
        content::Content c;
        const int g = c.AddGroup("Sounds", NT_SOUND, "\\Sounds\\");
        // Each effect is 8000 samples at 8000 Hz, one second, all with the value 100. A constant
        // makes any foreign sample in the output easy to count.
        for (int i = 0; i < 16; ++i)
            m_ids.push_back(c.AddEntry(g, "S" + std::to_string(i) + ".wav",
                                       Wave16(1, 8000, std::vector<int16_t>(8000, 100))));
        m_hub = std::make_unique<PackHub>(c);
        for (const char* name : {"A.wav", "B.wav", "C.wav"})
            m_music[name] =
                WriteFile(m_hub->fixture->folder.Path(), name, Wave16(1, 8000, Ramp(20000)));
    }
    // The server goes before the hub, because it uses the hub's sound cache. The factory captures
    // this fixture, so the previous one is put back before the fixture is destroyed.
    void TearDown() override {
        m_server.reset();
        m_hub.reset();
        plat::SetAudioDeviceFactory(m_previous);
    }
    // Resetting first matters: a plain assignment would build the new server while the old one
    // still exists. Without the worker thread the sleep does nothing, so waits cost no time. With
    // it the sleep function is left empty.
    CRV_SoundServer& Server(bool thread = false) {
        m_server.reset(); // one server (and device) at a time
        RV_SoundTiming timing;
        timing.runThread = thread;
        timing.sleep = thread ? std::function<void(uint32_t)>() : [](uint32_t) {};
        m_server = std::make_unique<CRV_SoundServer>(nullptr, m_hub->hub->GetSoundCache(), timing);
        return *m_server;
    }
    // The ID of the sound at the front of a channel's queue, or RV_NONE_ID if the channel is
    // empty, so a test can compare without checking for null.
    ResourceID HeadID(int channel) {
        const CRV_Sound* s = m_server->GetChannelSound(channel, 0);
        return s ? s->GetID() : RV_NONE_ID;
    }

    plat::AudioDeviceFactory m_previous;
    std::shared_ptr<plat::ManualAudioDevice> m_device;
    // Declared before m_server, so even without TearDown the server would be destroyed first.
    std::unique_ptr<PackHub> m_hub;
    // The position in this list is the number in the sound's name: m_ids[3] is S3.wav.
    std::vector<ResourceID> m_ids;
    // Maps the short file name to the full path that the calls by name need.
    std::map<std::string, std::string> m_music;
    std::unique_ptr<CRV_SoundServer> m_server;
};

TEST(SoundServerScales, VolumeAndGain) {
    const std::pair<int, int> volume[] = {
        {0, -10000}, {-5, -10000}, {1, -4950}, {50, -2500}, {100, 0}};
    for (const auto& [in, out] : volume)
        EXPECT_EQ(CRV_SoundServer::VolumeFromPercent(in), out) << in;
    // Gain is logarithmic, 2000 * log10(percent / 100): 50 gives -602, 200 gives +602 and 1 gives
    // -4000. Zero has no logarithm and is set to -10000.
    const std::pair<int, int> gain[] = {{0, -10000}, {50, -602}, {100, 0}, {200, 602}, {1, -4000}};
    for (const auto& [in, out] : gain)
        EXPECT_EQ(CRV_SoundServer::GainFromPercent(in), out) << in;
}

TEST_F(SoundServerTest, ChannelChoice) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint32_t>> before; // sound index, flags
        bool musicOnChannel0;
        int play;
        int expectedChannel; // -1: dropped
    };
    // Sounds 1 to 15 fill channels 1 to 15 in order. The one on channel 1 is protected, so a
    // search for a channel to take over has to pass it.
    std::vector<std::pair<int, uint32_t>> fifteen;
    for (int i = 1; i < 16; ++i)
        fifteen.push_back({i, i == 1 ? SF_PROTECTED : 0u});
    // In the first case S3 lands on channels 1, 2, 4 and 5 with S5 on 3, so the fifth play goes
    // back to channel 1. In the last case channel 0 has music and channel 1 is protected, which
    // leaves 2 as the first to give way.
    const Case cases[] = {
        {"a fifth play of one ID takes its lowest channel",
         {{3, 0}, {3, 0}, {5, 0}, {3, 0}, {3, 0}},
         false,
         3,
         1},
        {"a free channel", {{3, 0}, {5, 0}}, false, 3, 3},
        {"only channel 0 free: dropped", fifteen, false, 0, -1},
        {"all busy: the first unprotected head of another ID", fifteen, true, 0, 2},
    };
    for (const Case& c : cases) {
        CRV_SoundServer& server = Server();
        server.SetEffectsEnabled(true);
        if (c.musicOnChannel0)
            server.ReplaceByName(0, m_music["A.wav"].c_str(), 0);
        for (const auto& [index, flags] : c.before)
            server.PlayByID(m_ids[size_t(index)], flags, nullptr, 100);
        const int busy = server.BusyChannelCount();
        server.PlayByID(m_ids[size_t(c.play)], 0, nullptr, 100);
        if (c.expectedChannel < 0) {
            // An unchanged count rules out that the sound slipped onto the free channel 0, which
            // the loop below does not look at.
            EXPECT_EQ(server.BusyChannelCount(), busy) << c.what;
            for (int ch = 1; ch < 16; ++ch)
                EXPECT_NE(HeadID(ch), m_ids[size_t(c.play)]) << c.what;
        } else {
            EXPECT_EQ(HeadID(c.expectedChannel), m_ids[size_t(c.play)]) << c.what;
            // One item means the old head was replaced and the new sound did not queue up behind
            // it.
            EXPECT_EQ(server.GetChannelCount(c.expectedChannel), 1) << c.what;
            const CRV_Sound* s = server.GetChannelSound(c.expectedChannel, 0);
            ASSERT_NE(s, nullptr) << c.what;
            EXPECT_TRUE(s->GetBuffer()->IsPlaying()) << c.what;
        }
    }
}

TEST_F(SoundServerTest, GainAndVolumesReachTheBuffers) {
    CRV_SoundServer& server = Server();
    server.SetEffectsEnabled(true);
    server.SetEffectsVolume(50);
    server.PlayByID(m_ids[2], 0, nullptr, 50);
    const CRV_Sound* s = server.GetChannelSound(1, 0);
    ASSERT_NE(s, nullptr);
    // The effects volume and the sound's own gain are added: 50 percent of each gives -2500 and
    // -602, together -3102.
    EXPECT_EQ(s->GetBuffer()->Volume(), -2500 - 602);
    server.SetEffectsVolume(100);
    // The sound is already playing; a change of volume has to reach its buffer and not only later
    // plays.
    EXPECT_EQ(s->GetBuffer()->Volume(), -602);
    server.SetEffectsVolume(0);
    // The sum would be -10602, but the result stops at the lower bound of -10000.
    EXPECT_EQ(s->GetBuffer()->Volume(), -10000);
}

TEST_F(SoundServerTest, SwitchesOffAndNoDevice) {
    CRV_SoundServer& server = Server();
    // The call returns the state that results, not whether it succeeded: true here, false when
    // switching off.
    EXPECT_TRUE(server.SetEffectsEnabled(true));
    server.PlayByID(m_ids[1], 0, nullptr, 100);
    server.QueueByName(0, m_music["A.wav"].c_str(), 0);
    CRV_Sound* effect = server.GetChannelSound(1, 0);
    EXPECT_FALSE(server.SetEffectsEnabled(false));
    // Switching effects off marks the sound as done, but it stays in its channel until it is
    // retired, so the pointer can still be read.
    EXPECT_TRUE(effect->IsDone());
    server.PlayByID(m_ids[2], 0, nullptr, 100);
    // Channel 2 is where the next effect would have gone; with effects off the play is ignored.
    EXPECT_EQ(HeadID(2), RV_NONE_ID);
    EXPECT_FALSE(server.SetMusicEnabled(false));
    // Music is treated differently from effects: its channel is emptied at once.
    EXPECT_EQ(server.GetChannelCount(0), 0);
    server.QueueByName(0, m_music["B.wav"].c_str(), 0);
    EXPECT_EQ(server.GetChannelCount(0), 0);
    EXPECT_FALSE(server.IsThreadRunning());
    m_server.reset();

    plat::SetAudioDeviceFactory(plat::OpenNoAudioDevice);
    CRV_SoundServer& silent = Server();
    EXPECT_FALSE(silent.HasDevice());
    // Without a device the switches stay off whatever is asked, and the plays that follow change
    // nothing.
    EXPECT_FALSE(silent.SetEffectsEnabled(true));
    EXPECT_FALSE(silent.SetMusicEnabled(true));
    silent.PlayByID(m_ids[1], 0, nullptr, 100);
    silent.QueueByName(0, m_music["A.wav"].c_str(), 0);
    EXPECT_EQ(silent.BusyChannelCount(), 0);
}

TEST_F(SoundServerTest, MusicChangeFadesTheOldOneThenStartsTheNew) {
    CRV_SoundServer& server = Server();
    server.ReplaceByName(0, m_music["A.wav"].c_str(), 0);
    server.QueueByName(0, m_music["B.wav"].c_str(), 0);
    CRV_Sound* a = server.GetChannelSound(0, 0);
    // A is playing and B waits behind it.
    EXPECT_EQ(server.GetChannelCount(0), 2);
    // The change: trim (B is dropped), fade 0.5 s, queue C.
    server.TrimQueue(0);
    server.FadeOutChannel(0, 0.5f);
    server.QueueByName(0, m_music["C.wav"].c_str(), 0);
    // Index 1 directly behind A shows that B was dropped; otherwise C would stand at index 2.
    CRV_Sound* c = server.GetChannelSound(0, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c->GetFileName(), m_music["C.wav"]);
    // Five passes of 100 ms use up the half second of the fade, but the music is not ended yet.
    // That takes the pass after it.
    for (int pass = 0; pass < 5; ++pass)
        server.Update(100);
    EXPECT_FALSE(a->IsDone());
    server.Update(100);
    EXPECT_TRUE(a->IsDone());
    // An effect played before the worker's next pass does not lose the new music.
    server.SetEffectsEnabled(true);
    server.PlayByID(m_ids[1], 0, nullptr, 100);
    // A was done but still at the front. Playing an effect clears it away, and this must not take
    // C along.
    EXPECT_EQ(server.GetChannelSound(0, 0), c);
    EXPECT_FALSE(c->IsDone());
    server.Update(100);
    EXPECT_EQ(server.GetChannelSound(0, 0), c);
    EXPECT_EQ(server.GetChannelCount(0), 1);
    // C starts only in the pass after A has gone, so a single Update is enough to hear the new
    // music.
    EXPECT_TRUE(c->GetBuffer()->IsPlaying());
}

TEST_F(SoundServerTest, StopIDAtOnceOrFaded) {
    CRV_SoundServer& server = Server();
    server.SetEffectsEnabled(true);
    // Looped, so the sounds cannot run out by themselves and only StopID ends them.
    server.PlayByID(m_ids[4], SF_LOOP, nullptr, 100);
    server.PlayByID(m_ids[5], SF_LOOP, nullptr, 100);
    CRV_Sound* four = server.GetChannelSound(1, 0);
    CRV_Sound* five = server.GetChannelSound(2, 0);
    server.StopID(m_ids[4], 0);
    EXPECT_TRUE(four->IsDone());
    // The fade takes 500 ms: two passes of 250 reach its end, the short pass after them marks the
    // sound as done, and one more frees the channel.
    server.StopID(m_ids[5], 0.5f);
    server.Update(250);
    EXPECT_FALSE(five->IsDone());
    server.Update(250);
    server.Update(10);
    EXPECT_TRUE(five->IsDone());
    server.Update(10);
    EXPECT_EQ(server.BusyChannelCount(), 0);
}

TEST_F(SoundServerTest, AQueueGrowsPast128Items) {
    CRV_SoundServer& server = Server();
    for (int i = 0; i < 200; ++i)
        server.QueueByName(3, m_music["A.wav"].c_str(), 0);
    EXPECT_EQ(server.GetChannelCount(3), 200);
    // Reads the last of the 200 items, so the queue must really hold them and not just count them.
    EXPECT_NE(server.GetChannelSound(3, 199), nullptr);
}

TEST_F(SoundServerTest, ResumeRestartsOnlyTheHeadsThatWerePlaying) {
    CRV_SoundServer& server = Server();
    server.SetEffectsEnabled(true);
    server.PlayByID(m_ids[4], SF_LOOP, nullptr, 100);
    server.PlayByID(m_ids[5], SF_LOOP, nullptr, 100);
    CRV_Sound* four = server.GetChannelSound(1, 0);
    CRV_Sound* five = server.GetChannelSound(2, 0);
    server.PauseAll();
    // The second call finds the buffers already stopped. It must not take that as "was not
    // playing", or ResumeAll would leave everything silent.
    server.PauseAll(); // every frame while paused
    EXPECT_FALSE(five->GetBuffer()->IsPlaying());
    // Stopped during the pause (as level loading stops the effects): it stays silent.
    server.StopID(m_ids[4], 0);
    server.ResumeAll();
    server.ResumeAll();
    // Both sounds looked the same while paused. Only the one that was playing and has not been
    // stopped since is started again.
    EXPECT_FALSE(four->GetBuffer()->IsPlaying());
    EXPECT_TRUE(five->GetBuffer()->IsPlaying());
    EXPECT_FALSE(five->IsPaused());
    server.Update(10);
    // The stopped sound still held channel 1 after the resume; the next pass removes it.
    EXPECT_EQ(server.GetChannelCount(1), 0);
}

TEST_F(SoundServerTest, AHeadThatEndsWhileThePauseLastsIsRetiredNotReplayed) {
    // The pause menu's clicks play during the pause; a click may also end just before it.
    for (const bool playedBeforeThePause : {false, true}) {
        SCOPED_TRACE(playedBeforeThePause ? "ended before the pause" : "played during the pause");
        CRV_SoundServer& server = Server();
        server.SetEffectsEnabled(true);
        // The loop goes along as a control: it cannot end by itself, so it has to be playing after
        // the resume in both cases.
        server.PlayByID(m_ids[7], SF_LOOP, nullptr, 100);
        CRV_Sound* loop = server.GetChannelSound(1, 0);
        if (!playedBeforeThePause)
            server.PauseAll();
        server.PlayByID(m_ids[6], 0, nullptr, 100);
        CRV_Sound* click = server.GetChannelSound(2, 0);
        ASSERT_NE(click, nullptr);
        // 9000 samples are more than the click's 8000, so it ends by itself without having been
        // stopped.
        m_device->Render(9000); // the one-second click plays out
        ASSERT_FALSE(click->GetBuffer()->IsPlaying());
        if (playedBeforeThePause)
            server.PauseAll();
        server.ResumeAll();
        EXPECT_FALSE(click->GetBuffer()->IsPlaying());
        // No Update has run since the click ended, so it was ResumeAll that retired it.
        EXPECT_EQ(server.GetChannelCount(2), 0);
        EXPECT_TRUE(loop->GetBuffer()->IsPlaying());
    }
}

TEST_F(SoundServerTest, AStreamedRequestNeverSharesAStaticSoundsSamples) {
    CRV_SoundServer& server = Server();
    server.SetEffectsEnabled(true);
    server.PlayByID(m_ids[3], 0, nullptr, 100);
    const CRV_Sound* effect = server.GetChannelSound(1, 0);
    // The same ID as music while the effect plays: a stream of its own, refilled by the passes.
    server.QueueByID(0, m_ids[3], 0);
    const CRV_Sound* stream = server.GetChannelSound(0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(stream, effect);
    EXPECT_TRUE(stream->IsStreamed());
    // Each round plays 4000 samples, half a second at 8000 Hz, and tells the server the same 500
    // ms. Six rounds make three seconds, well past the end of the one-second sound, so the stream
    // is refilled several times.
    for (int pass = 0; pass < 6; ++pass) {
        m_device->Render(4000);
        server.Update(500);
    }
    server.StopAll();
    server.PlayByID(m_ids[3], 0, nullptr, 100);
    // The same object serves the effect again, so samples overwritten by the stream would be heard
    // now.
    ASSERT_EQ(server.GetChannelSound(1, 0), effect);
    const std::vector<int16_t> out = m_device->Render(8000);
    // The effect holds nothing but the value 100, so one changed sample is enough to lower the
    // count.
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t(100)), 8000);
}

TEST_F(SoundServerTest, TheDeviceIsAskedFor44100HzAndAnotherRateIsLogged) {
    const std::string logPath = m_hub->fixture->folder.Path() + "/Device.log";
    auto log = std::make_unique<CRV_Log>(logPath, std::nullopt);
    log->Open();
    const char* const kLine = "Error setting primary sound buffer format: 2 channels, 44100 Hz, 16bits\n";
    struct Case {
        plat::AudioFormat given;
        bool logged;
    };
    // The server asks for 44100 Hz in both cases. Getting 48000 is accepted, and the device is
    // used, but the difference is logged.
    const Case cases[] = {{{2, 44100, 16}, false}, {{2, 48000, 16}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.samplesPerSec);
        std::optional<plat::AudioFormat> asked;
        // The lambda refers to locals of this round, so a server may be made through it only
        // within the round. The next round installs its own, and TearDown puts the first one back.
        plat::SetAudioDeviceFactory([&](const plat::AudioFormat& primary) {
            asked = primary;
            return std::make_shared<plat::ManualAudioDevice>(c.given);
        });
        // The file keeps growing over the cases; remembering its length lets the check read only
        // what this case added.
        const size_t before = plat::ReadWholeFile(logPath).value_or("").size();
        EXPECT_TRUE(Server().HasDevice());
        ASSERT_TRUE(asked);
        EXPECT_EQ(*asked, (plat::AudioFormat{2, 44100, 16}));
        const std::string added = plat::ReadWholeFile(logPath).value_or("").substr(before);
        EXPECT_EQ(added.find(kLine) != std::string::npos, c.logged) << added;
        EXPECT_NE(added.find("DirectSound initialized ok.\n"), std::string::npos);
    }
}

// A music file that cannot be played leaves the channel free and the next music change works; a
// missing one is also said in the log, once, by name.
TEST_F(SoundServerTest, AMusicFileThatCannotPlayLeavesTheChannelFree) {
    const std::string folder = m_hub->fixture->folder.Path();
    const std::string bad = WriteFile(folder, "Bad.wav",
                                      content::BuildWave(3, 8000, 16, std::string(600, '\x01')));
    // Only the path is made, no file.
    const std::string missing = folder + "/Missing.wav";
    const std::string logPath = folder + "/Exception.log";
    auto log = std::make_unique<CRV_Log>(logPath, std::nullopt);
    log->Open();
    struct Case {
        const char* name;
        const std::string& path;
        bool replace;
        bool logged;
    } cases[] = {
        {"a broken file, queued", bad, false, false},
        {"a missing file, queued", missing, false, true},
        {"a missing file, replacing", missing, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRV_SoundServer& server = Server();
        // Taken after the server is made, so lines written while it starts do not count as part of
        // this case.
        const size_t before = plat::ReadWholeFile(logPath).value_or("").size();
        if (c.replace)
            server.ReplaceByName(0, c.path.c_str(), 0);
        else
            server.QueueByName(0, c.path.c_str(), 0);
        EXPECT_EQ(server.GetChannelCount(0), 0);
        const std::string added = plat::ReadWholeFile(logPath).value_or("").substr(before);
        const std::string line = "WARNING: sound file not found: " + c.path + "\n";
        // The whole added text is compared, so a second warning would fail as well, and the broken
        // file must add no line of its own.
        EXPECT_EQ(added, c.logged ? line : "");
        // The next music change still starts its music.
        server.TrimQueue(0);
        server.FadeOutChannel(0, 0.5f);
        server.QueueByName(0, m_music["A.wav"].c_str(), 0);
        ASSERT_EQ(server.GetChannelCount(0), 1);
        // No pass has run, so the music began as soon as it was queued: the failed file left
        // nothing in front of it.
        EXPECT_TRUE(server.GetChannelSound(0, 0)->GetBuffer()->IsPlaying());
    }
}

TEST_F(SoundServerTest, AnErrorOnTheWorkerIsLoggedAndHandedToTheMainThread) {
    const std::string logPath = m_hub->fixture->folder.Path() + "/Exception.log";
    auto log = std::make_unique<CRV_Log>(logPath, std::nullopt);
    log->Open();
    // Read on the worker and set by the test, so it has to be atomic.
    std::atomic<bool> fail{false};
    RV_SoundTiming timing;
    // The server calls this on its worker thread, which makes it the place to raise an error there
    // without touching the server's own code.
    timing.sleep = [&fail](uint32_t) {
        if (fail.load())
            throw std::runtime_error("sleep failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    m_server = std::make_unique<CRV_SoundServer>(nullptr, m_hub->hub->GetSoundCache(), timing);
    // Set only after the server has been built, so the error falls into the running loop.
    fail = true;
    bool thrown = false;
    // Waits at most 500 times 10 ms, about five seconds, and stops as soon as the error arrives.
    for (int i = 0; i < 500 && !thrown; ++i) {
        try {
            m_server->RethrowWorkerError();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "sleep failed";
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_NO_THROW(m_server->RethrowWorkerError()); // handed on once
    // Ends the worker before the log is closed and read. The sleep function also refers to the
    // local flag, so the worker must not outlive this test's body.
    m_server.reset();
    log.reset();
    const std::optional<std::string> text = plat::ReadWholeFile(logPath);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("ERROR: sound worker: sleep failed\n"), std::string::npos);
}

TEST_F(SoundServerTest, AGoingOwnerIsDetachedFromItsSounds) {
    CRV_SoundServer& server = Server();
    server.SetEffectsEnabled(true);
    auto owner = std::make_unique<FakeOwner>();
    // The loop flag keeps the sound from ending by itself, so if it is done later, that is because
    // of its owner.
    server.PlayByID(m_ids[1], SF_END_WITH_OWNER | SF_LOOP, owner.get(), 100);
    CRV_Sound* s = server.GetChannelSound(1, 0);
    // Has to be called while the owner still exists. It clears the pointer in the sound, so the
    // pass below has no freed object to look at.
    SoundOwnerGone(owner.get());
    owner.reset();
    EXPECT_EQ(s->GetOwner(), nullptr);
    server.Update(10);
    // A sound that ends with its owner is ended by the next pass once the owner is missing, even
    // though it loops.
    EXPECT_TRUE(s->IsDone());
}

TEST_F(SoundServerTest, MainThreadPlaysWhileTheWorkerRuns) {
    CRV_SoundServer& server = Server(true);
    server.SetEffectsEnabled(true);
    std::atomic<bool> stop{false};
    // Plays the part of the audio device: a third thread that reads the buffers while the main
    // thread and the worker change them.
    std::thread mixer([&] {
        while (!stop)
            m_device->Render(256);
    });
    // Owners come and go as game objects do: each says it is gone before it is freed, so the
    // worker never reads a freed one (AddressSanitizer runs this test too).
    std::deque<std::unique_ptr<FakeOwner>> owners;
    for (int i = 0; i < 300; ++i) {
        owners.push_back(std::make_unique<FakeOwner>());
        // The index runs through the sixteen effects, and every third play ends with its owner.
        // This mixes new sounds with repeats and takeovers of busy channels.
        server.PlayByID(m_ids[size_t(i % 16)], i % 3 == 0 ? uint32_t(SF_END_WITH_OWNER) : 0u,
                        owners.back().get(), 50 + i % 50);
        // Keeps the last eight owners alive, so sounds lose their owners while some of them may
        // still be playing.
        if (owners.size() > 8) {
            SoundOwnerGone(owners.front().get());
            owners.pop_front();
        }
        server.SetEffectsVolume(i % 101);
        server.SetMusicVolume(100 - i % 101);
        if (i % 50 == 0)
            server.ReplaceByName(0, m_music["A.wav"].c_str(), 0.2f);
        // Pauses at 0, 70, 140 and so on, each resumed five rounds later. The last pause, at 280,
        // is lifted at 285, so the loop does not end paused.
        if (i % 70 == 0)
            server.PauseAll();
        if (i % 70 == 5)
            server.ResumeAll();
        if (i % 100 == 99)
            server.StopEffects();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The owners still left are reported too before they are freed, by the same rule as in the
    // loop.
    for (const auto& owner : owners)
        SoundOwnerGone(owner.get());
    owners.clear();
    server.SetMusicEnabled(true); // restarts the worker
    server.SetMusicEnabled(false);
    server.SetEffectsEnabled(false);
    // The worker stops when both switches are off, and turning on either one brings it back.
    EXPECT_FALSE(server.IsThreadRunning());
    server.SetEffectsEnabled(true);
    EXPECT_TRUE(server.IsThreadRunning());
    EXPECT_NO_THROW(server.RethrowWorkerError());
    // The server is destroyed while the mixer is still rendering, so the teardown is tested
    // against a live device. The fixture keeps the device alive for the mixer until it is joined.
    m_server.reset();
    stop = true;
    mixer.join();
}

} // namespace
