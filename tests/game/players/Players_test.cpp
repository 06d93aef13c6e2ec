// The players file through the game frame: hand-built bytes, damaged files, saving and a save
// killed half-way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "game/players/RV_Players.h"
#include "game/players/RV_UserRecord.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Files.h"
#include "tests/game/players/PlayersFixture.h"
#include "tests/game/support/TestSupport.h"
#include "tests/support/UnreadableFiles.h"
#include "Kernel/core/RV_Log.h"
#include "platform/dialogs/MessageBox.h"

namespace {

// One player's 196 bytes written field by field at the offsets of the file's layout.
std::string Entry(std::string_view name, int32_t strategy, int32_t puzzle, int32_t arcade,
                  int32_t strategyScore, int32_t arcadeScore, float total) {
    // A 128-byte name field and a 68-byte record, all zero until written, so bytes not set below
    // are expected as zeros in a saved file too. The offsets given to put32 count from the
    // record's start, not the entry's.
    std::string e(196, '\0');
    // A name of 128 bytes or more fills the field and leaves no terminating zero, which the
    // damaged-file test uses for its unterminated name.
    std::memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 128));
    auto put32 = [&](size_t at, uint32_t v) {
        // The low byte goes first whatever the host's own order: 1200 is 0x4B0 and becomes B0 04
        // 00 00.
        for (int i = 0; i < 4; ++i)
            e[128 + at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, static_cast<uint32_t>(strategy));
    put32(4, static_cast<uint32_t>(puzzle));
    put32(8, static_cast<uint32_t>(arcade));
    e[128 + 12] = e[128 + 13] = 1; // strategy stages 1 and 2
    e[128 + 21] = 1;
    e[128 + 30] = 1;
    put32(40, static_cast<uint32_t>(strategyScore));
    put32(48, static_cast<uint32_t>(arcadeScore));
    // The float is stored by its bit pattern, not converted to an integer: 10.5 is 0x41280000.
    uint32_t bits;
    std::memcpy(&bits, &total, 4);
    put32(52, bits);
    return e;
}

// The eight bytes before the entries: the number of players, then the index of the current one,
// with -1 for none. The count is unsigned so that a test can claim far more entries than follow.
std::string Header(uint32_t count, int32_t current) {
    plat::ByteWriter w;
    w.U32(count).I32(current);
    return w.Take();
}

// Makes the folder first, as SetUp only names the data folder, and replaces whatever file was
// there.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using PlayersFile = PlayersFixture;

} // namespace

TEST_F(PlayersFile, HandBuiltFileLoadsAndSavesBackWithTheTotalTimeInEveryRecord) {
    // The two entries carry different total times, 10.5 and 99, so the save below shows that the
    // frame's one value replaces both. The second name is made of bytes above 0x7F, which have to
    // come through loading and saving unchanged.
    const std::string file = Header(2, 1) + Entry("Ann", 4, 2, 7, 1200, 300, 10.5f) +
                             Entry("\xC8\xE2\xE0\xED", 0, 0, 13, 0, 9000, 99.0f);
    WriteBytes(DataFile("UserData.dat"), file);

    m_pFrame->LoadUsers();
    ASSERT_EQ(RV_PlayerCount(*m_pFrame), 2);
    EXPECT_EQ(m_pFrame->m_nCurrentUser, 1);
    EXPECT_STREQ(m_pFrame->m_pUserNames->GetAt(0), "Ann");
    EXPECT_STREQ(RV_CurrentName(*m_pFrame), "\xC8\xE2\xE0\xED");
    const CRV_UserRecord& ann = *m_pFrame->m_pUserRecords->GetAt(0);
    EXPECT_EQ(ann.nStrategyLevel, 4);
    EXPECT_EQ(ann.nPuzzleLevel, 2);
    EXPECT_EQ(ann.nArcadeLevel, 7);
    EXPECT_EQ(ann.bStrategyStage[1], 1);
    EXPECT_EQ(ann.bStrategyStage[2], 0);
    EXPECT_EQ(ann.nStrategyScore, 1200);
    EXPECT_EQ(ann.nArcadeScore, 300);
    EXPECT_FLOAT_EQ(ann.fTotalGameTime, 10.5f);
    // The current index is 1, so this is the second entry's record.
    EXPECT_EQ(RV_CurrentRecord(*m_pFrame)->nArcadeLevel, 13);

    m_pFrame->m_fTotalGameTime = 42.25f;
    m_pFrame->SaveUsers();
    const std::string saved = ReadFile(DataFile("UserData.dat"));
    const std::string expected = Header(2, 1) + Entry("Ann", 4, 2, 7, 1200, 300, 42.25f) +
                                 Entry("\xC8\xE2\xE0\xED", 0, 0, 13, 0, 9000, 42.25f);
    // Two entries after the header: 8 + 2 * 196 = 400 bytes. Checking the size first keeps a wrong
    // length from showing up only as a long binary difference.
    ASSERT_EQ(saved.size(), 400u);
    EXPECT_EQ(saved, expected);
    // Saving leaves the file readable and writable by its owner alone, though WriteBytes asked for
    // no such permissions.
    EXPECT_EQ(std::filesystem::status(DataFile("UserData.dat")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PlayersFile, WithoutAFileThereAreNoPlayersAndTheFirstSaveWritesEightBytes) {
    m_pFrame->LoadUsers();
    EXPECT_EQ(RV_PlayerCount(*m_pFrame), 0);
    EXPECT_EQ(m_pFrame->m_nCurrentUser, -1);
    EXPECT_EQ(RV_CurrentRecord(*m_pFrame), nullptr);
    m_pFrame->SaveUsers();
    // With no players the file is just the header, count 0 and current -1.
    EXPECT_EQ(ReadFile(DataFile("UserData.dat")), Header(0, -1));
}

TEST_F(PlayersFile, DamagedFilesGiveWhatCanBeTrusted) {
    const std::string ann = Entry("Ann", 4, 2, 7, 1, 2, 3.0f);
    const std::string bob = Entry("Bob", 1, 1, 1, 0, 0, 0.0f);
    struct Case {
        const char* what;
        std::string bytes;
        int count;
        int current;
        std::string lastName;
        int lastStrategy;
    };
    std::string longName = Entry(std::string(128, 'Q'), 0, 0, 0, 0, 0, 0);
    // Strategy level 60 has to load as 0, and the puzzle level -1 must not stay negative.
    std::string badLevels = Entry("Lev", 60, -1, 59, 0, 0, 0);
    badLevels[128 + 14] = 7; // a stage flag that is neither 0 nor 1
    // An entry counts only when all its 196 bytes are there: with 195 of them Bob is dropped, and
    // a current index of 1 then points at nobody and becomes -1. A count above what the bytes hold
    // shrinks to the whole entries found. An index equal to the count, such as 2 of 2, is already
    // past the last player.
    const Case cases[] = {
        {"truncated inside the second entry", Header(2, 0) + ann + bob.substr(0, 100), 1, 0,
         "Ann", 4},
        {"truncated, the current player lost", Header(2, 1) + ann + bob.substr(0, 195), 1, -1,
         "Ann", 4},
        {"count far beyond the bytes", Header(0xFFFFFFFFu, 1) + ann + bob, 2, 1, "Bob", 1},
        {"current beyond the count", Header(2, 2) + ann + bob, 2, -1, "Bob", 1},
        {"current below -1", Header(2, -7) + ann + bob, 2, -1, "Bob", 1},
        {"count 0 with current 0", Header(0, 0), 0, -1, "", 0},
        {"unterminated name", Header(1, 0) + longName, 1, 0, std::string(127, 'Q'), 0},
        {"level indexes out of range", Header(1, 0) + badLevels, 1, 0, "Lev", 0},
        {"header cut short", std::string("\x01\x00\x00", 3), 0, -1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one frame, so the players of the case before are released ahead of the
        // next load.
        RV_ReleasePlayers(*m_pFrame);
        WriteBytes(DataFile("UserData.dat"), c.bytes);
        m_pFrame->LoadUsers();
        ASSERT_EQ(RV_PlayerCount(*m_pFrame), c.count);
        EXPECT_EQ(m_pFrame->m_nCurrentUser, c.current);
        EXPECT_EQ(m_pFrame->m_nAutScrollEnd, RV_PlayerListScrollEnd(c.count));
        // Without players there is no last entry to look at.
        if (c.count == 0)
            continue;
        const int last = c.count - 1;
        EXPECT_EQ(std::string(m_pFrame->m_pUserNames->GetAt(last)), c.lastName);
        const CRV_UserRecord& r = *m_pFrame->m_pUserRecords->GetAt(last);
        EXPECT_EQ(r.nStrategyLevel, c.lastStrategy);
        // The flag of 7 sits at record offset 14, which is index 2 here as the strategy flags
        // start at 12.
        for (int i = 0; i < kRV_StageCount; ++i)
            EXPECT_LE(r.bStrategyStage[i], 1);
        EXPECT_GE(r.nPuzzleLevel, 0);
        EXPECT_LT(r.nPuzzleLevel, kRV_LevelsPerMode);
        EXPECT_LT(r.nArcadeLevel, kRV_LevelsPerMode);
    }
}

// A players file that exists but cannot be read is no first run: it is reported once, in the log
// and on screen with its path, and a player added afterwards is not saved over it.
TEST_F(PlayersFile, AnUnreadableFileIsReportedOnceAndNeverWrittenOver) {
    plat::RecordingDialogs dialogs;
    plat::ScopedService<plat::Dialogs> useDialogs(dialogs);
    const std::string path = DataFile("UserData.dat");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const UnreadableKind& kind : UnreadableKinds()) {
        SCOPED_TRACE(kind.name);
        // Clears what the previous kind left at the path, even if that is a folder.
        std::filesystem::remove_all(path);
        ASSERT_TRUE(kind.make(path));
        const std::string before = Identity(path);
        dialogs.m_calls.clear();
        const std::string logPath = m_dir / "Exception.log";
        std::filesystem::remove(logPath);
        {
            // The log lives only in this block, so it is closed before its text is read below.
            CRV_Log log(logPath, std::nullopt);
            log.Open();
            m_pFrame = std::make_unique<CRV_GameMainFrame_Child>(nullptr);
            m_pFrame->LoadUsers();
            EXPECT_EQ(RV_PlayerCount(*m_pFrame), 0);
            EXPECT_EQ(m_pFrame->m_nCurrentUser, -1);
            // Gives the saves a player to write, so that an overwrite would change the file. The
            // second load and save repeat both steps that could report the file again.
            m_pFrame->m_nCurrentUser = RV_AddPlayer(*m_pFrame, "Dan");
            m_pFrame->SaveUsers();
            m_pFrame->LoadUsers();
            m_pFrame->SaveUsers();
        }
        EXPECT_EQ(Identity(path), before);
        ASSERT_EQ(dialogs.m_calls.size(), 1u);
        EXPECT_NE(dialogs.m_calls[0].text.find(path), std::string::npos);
        const std::string text = ReadFile(logPath);
        EXPECT_EQ(Count(text, "ERROR: The file " + path + " exists but cannot be read"), 1u)
            << text;
    }
}

TEST_F(PlayersFile, TheListIsKeptAsTheSameObjectsAndNewPlayersStartAtStageOne) {
    m_pFrame->LoadUsers();
    // Remembered to show that adding players changes the list in place, since other code may hold
    // on to the object.
    const void* names = m_pFrame->m_pUserNames.get();
    // The returned value is the new player's index, and the 300 characters are cut to the longest
    // name allowed.
    EXPECT_EQ(RV_AddPlayer(*m_pFrame, std::string(300, 'x')), 0);
    EXPECT_EQ(RV_AddPlayer(*m_pFrame, "Eve"), 1);
    EXPECT_EQ(m_pFrame->m_pUserNames.get(), names);
    EXPECT_EQ(std::strlen(m_pFrame->m_pUserNames->GetAt(0)), kRV_MaxNameLength);
    const CRV_UserRecord& r = *m_pFrame->m_pUserRecords->GetAt(1);
    const CRV_UserRecord fresh = RV_NewUserRecord();
    // Compares raw bytes, so any padding in the record has to match as well.
    EXPECT_EQ(std::memcmp(&r, &fresh, sizeof r), 0);
    const std::string bytes = RV_SerializePlayersFile({{"Eve"}, {fresh}, 0});
    // Offsets 12, 21 and 30 of the record are the first stage of each mode.
    std::string expected(68, '\0');
    expected[12] = expected[21] = expected[30] = 1;
    // Skips the header and the name, which leaves the 68 record bytes.
    EXPECT_EQ(bytes.substr(8 + 128), expected);
}

TEST_F(PlayersFile, PlayerListScrollStaysWithinItsRange) {
    struct Case {
        int start, end, var, delta, expected;
    };
    // 90 + 20 stops at the end, 100, and 10 - 20 stops at the start, 0, while 40 + 20 = 60 is
    // inside and stays. The last case begins outside its range, at -38, and is brought back to 0.
    const Case cases[] = {{0, 100, 90, 20, 100}, {0, 100, 10, -20, 0}, {0, 0, 0, 20, 0},
                          {0, 198, 40, 20, 60}, {0, 0, -38, -20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.var) + " by " + std::to_string(c.delta));
        m_pFrame->m_nAutScrollStart = c.start;
        m_pFrame->m_nAutScrollEnd = c.end;
        m_pFrame->m_nAutScrollVar = c.var;
        RV_ScrollPlayerList(*m_pFrame, c.delta);
        EXPECT_EQ(m_pFrame->m_nAutScrollVar, c.expected);
    }
    EXPECT_EQ(RV_PlayerListScrollEnd(1), 0);
    EXPECT_EQ(RV_PlayerListScrollEnd(10), 198);
}

// A save killed at any moment leaves the old file or the new one, never a mix or a stump.
TEST_F(PlayersFile, KillDuringASaveLeavesTheOldOrTheNewFile) {
    for (int k = 0; k < 3; ++k)
        RV_AddPlayer(*m_pFrame, "Player" + std::to_string(k));
    m_pFrame->m_nCurrentUser = 0;
    m_pFrame->SaveUsers();
    // Three players, so 8 + 3 * 196 = 596 bytes.
    const std::string before = ReadFile(DataFile("UserData.dat"));

    for (int round = 0; round < 5; ++round) {
        // The child works on its own copy of the frame. The players it adds do not reach the
        // parent, so the child of each round starts from three again and saves 203.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves a bigger file over and over until killed.
            for (int k = 0; k < 200; ++k)
                RV_AddPlayer(*m_pFrame, "More");
            // The loop has no way out, so the child cannot go on into the rest of the test or
            // remove the temporary folder that the parent still uses.
            for (;;)
                m_pFrame->SaveUsers();
        }
        // Waits of 2, 5, 8, 11 and 14 milliseconds let the kill land at different points of the
        // work.
        usleep(2000 + 3000 * round);
        kill(child, SIGKILL);
        int status = 0;
        // The child has to be gone before the file is read, or a save could still be changing it.
        waitpid(child, &status, 0);
        const std::string after = ReadFile(DataFile("UserData.dat"));
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(after.size()));
        // The new file is 8 + 196 * 203 = 39796 bytes. Once a round has left it there, later
        // rounds find it in place of the old one.
        EXPECT_TRUE(after == before || after.size() == 8 + 196 * 203u);
        // Starts as true so that the check below passes only if the parser clears it.
        bool damaged = true;
        const RV_PlayersData data = RV_ParsePlayersFile(after, &damaged);
        EXPECT_FALSE(damaged);
        EXPECT_EQ(data.nCurrent, 0);
    }
    // What the killed saves left goes at the next start; the file stays.
    plat::RemoveLeftoverTemporaries(DataFile("UserData.dat"));
    // An empty name gives the data folder itself, where the players file must be the one entry
    // left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DataFile("")),
                            std::filesystem::directory_iterator()),
              1);
}
