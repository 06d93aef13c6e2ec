// The level file: the content builder's level writer against the reader (pack and loose tree), a
// level whose bytes the test lays down itself, damaged levels, and the puzzle preview's fit.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_GameObject.h"
#include "content/LevelWriter.h"
#include "content/SceneWriters.h"
#include "game/level/RV_Level.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/SceneFixture.h"

namespace {

using content::LevelObjectSpec;
using content::LevelSpec;

// Bytes laid down one value at a time, little-endian, independent of the content builder.
struct Bytes {
    std::string data;
    Bytes& u8(uint8_t v) {
        data.push_back(char(v));
        return *this;
    }
    // The low byte goes first and u32 sends its low half first, so the result doesn't depend on
    // the host's byte order: u16(0x0102) appends 02 then 01, and u32(92) appends 5C 00 00 00.
    // Every wider writer ends up in u8.
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
    // The bit pattern is kept, not the numeric value: f32(1) appends 00 00 80 3F, where a plain
    // conversion to uint32_t would append 01 00 00 00.
    Bytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    Bytes& zeros(size_t n) {
        data.append(n, '\0');
        return *this;
    }
};

// A level read from content the way the main frame reads it.
struct LoadedLevel {
    // Members are destroyed in reverse order: the level first, then the servers, and the fixture
    // last, because the servers were given a raw pointer to the fixture's io. Keep this
    // declaration order.
    std::unique_ptr<content::testing::Fixture> fx;
    std::unique_ptr<CRV_ResourceServers> servers;
    CRV_Level level{nullptr};

    // Loading happens in the constructor, so a fatal failure in LoadFrom leaves through it and no
    // LoadedLevel comes into being. DamagedLevelsAreTheStreamsFatalFailure relies on this.
    LoadedLevel(const content::Content& c, ResourceID id, bool pack) {
        fx = pack ? content::testing::MakePackFixture(c) : content::testing::MakeLooseFixture(c);
        servers = std::make_unique<CRV_ResourceServers>(nullptr, fx->io.get(), 1049);
        level.LoadFrom(servers.get(), id);
    }
};

// A small world for levels to refer to. The ints are the group indices that AddEntry and AddLevel
// take, and the ResourceIDs are what the levels store. The files hold only "x", since these tests
// compare IDs and not the files' contents. Objects and Forms have two entries each, so that a
// swapped or renamed ID can be told from the right one.
struct LevelContent {
    content::Content c;
    int objects, nations, paths, forms, levels;
    ResourceID ball, stone, path, form1, form2;
    LevelContent() {
        objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
        nations = c.AddGroup("Nations", NT_NATION);
        paths = c.AddGroup("Paths", NT_PATH, "\\Paths\\");
        forms = c.AddGroup("Forms", NT_FORM, "\\Forms\\");
        levels = c.AddGroup("Levels", 0, "\\Levels\\");
        ball = c.AddEntry(objects, "Ball.god", "x");
        stone = c.AddEntry(objects, "Stone.god", "x");
        path = c.AddEntry(paths, "Loop.pth", "x");
        form1 = c.AddEntry(forms, "One.frm", "x");
        form2 = c.AddEntry(forms, "Two.frm", "x");
    }
};

// Gives each section at least one record and fills the form list, the fourth ID list, the zones
// and the pieces. The trigger list and the third list stay empty, so the reader must also step
// over lists with a zero count in the middle of the file.
LevelSpec RichLevel(const LevelContent& lc) {
    LevelSpec s;
    s.header.eye[0] = 12.5f;
    s.header.eye[1] = -3;
    s.header.eye[2] = -900;
    s.header.target[2] = 1;
    s.header.up[1] = 1;
    s.header.perspective = 1;
    s.header.fieldOfView = 0.5f;
    s.header.orthoWidth = 640;
    // Combo length, gravity and tolerance differ from the defaults checked in
    // ANewLevelHasTheDefaults (5 against 3, -321.5 against -200, 7 against 4), so a field the
    // reader left alone would show.
    s.header.comboLength = 5;
    s.header.gravity = -321.5f;
    s.header.scoreTarget = 1500;
    s.header.puzzle = 1;
    s.header.timeLimit = 90;
    s.header.puzzleTolerance = 7;
    s.grid.fColumns = 4;
    s.grid.fRows = 3;
    s.grid.fCellWidth = 200;
    s.grid.fCellHeight = 200;
    s.sections[0].push_back(LevelObjectSpec(lc.ball, 10, 20, 0).Word(CRV_GameObject::W_TAG, 77));
    LevelObjectSpec spawner(lc.stone, -5, 5, 0);
    spawner.Word(CRV_GameObject::W_PATH_ID, int32_t(lc.path));
    // Each entry is object, weight, multiplier: the first is the ball with weight 3 and multiplier
    // 2.
    spawner.spawners = {{lc.ball, 3, 2}, {lc.stone, 1, 0}};
    s.sections[1].push_back(spawner);
    s.sections[2].push_back(LevelObjectSpec(lc.ball).Word(CRV_GameObject::W_FLAGS, 4));
    s.sections[2].push_back(LevelObjectSpec(lc.stone));
    // The later form comes first on purpose: the list must come back in file order, not sorted by
    // ID.
    s.forms = {lc.form2, lc.form1};
    s.ids4 = {lc.ball};
    s.zones.push_back({10, 20, 300, 40, {{0, -50}, {7, 8}}});
    // A zone without forces, placed after one that has two: its own force count of zero must be
    // honoured.
    s.zones.push_back({0, 0, 800, 600, {}});
    s.pieces = {{lc.ball, -100, 0}, {lc.stone, 100, 50}, {lc.ball, 0, 25}};
    return s;
}

TEST(Level, WriterAndReaderAgreeInThePackAndInTheLooseTree) {
    for (bool pack : {true, false}) {
        SCOPED_TRACE(pack ? "pack" : "loose tree");
        LevelContent lc;
        const LevelSpec spec = RichLevel(lc);
        const ResourceID id = content::AddLevel(lc.c, lc.levels, "s_Level01.lvl", spec);
        LoadedLevel l(lc.c, id, pack);
        const CRV_Level& level = l.level;

        const CRV_LevelHeader& h = level.Header();
        EXPECT_EQ(h.nSize, 92);
        EXPECT_EQ(h.nType, 16);
        EXPECT_FLOAT_EQ(h.vEye[0], 12.5f);
        EXPECT_FLOAT_EQ(h.vEye[2], -900);
        EXPECT_EQ(h.nPerspective, 1);
        EXPECT_FLOAT_EQ(h.fFieldOfView, 0.5f);
        EXPECT_FLOAT_EQ(h.fOrthoWidth, 640);
        EXPECT_EQ(h.nComboLength, 5);
        EXPECT_FLOAT_EQ(h.fGravity, -321.5f);
        EXPECT_EQ(h.nScoreTarget, 1500);
        EXPECT_EQ(h.nPuzzle, 1);
        EXPECT_EQ(h.nTimeLimit, 90);
        EXPECT_EQ(h.nPuzzleTolerance, 7);

        ASSERT_EQ(level.Records(0).size(), 1u);
        ASSERT_EQ(level.Records(1).size(), 1u);
        ASSERT_EQ(level.Records(2).size(), 2u);
        for (int s = 0; s < 3; ++s)
            for (size_t i = 0; i < spec.sections[size_t(s)].size(); ++i) {
                // The expected block is a copy of all 32 words of the spec's record, compared as a
                // whole, so a shift anywhere in the record shows up.
                std::array<int32_t, 32> want = spec.sections[size_t(s)][i].block;
                // Word 26 holds the number of spawner entries in the record that was read, while
                // the spec keeps its entries in a vector. The count is therefore put in here: 2
                // for the record in section 1, and 0 for the others.
                want[26] = int32_t(spec.sections[size_t(s)][i].spawners.size());
                EXPECT_EQ(level.Records(s)[i].block, want) << "section " << s << " record " << i;
            }
        const auto& entries = level.Records(1)[0].spawners;
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].nObjectID, lc.ball);
        EXPECT_EQ(entries[0].nWeight, 3);
        EXPECT_EQ(entries[0].nMultiplier, 2);
        EXPECT_EQ(entries[1].nObjectID, lc.stone);

        EXPECT_EQ(level.m_FormIDs, (std::vector<ResourceID>{lc.form2, lc.form1}));
        EXPECT_TRUE(level.m_TriggerIDs.empty());
        EXPECT_TRUE(level.m_IDs3.empty());
        EXPECT_EQ(level.m_IDs4, std::vector<ResourceID>{lc.ball});

        ASSERT_EQ(level.ForceZones().size(), 2u);
        const ForceZone& z = level.ForceZones()[0];
        EXPECT_EQ((std::array<float, 4>{z.x, z.y, z.width, z.height}),
                  (std::array<float, 4>{10, 20, 300, 40}));
        ASSERT_EQ(z.forces.size(), 2u);
        EXPECT_EQ(z.forces[0], (std::array<float, 2>{0, -50}));
        EXPECT_EQ(z.forces[1], (std::array<float, 2>{7, 8}));
        EXPECT_TRUE(level.ForceZones()[1].forces.empty());

        // Must stop the test when it fails, because the lines below dereference the pointer.
        ASSERT_NE(level.PuzzlePieces(), nullptr);
        ASSERT_EQ(level.PuzzlePieces()->size(), 3u);
        EXPECT_EQ((*level.PuzzlePieces())[1].nObjectID, lc.stone);
        EXPECT_EQ((*level.PuzzlePieces())[1].x, 100);
        EXPECT_EQ((*level.PuzzlePieces())[1].y, 50);
        EXPECT_EQ(level.m_nLevelID, id);
        EXPECT_EQ(level.Grid().Params().fColumns, 4);
    }
}

// In the loose tree the records' description and path IDs and the list IDs come from the side
// file's names; spawner entries and pieces keep what the file stores.
TEST(Level, LooseTreeNamesReplaceTheStoredIDsInReadingOrder) {
    for (bool pack : {true, false}) {
        SCOPED_TRACE(pack ? "pack" : "loose tree");
        LevelContent lc;
        LevelSpec spec;
        LevelObjectSpec o(lc.ball);
        o.spawners = {{lc.ball, 1, 1}};
        spec.sections[0].push_back(o);
        spec.forms = {lc.form1};
        spec.pieces = {{lc.ball, 0, 0}};
        const ResourceID id = content::AddLevel(lc.c, lc.levels, "Tmp.lvl", spec);
        // The side file tells of a renamed world: each stored ID now has another name.
        lc.c.GetGroup(lc.levels).entries[EntryOfID(id)].sideNames = {"Stone.god", "Loop.pth",
                                                                     "Two.frm"};
        LoadedLevel l(lc.c, id, pack);
        const auto& r = l.level.Records(0).at(0);
        // The side names are used up one by one: "Stone.god" goes to the record's description,
        // "Loop.pth" to its path and "Two.frm" to the form list. The pack ignores them and gives
        // back the stored ball and form1.
        EXPECT_EQ(ResourceID(r.block[CRV_GameObject::W_DESC_ID]), pack ? lc.ball : lc.stone);
        // The spec set no path, so the pack gives RV_NONE_ID. The loose tree still takes a name
        // for this word; if it skipped the empty path, "Loop.pth" would land in the form list.
        EXPECT_EQ(ResourceID(r.block[CRV_GameObject::W_PATH_ID]), pack ? RV_NONE_ID : lc.path);
        EXPECT_EQ(l.level.m_FormIDs.at(0), pack ? lc.form1 : lc.form2);
        EXPECT_EQ(r.spawners.at(0).nObjectID, lc.ball);
        EXPECT_EQ(l.level.PuzzlePieces()->at(0).nObjectID, lc.ball);
    }
}

// A level whose every byte the test writes: the reader's offsets are checked against the layout,
// not against the writer.
TEST(Level, HandBuiltBytesReadAtTheirOffsets) {
    LevelContent lc;
    Bytes b;
    // The header's first two words are its size and type. The pieces below add up to the declared
    // size: 8 + 36 + 12 + 8 + 4 + 16 + 8 = 92.
    b.i32(92).i32(16);
    b.f32(1).f32(2).f32(3);     // eye
    b.f32(4).f32(5).f32(6);     // target
    b.f32(0).f32(1).f32(0);     // up
    b.i32(0).f32(0.25f).f32(800); // orthographic, fov, width
    b.zeros(8);
    b.u8(4).zeros(3);                       // combo length
    b.f32(-150).i32(2000).i32(0).i32(0);    // gravity, target, puzzle, unused
    b.i32(120).i32(9);                      // time limit, tolerance
    // The grid block is 44 bytes with its own size first: two integers and nine floats.
    b.i32(44).i32(16).f32(2).f32(2).f32(0).f32(100).f32(100).f32(0).f32(0).f32(0).f32(0);
    b.u16(1);                       // section 1: one record of 48 bytes (a short block)
    b.i32(48).i32(4);
    b.f32(-7).f32(8).f32(0);        // position
    // Size, type and position have taken 20 bytes, so 28 zeros complete the 48 that the record
    // declares.
    b.zeros(48 - 20);
    b.u16(0).u16(0);                // sections 2, 3
    b.u16(1).u32(lc.form1);         // forms
    b.u16(0).u16(0).u16(0);         // triggers, third, fourth
    // The zone's rectangle and force are laid down as integers, yet the level returns them as
    // floats. The reader has to convert the values; reusing the bits would fail the checks on 8
    // and on {-9, 10} below.
    b.u16(1).i32(5).i32(6).i32(7).i32(8).u16(1).i32(-9).i32(10); // one zone, one force
    b.u16(0);                       // no pieces
    const ResourceID id = lc.c.AddEntry(lc.levels, "testLogo.lvl", b.data);
    LoadedLevel l(lc.c, id, true);
    const CRV_LevelHeader& h = l.level.Header();
    EXPECT_FLOAT_EQ(h.vEye[1], 2);
    EXPECT_FLOAT_EQ(h.vTarget[2], 6);
    EXPECT_FLOAT_EQ(h.fFieldOfView, 0.25f);
    EXPECT_FLOAT_EQ(h.fOrthoWidth, 800);
    EXPECT_EQ(h.nComboLength, 4);
    EXPECT_FLOAT_EQ(h.fGravity, -150);
    EXPECT_EQ(h.nScoreTarget, 2000);
    EXPECT_EQ(h.nTimeLimit, 120);
    EXPECT_EQ(h.nPuzzleTolerance, 9);
    const auto& r = l.level.Records(0).at(0);
    EXPECT_EQ(r.block[0], 48);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(r.block[2]), -7);
    // Word 12 starts at byte 48, the first byte the short record doesn't store. Word 26, the
    // spawner count, lies past that end too, which is why no spawner entries are expected.
    EXPECT_EQ(r.block[12], 0) << "the record's block is zeroed past its stored size";
    EXPECT_TRUE(r.spawners.empty());
    EXPECT_EQ(l.level.m_FormIDs, std::vector<ResourceID>{lc.form1});
    ASSERT_EQ(l.level.ForceZones().size(), 1u);
    EXPECT_FLOAT_EQ(l.level.ForceZones()[0].height, 8);
    EXPECT_EQ(l.level.ForceZones()[0].forces.at(0), (std::array<float, 2>{-9, 10}));
    // A piece count of zero gives a null pointer, not an empty list, so callers must test the
    // pointer before use.
    EXPECT_EQ(l.level.PuzzlePieces(), nullptr);
}

// Every damaged level is the stream's fatal failure naming the level: never a read past the
// resource or past a record.
TEST(Level, DamagedLevelsAreTheStreamsFatalFailure) {
    LevelContent lc;
    LevelSpec spec = RichLevel(lc);
    const std::string good = content::BuildLevel(spec);
    // Copies the good level and overwrites four bytes, leaving its length unchanged. The offset
    // must leave at least four bytes before the end.
    auto withWord = [&](size_t offset, int32_t v) {
        std::string s = good;
        std::memcpy(s.data() + offset, &v, 4);
        return s;
    };
    // The first record starts at byte 138, after the header (92), the grid (44) and the two-byte
    // record count of the first section.
    const size_t firstRecord = 92 + 44 + 2;
    // The cuts follow the layout of RichLevel. The one inside the spawner entries is at 138 + 128
    // + 2 + 128 + 10 = 406: past the first record, the next section's count and the second
    // record's block, then 10 bytes into its entries. The one before the pieces drops three pieces
    // of 12 bytes and their two-byte count.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 92)},
        {"cut inside the grid", good.substr(0, 100)},
        {"cut inside the first record", good.substr(0, firstRecord + 60)},
        {"cut inside the spawner entries", good.substr(0, firstRecord + 128 + 2 + 128 + 10)},
        {"cut before the pieces", good.substr(0, good.size() - 3 * 12 - 2)},
        {"cut inside the last piece", good.substr(0, good.size() - 4)},
        {"header size 100", withWord(0, 100)},
        {"header size 4", withWord(0, 4)},
        {"grid size 48", withWord(92, 48)},
        {"record size 200", withWord(firstRecord, 200)},
        {"record size 4", withWord(firstRecord, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelContent fresh;
        const ResourceID id = fresh.c.AddEntry(fresh.levels, "Broken.lvl", c.bytes);
        // A neighbour after it in the pack: a reader that runs on would find bytes there.
        fresh.c.AddEntry(fresh.levels, "After.lvl", good);
        try {
            LoadedLevel l(fresh.c, id, true);
            // Reached only if the damaged level loaded. It records the failure and goes on to the
            // next case.
            ADD_FAILURE() << "no failure";
        } catch (const CRV_FatalExeption& e) {
            // The message is checked before it is dereferenced; a failure here ends the whole
            // test, not just this case.
            ASSERT_TRUE(e.m_szMessage);
            EXPECT_NE(e.m_szMessage->find("Broken.lvl"), std::string::npos) << *e.m_szMessage;
        }
    }
}

TEST(Level, PuzzlePreviewFitsThePieces) {
    struct Case {
        const char* what;
        std::vector<content::PuzzlePieceSpec> pieces;
        // The expected scales follow the longer side of the pieces' bounds, with 40 added. "wide"
        // spans 200 by 50, so 110 / (200 + 40); "tall" spans 0 by 200, so 80 / (200 + 40). A
        // single piece spans nothing either way, and the tie goes to the width: 110 / 40. The
        // origin is the smallest x and the smallest y.
        float scale, originX, originY;
    } cases[] = {
        {"wide", {{RV_NONE_ID, -100, 0}, {RV_NONE_ID, 100, 50}}, 110.0f / 240, -100, 0},
        {"tall", {{RV_NONE_ID, 30, -120}, {RV_NONE_ID, 30, 80}}, 80.0f / 240, 30, -120},
        {"one piece", {{RV_NONE_ID, 5, 6}}, 110.0f / 40, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelContent lc;
        LevelSpec spec;
        spec.pieces = c.pieces;
        const ResourceID id = content::AddLevel(lc.c, lc.levels, "p_Level01.lvl", spec);
        LoadedLevel l(lc.c, id, true);
        EXPECT_FLOAT_EQ(l.level.m_fPuzzleScale, c.scale);
        EXPECT_FLOAT_EQ(l.level.m_fPuzzleOriginX, c.originX);
        EXPECT_FLOAT_EQ(l.level.m_fPuzzleOriginY, c.originY);
    }
}

TEST(Level, APuzzleLevelWithoutPiecesWarnsAndLoads) {
    content::testing::TempFolder dir;
    {
        // The log lives in an inner block, so it is destroyed before the file is opened for
        // reading below.
        CRV_Log log(dir.Path() + "/Exception.log", std::nullopt);
        log.Open();
        LevelContent lc;
        LevelSpec spec;
        // The header calls this a puzzle while the spec has no pieces; that mismatch is what the
        // warning reports, and loading must still finish.
        spec.header.puzzle = 1;
        const ResourceID id = content::AddLevel(lc.c, lc.levels, "p_Level02.lvl", spec);
        LoadedLevel l(lc.c, id, true);
        EXPECT_EQ(l.level.PuzzlePieces(), nullptr);
        EXPECT_TRUE(l.level.ForceZones().empty());
    }
    // Binary mode keeps line ends as they were written, so the "\n" in the expected text is
    // matched exactly.
    std::ifstream in(dir.Path() + "/Exception.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("WARNING: Головоломка не загружена!!!\n"), std::string::npos);
}

TEST(Level, ANewLevelHasTheDefaults) {
    // Nothing is loaded here, so the values come from the constructor alone.
    CRV_Level level(nullptr);
    const CRV_LevelHeader& h = level.Header();
    EXPECT_EQ(h.nComboLength, 3);
    EXPECT_FLOAT_EQ(h.fGravity, -200);
    EXPECT_EQ(h.nScoreTarget, 0);
    EXPECT_EQ(h.nTimeLimit, 0);
    EXPECT_EQ(h.nPuzzleTolerance, 4);
    EXPECT_EQ(level.PuzzlePieces(), nullptr);
    EXPECT_TRUE(level.ForceZones().empty());
}

} // namespace
