// "SoundState.dat" in its text and binary forms, loose and inside a pack, and what a record plays.
#include <gtest/gtest.h>

#include "Kernel/sound/RV_MusicServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "tests/Kernel/sound/SoundTestSupport.h"

namespace {

using namespace soundtest;

// Objects, events, sounds (NT_SOUND) and music (NT_MUSIC) groups.
struct Names {
    content::Content c;
    ResourceID ball, death, knock, boom, song, table, after;
    Names() {
        const int objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
        const int events = c.AddGroup("Events", 0, "\\Events\\");
        const int sounds = c.AddGroup("Sounds", NT_SOUND, "\\Sounds\\");
        const int music = c.AddGroup("Music", NT_MUSIC, "\\Music\\");
        const int data = c.AddGroup("Data", 0, "\\Data\\");
        ball = c.AddEntry(objects, "Синий.god");
        death = c.AddEntry(events, "sСмерть");
        knock = c.AddEntry(sounds, "Стук мяча.wav", Wave16(1, 8000, std::vector<int16_t>(800, 50)));
        boom = c.AddEntry(sounds, "boom.wav", Wave16(1, 8000, std::vector<int16_t>(800, 50)));
        song = c.AddEntry(music, "song.sgt");
        table = c.AddEntry(data, "SoundState.dat");
        // This entry follows the table in the same group and holds a valid table line. If a load
        // ran past the end of "SoundState.dat", it would show up as an extra record.
        after = c.AddEntry(data, "After.dat", "Синий.god sСмерть boom.wav 0 100 None 0 0\r\n");
    }
};

// A line holds object, event, first sound, its number, volume, second sound, its number and a last
// value. The two numbers share one field of the record: the first in the low 16 bits, the second
// in the high 16. Names that are not found, "None" among them, become -1.
TEST(SoundStateTable, TextLinesBecomeRecords) {
    Names n;
    auto fx = content::testing::MakeLooseFixture(n.c);
    CRV_SoundStateTable t(nullptr, &fx->names, nullptr, nullptr);
    const int32_t none = -1;
    struct Case {
        std::string line;
        SoundStateRecord record;
    };
    // Numbers wider than 16 bits lose their upper part before packing: 0xFFFFF keeps 0xFFFF and
    // 0x12345 keeps 0x2345, which gives 0x2345FFFF. In the last row the unclosed quote runs to the
    // end of the line, and the fields that are absent read as 0, or as -1 for the second sound.
    const Case cases[] = {
        {"Синий.god sСмерть boom.wav 0 100 None 0 0",
         {int32_t(n.ball), int32_t(n.death), int32_t(n.boom), none, 0, 100, 0}},
        {"Синий.god sСмерть \"Стук мяча.wav\" 0x10 50 boom.wav 16 0x20",
         {int32_t(n.ball), int32_t(n.death), int32_t(n.knock), int32_t(n.boom), 0x00100010, 50,
          32}},
        {"Синий.god sСмерть (нет) 1 100 NONE 0x3 7",
         {int32_t(n.ball), int32_t(n.death), none, none, 0x00030001, 100, 7}},
        {"Синий.god sСмерть missing.wav 0xFFFFF 9 \"boom.wav\" 0x12345 1",
         {int32_t(n.ball), int32_t(n.death), none, int32_t(n.boom), 0x2345FFFF, 9, 1}},
        // Only a lower-case "0x" starts a hexadecimal number (as the shared tokenizer reads it).
        {"Синий.god sСмерть boom.wav 0X10 100 None 0 0",
         {int32_t(n.ball), int32_t(n.death), int32_t(n.boom), none, 0, 100, 0}},
        {"Синий.god sСмерть \"boom.wav",
         {int32_t(n.ball), int32_t(n.death), int32_t(n.boom), none, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // One table serves all rows, so the count of 1 also shows that a load replaces the earlier
        // records and does not add to them.
        ASSERT_TRUE(t.LoadFromBytes("TXT\r\n" + c.line + "\r\n"));
        ASSERT_EQ(t.GetRecordCount(), 1) << c.line;
        EXPECT_EQ(t.GetRecord(0), c.record) << c.line;
    }
    // The content builder's text form reads back as written (a name with a blank is quoted).
    content::SoundStateLine written{"Синий.god", "sСмерть", "Стук мяча.wav", 0x12, 80, "boom.wav",
                                    3,           40};
    ASSERT_TRUE(t.LoadFromBytes(content::BuildSoundStateText({written, written})));
    ASSERT_EQ(t.GetRecordCount(), 2);
    EXPECT_EQ(t.GetRecord(1), (SoundStateRecord{int32_t(n.ball), int32_t(n.death), int32_t(n.knock),
                                                int32_t(n.boom), 0x00030012, 80, 40}));
    // An empty line ends the table; an unknown header is refused.
    ASSERT_TRUE(t.LoadFromBytes("TXT\r\n" + cases[0].line + "\r\n\r\n" + cases[1].line + "\r\n"));
    EXPECT_EQ(t.GetRecordCount(), 1);
    EXPECT_FALSE(t.LoadFromBytes("XYZ\r\n" + cases[0].line));
    // A refused header also empties the table; the record from the load before it must not
    // survive.
    EXPECT_EQ(t.GetRecordCount(), 0);
}

TEST(SoundStateTable, BothFormsInsideAPackStopAtTheResourcesEnd) {
    Names n;
    const std::vector<SoundStateRecord> records = {
        {1, 2, 3, -1, 0x10, 100, 0}, {4, 5, 6, 7, 0x20001, 50, 60}, {8, 9, -1, -1, 0, 0, 0}};
    struct Case {
        std::string bytes;
        size_t expected;
    };
    // In the second row, 27 stray bytes after the three records must not turn into a fourth one.
    const Case cases[] = {
        {content::BuildSoundStateBinary(records), 3},
        {content::BuildSoundStateBinary(records) + std::string(27, '\x01'), 3},
        // The last line has no empty line after it: the next resource's bytes are not read.
        {"TXT\r\nСиний.god sСмерть boom.wav 0 100 None 0 0\r\n", 1},
    };
    for (const Case& c : cases) {
        // The table is the first entry of its group, hence index 0. Its bytes have to be set
        // before PackHub is built from the content, so each row gets a hub of its own.
        n.c.GetGroup(GroupOfID(n.table)).entries[0].bytes = c.bytes;
        PackHub hub(n.c);
        CRV_SoundStateTable t(hub.hub.get(), &hub.fixture->names, nullptr, nullptr);
        ASSERT_TRUE(t.Load(n.table));
        ASSERT_EQ(size_t(t.GetRecordCount()), c.expected);
        if (c.expected == 3) {
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(t.GetRecord(int(i)), records[i]);
        }
    }
    CRV_SoundStateTable noHub(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(noHub.Load(n.table));
}

TEST(SoundStateTable, PlaysSoundsScaledAndMusicNot) {
    Names n;
    // The factory ignores the requested format and always returns a mono 8000 Hz device, the same
    // format as the generated sounds. The previous factory is kept so that it can be put back at
    // the end.
    auto previous = plat::SetAudioDeviceFactory([](const plat::AudioFormat&) {
        return std::make_shared<plat::ManualAudioDevice>(plat::AudioFormat{1, 8000, 16});
    });
    {
        PackHub hub(n.c);
        RV_SoundTiming timing;
        // The server runs without its own thread, so the channel checks below do not race with it.
        timing.runThread = false;
        CRV_SoundServer server(nullptr, hub.hub->GetSoundCache(), timing);
        server.SetEffectsEnabled(true);
        CRV_MusicServer music(nullptr, &hub.fixture->names, nullptr);
        CRV_SoundStateTable t(hub.hub.get(), &hub.fixture->names, &server, &music);
        // The first record that matches object and event wins. The next one has the same pair, so
        // its sound must not be heard, and the checks on the sound's ID and on a single busy
        // channel would catch it.
        t.Add({int32_t(n.ball), int32_t(n.death), int32_t(n.boom), -1, 0, 100, 0});
        t.Add({int32_t(n.ball), int32_t(n.death), int32_t(n.knock), -1, 0, 100, 0}); // never
        // The sound's ID stands in the event field here. The field is only compared, so any ID
        // gives a separate key without another entry in the content.
        t.Add({int32_t(n.ball), int32_t(n.knock), int32_t(n.song), -1, 1, 100, 0});
        // A group index past the table is neither sound nor music.
        t.Add({int32_t(n.ball), int32_t(n.boom), int32_t(MakeResourceID(999, 0)), -1, 0, 100, 0});

        EXPECT_TRUE(t.PlayStateSounds(n.ball, n.death, nullptr, 0.5f, 0));
        const CRV_Sound* s = server.GetChannelSound(1, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetID(), n.boom);
        // The record's 100 percent times the 0.5 passed in gives half amplitude. In hundredths of
        // a decibel that is 2000 * log10(0.5), about -602.
        EXPECT_EQ(s->GetVolume(), -602);
        EXPECT_EQ(server.BusyChannelCount(), 1);

        // The result tells whether a record matched, not whether anything sounded. The music
        // record and the one with the unknown group both return true, yet the busy count stays at
        // 1.
        EXPECT_TRUE(t.PlayStateSounds(n.ball, n.knock, nullptr, 1.f, 0));
        EXPECT_TRUE(t.PlayStateSounds(n.ball, n.boom, nullptr, 1.f, 0));
        EXPECT_EQ(server.BusyChannelCount(), 1);
        EXPECT_EQ(GlobalMusicEnabled, 0);
        // Object and event are swapped here, and no record has that pair, so the call returns
        // false.
        EXPECT_FALSE(t.PlayStateSounds(n.death, n.ball, nullptr, 1.f, 0));

        t.StopStateSounds(n.ball, n.death);
        // The pointer taken before the stop is used again, so the sound object has to outlive
        // StopStateSounds.
        EXPECT_TRUE(s->IsDone());
    }
    plat::SetAudioDeviceFactory(previous);
}

} // namespace
