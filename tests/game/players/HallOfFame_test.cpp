// The halls of fame: the insertion rule, the file bytes and the insertion after a game.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "game/players/RV_HallOfFame.h"
#include "game/players/RV_Players.h"
#include "platform/base/ByteReader.h"
#include "tests/game/players/PlayersFixture.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/support/UnreadableFiles.h"

namespace {

// A hall whose row i has level 10 - i, score 1000 - 100 * i and the name "R<i>".
RV_Hall Ladder() {
    // The scores run from 1000 down to 100 and the levels from 10 down to 1, so both rankings
    // agree and each row can be told by its values. The rows keep the default old flag.
    RV_Hall rows;
    for (int i = 0; i < kRV_HallRows; ++i) {
        rows[i].nLevel = 10 - i;
        rows[i].nScore = 1000 - 100 * i;
        std::snprintf(rows[i].szName, sizeof rows[i].szName, "R%d", i);
    }
    return rows;
}

// Every row adds its name and a space, with a '*' in between when it is new, so an empty old row
// is one space and an empty hall is ten.
std::string Names(const RV_Hall& rows) {
    std::string s;
    for (const RV_HallRow& r : rows)
        s += std::string(r.szName) + (r.bOld ? " " : "* ");
    return s;
}

using HallFile = PlayersFixture;

} // namespace

TEST(HallInsertion, ResultsGoBelowEqualOnes) {
    struct Case {
        const char* what;
        RV_GameMode mode;
        RV_Hall rows;
        // The key is the value that ranks the result: the level for Puzzle, the score for the
        // other modes.
        int32_t key, level, score;
        int32_t row;
        const char* names; // afterwards; '*' marks the new row
    };
    // A result goes below the rows it ties with. 700 equals row 3 (1000 - 300) and lands in row 4;
    // for Puzzle, level 8 equals row 2 (10 - 2) and lands in row 3. A zero score ties with all ten
    // rows of an empty hall, so its place would be below the last one, and it is turned away with
    // -1.
    const Case cases[] = {
        {"empty hall", RV_GameMode::Strategy, RV_Hall{}, 500, 5, 500, 0, "Me*          "},
        {"tie with row 3", RV_GameMode::Arcade, Ladder(), 700, 2, 700, 4,
         "R0 R1 R2 R3 Me* R4 R5 R6 R7 R8 "},
        {"beats only the tenth row", RV_GameMode::Arcade, Ladder(), 150, 1, 150, 9,
         "R0 R1 R2 R3 R4 R5 R6 R7 R8 Me* "},
        {"below all ten", RV_GameMode::Strategy, Ladder(), 100, 1, 100, -1,
         "R0 R1 R2 R3 R4 R5 R6 R7 R8 R9 "},
        {"better than all", RV_GameMode::Strategy, Ladder(), 5000, 9, 5000, 0,
         "Me* R0 R1 R2 R3 R4 R5 R6 R7 R8 "},
        {"Puzzle ranks by level", RV_GameMode::Puzzle, Ladder(), 8, 8, 1, 3,
         "R0 R1 R2 Me* R3 R4 R5 R6 R7 R8 "},
        {"zero score into an empty hall", RV_GameMode::Strategy, RV_Hall{}, 0, 1, 0, -1,
         "          "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RV_Hall rows = c.rows;
        // Kept from before the insertion, to compare the shifted rows with.
        const RV_Hall before = rows;
        EXPECT_EQ(RV_InsertIntoHall(rows, c.mode, c.key, c.level, c.score, "Me"), c.row);
        EXPECT_EQ(Names(rows), c.names);
        // With -1 there is no new row to index, and the names above already show that the hall is
        // unchanged.
        if (c.row < 0)
            continue;
        EXPECT_EQ(rows[c.row].nLevel, c.level);
        // Each row below the new one takes the level of the row that stood above it before, and
        // the old tenth row drops out.
        for (int i = c.row + 1; i < kRV_HallRows; ++i)
            EXPECT_EQ(rows[i].nLevel, before[i - 1].nLevel);
        if (c.mode == RV_GameMode::Puzzle) {
            // A Puzzle insertion moves levels and names but leaves the score column where it was.
            for (int i = 0; i < kRV_HallRows; ++i)
                EXPECT_EQ(rows[i].nScore, before[i].nScore) << "scores are not the Puzzle hall's";
        } else {
            EXPECT_EQ(rows[c.row].nScore, c.score);
            for (int i = c.row + 1; i < kRV_HallRows; ++i)
                EXPECT_EQ(rows[i].nScore, before[i - 1].nScore);
        }
    }
}

TEST(HallInsertion, LongNamesAreCutTo127Bytes) {
    RV_Hall rows;
    // The key of 1 beats the zeros of an empty hall, so the result takes row 0. The name field has
    // 128 bytes, and the last one is kept for the terminator.
    ASSERT_EQ(RV_InsertIntoHall(rows, RV_GameMode::Strategy, 1, 1, 1, std::string(255, 'n')), 0);
    EXPECT_EQ(std::strlen(rows[0].szName), 127u);
}

TEST(HallBytes, HandBuiltFilesReadAndWriteBackTheSame) {
    for (RV_GameMode mode : {RV_GameMode::Strategy, RV_GameMode::Puzzle}) {
        const bool scores = mode != RV_GameMode::Puzzle;
        SCOPED_TRACE(RV_HallFileName(mode));
        // The layout is columns, not rows: ten levels, then ten scores unless the hall is
        // Puzzle's, then ten names of 128 bytes. That makes 40 + 40 + 1280 = 1360 bytes, or 1320
        // without the scores.
        plat::ByteWriter w;
        for (int i = 0; i < 10; ++i)
            w.I32(60 - i);
        if (scores)
            for (int i = 0; i < 10; ++i)
                w.I32(-5 * i);
        for (int i = 0; i < 10; ++i) {
            // Zero-filled, so that the bytes after the terminator are fixed and the files can be
            // compared byte for byte. The names hold bytes above 127, which must come through
            // without any conversion.
            char name[128] = {};
            std::snprintf(name, sizeof name, "\xCF\xF0\xE8\xE2\xE5\xF2 %d", i);
            w.Bytes(name, sizeof name);
        }
        const std::string file = w.Take();
        ASSERT_EQ(file.size(), scores ? 1360u : 1320u);

        RV_Hall rows;
        // A marker in a field that a Puzzle file doesn't have. Parsing must leave it at 77 there,
        // while the Strategy file overwrites it with -5 * 3 = -15.
        rows[3].nScore = 77;
        RV_ParseHallFile(file, mode, rows);
        EXPECT_EQ(rows[9].nLevel, 51);
        EXPECT_EQ(rows[3].nScore, scores ? -15 : 77);
        EXPECT_STREQ(rows[7].szName, "\xCF\xF0\xE8\xE2\xE5\xF2 7");
        EXPECT_EQ(RV_SerializeHallFile(rows, mode), file);
    }
}

TEST(HallBytes, ShortFilesAndUnterminatedNames) {
    // The rows start out filled, so a field that the parser doesn't touch can be recognised by its
    // old value.
    RV_Hall rows = Ladder();
    // Levels, then the scores of the first six rows only.
    plat::ByteWriter w;
    for (int i = 0; i < 10; ++i)
        w.I32(i);
    for (int i = 0; i < 6; ++i)
        w.I32(1);
    // The data ends after 40 bytes of levels and 24 of scores. A column is taken whole or not at
    // all, so the levels are read and the scores and names stay as they were.
    RV_ParseHallFile(w.Take(), RV_GameMode::Arcade, rows);
    EXPECT_EQ(rows[5].nLevel, 5);
    EXPECT_EQ(rows[9].nLevel, 9);
    EXPECT_EQ(rows[9].nScore, 100) << "the whole score table was not there";
    EXPECT_STREQ(rows[0].szName, "R0");

    // As long as a Puzzle file, but no name in it has a terminator. The parser must put one in the
    // last byte, or reading the name would run on into the next field.
    std::string full(1320, 'Z');
    RV_ParseHallFile(full, RV_GameMode::Puzzle, rows);
    for (const RV_HallRow& r : rows)
        EXPECT_EQ(std::strlen(r.szName), 127u);
}

TEST_F(HallFile, LeavingAGameInsertsTheResultAndWritesTheFileAtOnce) {
    RV_AddPlayer(*m_pFrame, "Ann");
    m_pFrame->m_nCurrentUser = 0;
    // The hall shows one more than the stored level: 4 becomes 5 here, and the Puzzle level 2
    // further down becomes 3.
    m_pFrame->m_pUserRecords->GetAt(0)->nStrategyLevel = 4;
    m_pFrame->m_nMode = RV_GameMode::Strategy;
    m_pFrame->m_nGameScore = 500;
    m_pFrame->m_bInsertIntoHall = 1;

    EXPECT_EQ(RV_InsertResultIntoHall(*m_pFrame), 0);
    // The request to insert is used up by the call, and the send button's flag is raised in its
    // place.
    EXPECT_EQ(m_pFrame->m_bInsertIntoHall, 0);
    EXPECT_EQ(m_pFrame->m_bShowPost, 1);
    EXPECT_EQ(m_pFrame->m_HallPlace[0], 1);
    EXPECT_EQ(m_pFrame->m_HallPlace[9], 10);
    EXPECT_EQ(m_pFrame->m_HallLevel[0], 5);
    EXPECT_EQ(m_pFrame->m_HallScore[0], 500);
    EXPECT_STREQ(m_pFrame->m_HallName[0], "Ann");
    EXPECT_EQ(m_pFrame->m_HallOld[0], 0);
    // The other nine rows are still empty and old, so exactly one row is marked as new.
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(m_pFrame->m_HallOld[i], 1);
        EXPECT_EQ(m_pFrame->m_HallScore[i], 0);
    }
    const std::string file = ReadFile(DataFile("Strategy.hof"));
    ASSERT_EQ(file.size(), 1360u);

    // The hall form loading the file again keeps the new row, and its flag.
    RV_LoadHall(*m_pFrame, RV_GameMode::Strategy);
    EXPECT_STREQ(m_pFrame->m_HallName[0], "Ann");
    EXPECT_EQ(m_pFrame->m_HallOld[0], 0);

    // A lower Puzzle result goes into its own file, ranked by level.
    m_pFrame->m_nMode = RV_GameMode::Puzzle;
    m_pFrame->m_pUserRecords->GetAt(0)->nPuzzleLevel = 2;
    // The insert flag is already 0 from the first call and isn't set again, yet the result goes
    // in: the function clears the flag but doesn't depend on it.
    EXPECT_EQ(RV_InsertResultIntoHall(*m_pFrame), 0);
    EXPECT_EQ(m_pFrame->m_HallLevel[0], 3);
    EXPECT_EQ(ReadFile(DataFile("Puzzle.hof")).size(), 1320u);
    // Writing the Puzzle hall must not touch the file of another mode, so the bytes are compared
    // with the earlier copy.
    EXPECT_EQ(ReadFile(DataFile("Strategy.hof")), file);
}

TEST_F(HallFile, WithoutAValidPlayerNothingIsInserted) {
    m_pFrame->m_nGameScore = 900;
    // The fixture has no players, so 0 is as invalid an index as -1 and 3. The score of 900 would
    // have made the empty hall, so the missing player is what stops it.
    for (int32_t current : {-1, 0, 3}) {
        SCOPED_TRACE(current);
        m_pFrame->m_nCurrentUser = current; // no players at all
        EXPECT_EQ(RV_InsertResultIntoHall(*m_pFrame), -1);
        EXPECT_EQ(m_pFrame->m_bShowPost, 0);
        EXPECT_FALSE(std::filesystem::exists(DataFile("Strategy.hof")));
    }
}

TEST_F(HallFile, AFailedWriteKeepsTheOldFile) {
    plat::RecordingDialogs dialogs;
    plat::ScopedService<plat::Dialogs> useDialogs(dialogs);
    m_pFrame->m_HallLevel[0] = 3;
    // The first write has to succeed, so that there is an old file which the failing one could
    // damage.
    ASSERT_TRUE(RV_WriteHall(*m_pFrame, RV_GameMode::Arcade));
    const std::string old = ReadFile(DataFile("Arcade.hof"));
    // A data folder under a plain file cannot hold the new file.
    std::ofstream(m_dir / "plain") << "x";
    setenv("VELMORIN_DATA_DIR", (m_dir / "plain/data").c_str(), 1);
    m_pFrame->m_HallLevel[0] = 4;
    EXPECT_FALSE(RV_WriteHall(*m_pFrame, RV_GameMode::Arcade));
    EXPECT_EQ(ReadFile(DataFile("Arcade.hof")), old);
    // The failed write is reported once, and the successful one before it said nothing.
    EXPECT_EQ(dialogs.m_calls.size(), 1u);
}

// A hall file shorter than its rows (damaged, cut by a full disk) fills the rows it holds; the
// others are empty, not what the hall viewed before left in them, and are written back empty.
TEST_F(HallFile, RowsBeyondAShortFileAreEmpty) {
    std::filesystem::create_directories(DataFile(""));
    RV_Hall strategy = Ladder();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before it is loaded. The short files below are written the same way.
    std::ofstream(DataFile("Strategy.hof"), std::ios::binary)
        << RV_SerializeHallFile(strategy, RV_GameMode::Strategy);
    plat::ByteWriter w;
    for (int i = 0; i < 10; ++i)
        w.I32(20 + i);
    for (int i = 0; i < 10; ++i)
        w.I32(2000 + i);
    // 40 bytes of levels, 40 of scores and 20 of the first name, which needs 128 and therefore
    // isn't taken.
    const std::string hundred = w.Take() + std::string(20, 'A'); // 100 bytes: no whole name
    const std::string thirty = hundred.substr(0, 30);           // seven levels and a half
    struct Case {
        const char* what;
        std::string bytes;
        int levels; // rows whose level the file holds
        int scores;
    } cases[] = {{"100 bytes", hundred, 10, 10}, {"30 bytes", thirty, 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded before each short file, so that the frame is full of another hall's rows. The
        // check on the tenth name makes sure there is something that could be left behind.
        RV_LoadHall(*m_pFrame, RV_GameMode::Strategy);
        ASSERT_STREQ(m_pFrame->m_HallName[9], "R9");
        std::ofstream(DataFile("Arcade.hof"), std::ios::binary) << c.bytes;
        RV_LoadHall(*m_pFrame, RV_GameMode::Arcade);
        for (int i = 0; i < kRV_HallRows; ++i) {
            SCOPED_TRACE(i);
            // With 30 bytes, rows 0 to 6 have the levels 20 to 26; the half value of row 7 is
            // dropped and reads as 0. Unlike the bare parser, loading a hall empties what the file
            // doesn't hold.
            EXPECT_EQ(m_pFrame->m_HallLevel[i], i < c.levels ? 20 + i : 0);
            EXPECT_EQ(m_pFrame->m_HallScore[i], i < c.scores ? 2000 + i : 0);
            EXPECT_STREQ(m_pFrame->m_HallName[i], "");
        }
        ASSERT_TRUE(RV_WriteHall(*m_pFrame, RV_GameMode::Arcade));
        const std::string written = ReadFile(DataFile("Arcade.hof"));
        ASSERT_EQ(written.size(), kRV_HallFileSize);
        // The names start after the two number columns, at 40 + 40 = 80, and ten of them take 1280
        // bytes. All are zero, so the A's of the partial name weren't written back.
        EXPECT_EQ(written.substr(80), std::string(1280, '\0'));
    }
}

// A hall file that exists but cannot be read is reported once, shown empty, and neither leaving
// its form nor a result inserted after a game writes over it.
TEST_F(HallFile, AnUnreadableHallIsNotWipedByViewingIt) {
    plat::RecordingDialogs dialogs;
    plat::ScopedService<plat::Dialogs> useDialogs(dialogs);
    const std::string path = DataFile("Arcade.hof");
    std::filesystem::create_directories(DataFile(""));
    std::vector<UnreadableKind> kinds = UnreadableKinds();
    // Added to the shared kinds: a file that opens and reads well but is one byte longer than the
    // largest hall, so it can't be one.
    kinds.push_back({"a file larger than a hall", [](const std::string& p) {
                         std::ofstream(p, std::ios::binary) << std::string(kRV_HallFileSize + 1, 'h');
                         return true;
                     }});
    for (const UnreadableKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // remove_all rather than remove, which also clears away a folder with contents if the
        // previous kind left one at this path.
        std::filesystem::remove_all(path);
        ASSERT_TRUE(kind.make(path));
        const std::string before = Identity(path);
        dialogs.m_calls.clear();
        // A new frame for each kind, so that what the last one remembered about its unreadable
        // hall doesn't carry over and hide this kind's message.
        m_pFrame = std::make_unique<CRV_GameMainFrame_Child>(nullptr);
        RV_AddPlayer(*m_pFrame, "Ann");
        m_pFrame->m_nCurrentUser = 0;
        m_pFrame->m_nMode = RV_GameMode::Arcade;
        m_pFrame->m_nGameScore = 700;
        RV_LoadHall(*m_pFrame, RV_GameMode::Arcade);
        EXPECT_EQ(m_pFrame->m_HallLevel[0], 0);
        EXPECT_STREQ(m_pFrame->m_HallName[0], "");
        // The load failed, so the frame shows an empty hall; writing that out would wipe the file,
        // and the write is refused.
        EXPECT_FALSE(RV_WriteHall(*m_pFrame, RV_GameMode::Arcade));
        // The return value isn't checked, since what counts is that the file stays as it was, even
        // with a score that would rank in the empty hall shown.
        RV_InsertResultIntoHall(*m_pFrame);
        EXPECT_EQ(Identity(path), before);
        // The load, the refused write and the insertion together give a single message, and it
        // names the file.
        ASSERT_EQ(dialogs.m_calls.size(), 1u);
        EXPECT_NE(dialogs.m_calls[0].text.find(path), std::string::npos);
        // Another hall is written as before.
        EXPECT_TRUE(RV_WriteHall(*m_pFrame, RV_GameMode::Strategy));
    }
}

