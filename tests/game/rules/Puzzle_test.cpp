// The puzzle rules: the assembly check against the level's pieces (tolerance, rest, strays) and
// the ".pzl" layout file, byte by byte.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/scene/RV_GameObject.h"
#include "game/rules/RV_PuzzleRules.h"
#include "platform/base/Files.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;

namespace {

struct PuzzleRun {
    BallScene s;
    CRV_PuzzleRule rule{&s.host};
    PuzzleRun() {
        s.host.soundKey = s.content.blue;
        s.host.tolerance = 4;
    }
    // Pieces: the anchor (blue) at (100, 50), a stone 40 to its right, a joker 40 below it.
    void ThreePieces() {
        s.host.pieces = {{s.content.blue, 100, 50}, {s.content.stone, 140, 50},
                         {s.content.joker, 100, 10}};
    }
    CRV_GameObject* At(ResourceID id, float x, float y, float vx = 0, float vy = 0) {
        CRV_GameObject* o = s.Create(id, x, y);
        o->m_vVelocity[0] = vx;
        o->m_vVelocity[1] = vy;
        return o;
    }
};

} // namespace

TEST(PuzzleRule, AssemblyTable) {
    struct Case {
        const char* what;
        float stoneOffX;  // the stone's error from its place
        float jokerVy;    // the joker's speed
        bool complete;
        float jokerVx = 0;
    } cases[] = {
        {"in place", 0, 0, true},
        {"3 units off completes", 3, 0, true},
        {"3.9 units farther truncates to 3 off and completes", -3.9f, 0, true},
        {"3.9 units nearer truncates to 4 off and does not", 3.9f, 0, false},
        {"4 units off does not", 4, 0, false},
        {"-4 units off does not", -4, 0, false},
        {"100.9 units/s counts as at rest", 0, 100.9f, true},
        {"101 units/s fails the frame", 0, -101, false},
        {"exactly 100 units/s down is at rest", 0, -100, true},
        {"exactly 100 units/s sideways is at rest", 0, 0, true, -100},
        {"101 units/s sideways fails the frame", 0, 0, false, 101},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PuzzleRun r;
        r.ThreePieces();
        // The figure anywhere in the field: only the offsets from the anchor count.
        r.At(r.s.content.blue, -30, -60);
        r.At(r.s.content.stone, -30 + 40 - k.stoneOffX, -60);
        r.At(r.s.content.joker, -30, -100, k.jokerVx, k.jokerVy);
        EXPECT_EQ(r.rule.CheckAssembly(), k.complete);
        EXPECT_EQ(r.s.host.won, k.complete);
        EXPECT_EQ(r.s.host.physicsRunning, !k.complete);
        EXPECT_EQ(r.s.host.Count(r.s.content.assembled, r.s.content.blue), k.complete ? 1u : 0u);
    }
}

TEST(PuzzleRule, AMovingBallMetBeforeCompletionFailsButOneAfterItDoesNot) {
    for (bool movingFirst : {true, false}) {
        SCOPED_TRACE(movingFirst);
        PuzzleRun r;
        r.ThreePieces();
        if (movingFirst)
            r.At(r.s.content.twoColour[0][0][1], 200, 200, 500, 0);
        r.At(r.s.content.blue, 0, 0);
        r.At(r.s.content.stone, 40, 0);
        r.At(r.s.content.joker, 0, -40);
        if (!movingFirst)
            r.At(r.s.content.twoColour[0][0][1], 200, 200, 500, 0);
        EXPECT_EQ(r.rule.CheckAssembly(), !movingFirst);
    }
}

TEST(PuzzleRule, CompletionKillsStraysAndTheOtherNations) {
    PuzzleRun r;
    r.ThreePieces();
    CRV_GameObject* anchor = r.At(r.s.content.blue, 0, 0);
    anchor->SetActive(false); // the anchor itself need not be active
    CRV_GameObject* stone = r.At(r.s.content.stone, 40, 0);
    CRV_GameObject* joker = r.At(r.s.content.joker, 0, -40);
    CRV_GameObject* stray = r.At(r.s.content.colour, -150, 0);
    CRV_GameObject* spare = r.At(r.s.content.stone, 150, 0); // a piece kind, but no place for it
    CRV_GameObject* prize = r.s.Create(r.s.content.prize, 0, 0);
    CRV_GameObject* other = r.s.Create(r.s.content.ball1, 0, 0);
    ASSERT_TRUE(r.rule.CheckAssembly());
    for (CRV_GameObject* o : {anchor, stone, joker, spare})
        EXPECT_NE(o->m_nState, STATE_DEATH);
    for (CRV_GameObject* o : {stray, prize, other})
        EXPECT_EQ(o->m_nState, STATE_DEATH);
}

// The piece still held when the figure completes is let go, and a mark over the balls that has no
// automat to die by (a held ball's glow is one) goes at once rather than stay on show in the death
// state, whose picture it lacks. Marks that die by their own automat are left to it.
TEST(PuzzleRule, CompletionLetsGoOfAHeldPieceAndPutsAwayMarksThatCannotDie) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "a piece held" : "nothing held");
        PuzzleRun r;
        r.ThreePieces();
        CRV_GameObject* anchor = r.s.Live(r.s.content.blue, 0, 0);
        r.At(r.s.content.stone, 40, 0);
        r.At(r.s.content.joker, 0, -40);
        CRV_GameObject* mark = r.s.Create(r.s.content.mark, 0, 0);
        CRV_GameObject* dying = r.s.Create(r.s.content.ball1, 0, 0);
        ASSERT_EQ(mark->m_pAutomat, nullptr);
        if (held) {
            r.s.host.ballHeld = 1;
            r.s.host.button = true;
            r.s.host.captured = true;
            anchor->m_nState = STATE_DRAG;
        }
        ASSERT_TRUE(r.rule.CheckAssembly());
        EXPECT_EQ(r.s.host.ballHeld, 0);
        EXPECT_FALSE(r.s.host.captured);
        EXPECT_EQ(r.s.host.buttonReleases, held ? 1 : 0);
        EXPECT_EQ(mark->m_nState, STATE_DEATH);
        EXPECT_FALSE(mark->IsVisible());
        EXPECT_FALSE(mark->IsActive());
        EXPECT_EQ(dying->m_nState, STATE_DEATH);
        EXPECT_TRUE(dying->IsVisible()) << "its own death handler hides it";
        // The let-go piece lies in the figure as a live ball from its next update on.
        anchor->Update(10);
        EXPECT_EQ(anchor->m_nState, STATE_LIVE);
        EXPECT_EQ(r.s.host.ballHeld, 0);
    }
}

TEST(PuzzleRule, PieceListsThatCanNeverComplete) {
    for (size_t pieces : {0u, 1u}) {
        SCOPED_TRACE(pieces);
        PuzzleRun r;
        r.ThreePieces();
        r.s.host.pieces.resize(pieces);
        r.At(r.s.content.blue, 0, 0);
        r.At(r.s.content.stone, 40, 0);
        EXPECT_FALSE(r.rule.CheckAssembly());
        EXPECT_FALSE(r.s.host.won);
    }
}

namespace {

// A level to write the layout beside, in a loose tree or a pack.
struct LayoutRun {
    BallContent content;
    ResourceID level;
    std::unique_ptr<Scene> scene;
    TestBallHost host;
    explicit LayoutRun(bool pack) {
        const int levels = content.c.AddGroup("Levels", CRV_NameType(1), "\\Levels\\");
        level = content.c.AddEntry(levels, "p_Level01.lvl", "level");
        scene = std::make_unique<Scene>(content.c, pack);
        host.ballList = &scene->List(0);
        host.io = scene->fx->io.get();
        host.levelID = level;
    }
    CRV_GameObject* Put(ResourceID id, float x, float y) {
        CRV_GameObject* o = scene->server->CreateObject(id, nullptr, nullptr);
        o->SetPosition({x, y, 0});
        return o;
    }
};

} // namespace

TEST(PuzzleLayout, FileBytesBesideTheLooseLevel) {
    LayoutRun r(false);
    r.Put(r.content.blue, 1.5f, -2.0f);
    r.Put(r.content.stone, -300, 0.25f)->SetActive(false); // dead or alive, every ball
    CRV_PuzzleRule rule(&r.host);
    ASSERT_TRUE(rule.WriteLayout());

    const std::optional<std::string> level = r.host.io->GetFullPath(r.level);
    ASSERT_TRUE(level);
    const std::optional<std::string> bytes = plat::ReadWholeFile(*level + ".pzl");
    ASSERT_TRUE(bytes);
    auto le = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    };
    const std::string expected = std::string("\x02\x00", 2) + le(r.content.blue) +
                                 le(0x3FC00000) /* 1.5 */ + le(0xC0000000) /* -2 */ +
                                 le(r.content.stone) + le(0xC3960000) /* -300 */ +
                                 le(0x3E800000) /* 0.25 */;
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(bytes->size(), 2u + 12u * 2);

    // Written again: the file is replaced, not appended to.
    r.scene->List(0).Clear();
    ASSERT_TRUE(rule.WriteLayout());
    EXPECT_EQ(plat::ReadWholeFile(*level + ".pzl"), std::string("\x00\x00", 2));
}

TEST(PuzzleLayout, NothingIsWrittenWithoutALoosePathOrWhenTheFolderIsGone) {
    LayoutRun pack(true);
    pack.Put(pack.content.blue, 0, 0);
    CRV_PuzzleRule inPack(&pack.host);
    EXPECT_FALSE(inPack.WriteLayout());

    LayoutRun none(false);
    none.host.levelID = RV_NONE_ID;
    EXPECT_FALSE(CRV_PuzzleRule(&none.host).WriteLayout());

    LayoutRun gone(false);
    const std::optional<std::string> level = gone.host.io->GetFullPath(gone.level);
    ASSERT_TRUE(level);
    std::filesystem::remove_all(std::filesystem::path(*level).parent_path());
    EXPECT_FALSE(CRV_PuzzleRule(&gone.host).WriteLayout());
}
