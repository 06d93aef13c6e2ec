// The combo rule over hand-placed balls: which chains are found, what dies, what scores, the
// sounds and the popup, and a grid that balls outside it cannot break.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "Kernel/scene/RV_GameObject.h"
#include "game/rules/RV_ComboRules.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;

namespace {

constexpr int S = 1; // sideways: halves left | right
constexpr int V = 0; // one above the other

// The multiplier is stored as one less than the factor it gives: 1 is x2, 2 is x3, 3 is x4, and
// the default 0 leaves the score as it is.
struct Placed {
    int first, second, orientation; // first < 0: the joker
    float x, y;
    int32_t multiplier = 0;
};

// The entries of dead follow the order of the Put calls, so a table row can list its expected
// deaths beside its balls.
struct Outcome {
    std::vector<bool> dead;
    int32_t scored = 0;
    size_t sounds = 0;
};

// The rule is built on the address of s.host, so s is declared before it, and a copied run would
// have a rule that still points at the first run's host.
struct ComboRun {
    BallScene s;
    CRV_ComboRule rule{&s.host};
    std::vector<CRV_GameObject*> balls;

    explicit ComboRun(uint8_t minimum) {
        s.host.comboLength = minimum;
        s.host.digit = s.content.digit;
        s.host.soundKey = s.content.blue;
    }
    CRV_GameObject* Put(const Placed& p) {
        // The sign has to be tested before the lookup, since a joker's negative first would index
        // outside the colour table.
        const ResourceID id = p.first < 0 ? s.content.joker
                                          : s.content.twoColour[p.first][p.second][p.orientation];
        CRV_GameObject* o = s.Create(id, p.x, p.y, 0, 0, p.multiplier);
        balls.push_back(o);
        return o;
    }
    // Runs one pass of the rule and reads the result back from the balls and the host. The score
    // is the host's running total, so a second call on the same run includes what the first one
    // scored.
    Outcome Check() {
        rule.Check();
        Outcome r;
        for (CRV_GameObject* o : balls)
            r.dead.push_back(o->m_nState == STATE_DEATH);
        r.scored = s.host.levelScore;
        r.sounds = s.host.Count(s.content.combo, s.content.blue);
        return r;
    }
};

// A step of 40 units is eight grid cells of 5 units, the distance at which neighbouring balls
// link.
std::vector<Placed> Row(int n, float x0, float step, int32_t multiplier = 0) {
    std::vector<Placed> r;
    for (int i = 0; i < n; ++i)
        r.push_back({1, 1, S, x0 + step * float(i), 0, multiplier});
    return r;
}

} // namespace

TEST(ComboRule, LayoutTable) {
    struct Case {
        const char* what;
        uint8_t minimum;
        std::vector<Placed> balls;
        std::vector<bool> dead;
        int32_t scored;
        size_t sounds;
    };
    std::vector<Placed> seven = Row(7, -120, 40);
    // The stored 1 and 2 stand for x2 and x3. Four balls at minimum 3 are worth 25 points, and 25
    // * 2 * 3 = 150.
    std::vector<Placed> coded = Row(4, 0, 40);
    coded[1].multiplier = 1, coded[3].multiplier = 2;
    std::vector<Placed> fours = Row(3, 0, 40, 3);
    fours[1].multiplier = 0;
    // Points are 5 for each ball up to the minimum and 10 for each one beyond it: three balls give
    // 15 at minimum 3 but 10 + 10 = 20 at minimum 2, and the six that count out of seven give 15 +
    // 30 = 45. Places are measured in cells from the chain's first ball, one cell of error
    // allowed. In the drift case x = 0, 44, 76, 124 fall in cells 60, 69, 75, 85, each within one
    // of 60, 68, 76, 84, though 75 to 85 alone would be too wide a gap.
    const Case cases[] = {
        {"red|blue links blue|green", 2, {{1, 2, S, 0, 0}, {2, 3, S, 40, 0}}, {true, true}, 10, 1},
        {"red|blue does not link green|blue", 2, {{1, 2, S, 0, 0}, {3, 2, S, 40, 0}},
         {false, false}, 0, 0},
        {"a sideways ball does not link one above the other", 2,
         {{1, 1, S, 0, 0}, {1, 1, V, 40, 0}}, {false, false}, 0, 0},
        {"a joker links unrelated colours on both sides", 3,
         {{1, 2, S, 0, 0}, {-1, 0, S, 40, 0}, {3, 0, S, 80, 0}}, {true, true, true}, 15, 1},
        {"seven in a row with 3 scores the first six", 3, seven,
         {true, true, true, true, true, true, false}, 45, 1},
        {"listed right to left, the chain still starts at its leftmost ball", 2,
         {{1, 1, S, 80, 0}, {1, 1, S, 40, 0}, {1, 1, S, 0, 0}}, {true, true, true}, 20, 1},
        {"horizontal and vertical share a ball; the vertical plays n + 1 sounds", 2,
         {{1, 1, S, 0, 0}, {1, 1, S, 40, 0}, {1, 1, V, 40, -40}}, {true, true, true}, 20, 1 + 3},
        {"two horizontal chains: only the first scores", 2,
         {{1, 1, S, 0, 0}, {1, 1, S, 40, 0}, {1, 1, S, 0, 100}, {1, 1, S, 40, 100}},
         {true, true, false, false}, 10, 1},
        {"x2 and x3 balls multiply by 6", 3, coded, {true, true, true, true}, 150, 1},
        {"two x4 balls multiply by 16", 3, fours, {true, true, true}, 240, 1},
        {"a drift of 4 units either way per ball links", 3,
         {{1, 1, S, 0, 0}, {1, 1, S, 44, 0}, {1, 1, S, 76, 0}, {1, 1, S, 124, 0}},
         {true, true, true, true}, 25, 1},
        {"vertical: a ball 4 units low links", 2, {{1, 1, V, 0, 0}, {1, 1, V, 0, -44}},
         {true, true}, 10, 3},
        {"vertical: a sideways ball of one colour starts a column", 2,
         {{1, 1, S, 0, 0}, {1, 1, V, 0, -40}}, {true, true}, 10, 3},
        {"vertical: a sideways ball of one colour links inside a column", 3,
         {{1, 1, V, 0, 0}, {1, 1, S, 0, -40}, {1, 1, V, 0, -80}}, {true, true, true}, 15, 4},
        {"vertical: a sideways ball of two colours breaks a column", 3,
         {{1, 1, V, 0, 0}, {1, 2, S, 0, -40}, {1, 1, V, 0, -80}}, {false, false, false}, 0, 0},
        {"vertical: top second colour must match the lower first", 2,
         {{1, 2, V, 0, 0}, {3, 2, V, 0, -40}}, {false, false}, 0, 0},
        {"a gap of 47 from x = 0 still links (cells round)", 2,
         {{1, 1, S, 0, 0}, {1, 1, S, 47, 0}}, {true, true}, 10, 1},
        {"a gap of 47 from x = 2.4 does not", 2, {{1, 1, S, 2.4f, 0}, {1, 1, S, 49.4f, 0}},
         {false, false}, 0, 0},
        {"a gap of 48 does not", 2, {{1, 1, S, 0, 0}, {1, 1, S, 48, 0}}, {false, false}, 0, 0},
        {"minimum 0: a lone ball scores", 0, {{1, 2, S, 0, 0}}, {true}, 10, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ComboRun run(k.minimum);
        for (const Placed& p : k.balls)
            run.Put(p);
        const Outcome r = run.Check();
        EXPECT_EQ(r.dead, k.dead);
        EXPECT_EQ(r.scored, k.scored);
        EXPECT_EQ(run.s.host.gameScore, k.scored);
        EXPECT_EQ(r.sounds, k.sounds);
        // The pass must leave no ball behind in the grid, because the same rule object is used for
        // the next check and a leftover cell could link to a ball that has died or moved.
        EXPECT_TRUE(run.rule.Grid().IsEmpty());
    }
}

TEST(ComboRule, OnlyActiveOrdinaryBallsAndJokersTakePart) {
    ComboRun run(2);
    run.Put({1, 1, S, 0, 0});
    CRV_GameObject* off = run.Put({1, 1, S, 40, 0});
    off->SetActive(false);
    // Made through the scene rather than Put, so it is not in the run's list of balls. It shares
    // the place of the inactive ball, and neither may serve as the second link that minimum 2 asks
    // for.
    CRV_GameObject* stone = run.s.Create(run.s.content.stone, 40, 0);
    EXPECT_EQ(run.Check().scored, 0);
    EXPECT_NE(stone->m_nState, STATE_DEATH);

    // A ball a level trigger waits on breaks a row that would otherwise be a chain.
    ComboRun awaited(3);
    for (const Placed& p : Row(3, 0, 40))
        awaited.Put(p);
    // Without the middle ball the outer two are 80 apart, so no chain reaches 3. Once the host
    // stops waiting, the next check finds the same three balls and kills them.
    awaited.s.host.awaited = awaited.balls[1];
    EXPECT_EQ(awaited.Check().dead, (std::vector<bool>{false, false, false}));
    awaited.s.host.awaited = nullptr;
    EXPECT_EQ(awaited.Check().dead, (std::vector<bool>{true, true, true}));
}

TEST(ComboRule, ScoringLetsGoOfTheHeldBallAndShowsThePopup) {
    struct Case {
        const char* what;
        std::vector<Placed> balls;
        float x, y;
        int32_t points, multiplier;
    } cases[] = {
        {"horizontal: over the middle, 20 above the first", {{1, 1, S, 0, 10, 1}, {1, 1, S, 40, 12}, {1, 1, S, 80, 8}},
         40 - 50, 30, 15, 2},
        {"vertical: left of the first, 25 above the middle",
         {{1, 1, V, 20, 40}, {1, 1, V, 20, 0}, {1, 1, V, 20, -40}}, 20 - 50, 0 + 25, 15, 1},
    };
    // The heights 10, 12 and 8 all round to row 62, so the balls still link, yet they differ
    // enough to show which one the popup is placed by: 30 is 20 above the first ball, where the
    // middle one would give 32.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ComboRun run(3);
        for (const Placed& p : k.balls)
            run.Put(p);
        run.s.host.ballHeld = 1;
        run.s.host.button = true;
        run.s.host.captured = true;
        run.Check();
        EXPECT_EQ(run.s.host.ballHeld, 0);
        EXPECT_FALSE(run.s.host.button);
        EXPECT_FALSE(run.s.host.captured);
        CRV_ObjectList& fx = run.s.scene->List(2);
        // The popup is recognised by the digit resource that the run handed to the host, since the
        // effects list may hold other objects too.
        CRV_GameObject* popup = nullptr;
        for (size_t i = 0; i < fx.GetCount(); ++i)
            if (fx.GetAt(i)->GetBlockWord(CRV_GameObject::W_DESC_ID) == run.s.content.digit)
                popup = fx.GetAt(i);
        ASSERT_NE(popup, nullptr);
        EXPECT_FLOAT_EQ(popup->GetPosition().x, k.x);
        EXPECT_FLOAT_EQ(popup->GetPosition().y, k.y);
        EXPECT_EQ(popup->m_nPopupPoints, k.points);
        EXPECT_EQ(popup->m_nPopupMultiplier, k.multiplier);
    }
}

TEST(ComboRule, ScoresSaturateRatherThanWrap) {
    // Fourteen x4 balls: 105 points times 4^14 is far beyond 32 bits.
    ComboRun run(7);
    // Fourteen balls from -260 to 260 occupy columns 8 to 112, so the whole row fits in the grid.
    // At minimum 7 they are worth 7 * 5 + 7 * 10 = 105 points before the multipliers.
    for (const Placed& p : Row(14, -260, 40, 3))
        run.Put(p);
    run.s.host.gameScore = 1000;
    run.Check();
    EXPECT_EQ(run.s.host.levelScore, INT32_MAX);
    EXPECT_EQ(run.s.host.gameScore, INT32_MAX);

    ComboRun near(2);
    near.Put({1, 1, S, 0, 0});
    near.Put({1, 1, S, 40, 0});
    // Only the level score is near the limit here. The 10 points push it to the maximum while the
    // game score takes them in full, so each total is limited on its own.
    near.s.host.levelScore = INT32_MAX - 3;
    near.Check();
    EXPECT_EQ(near.s.host.levelScore, INT32_MAX);
    EXPECT_EQ(near.s.host.gameScore, 10);
}

// The cell is x / 5 + 60 rounded to the nearest, halves upwards: 2.5 gives 60.5 and so 61, while
// -2.5 gives 59.5 and so 60. Columns 0 to 119 therefore cover x from -302.5 up to, but not
// including, 297.5.
TEST(ComboGrid, CellsRoundHalvesUpAndRefuseWhatIsNotANumber) {
    struct Case {
        float x;
        bool ok;
        int32_t cell;
    } cases[] = {{0, true, 60},      {2.5f, true, 61},     {-2.5f, true, 60}, {-12.5f, true, 58},
                 {-302.5f, true, 0}, {297.4f, true, 119},
                 {NAN, false, 0},    {INFINITY, false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        int32_t column = 0, row = 0;
        EXPECT_EQ(CRV_ComboGrid::CellOf(k.x, 0, column, row), k.ok);
        if (k.ok) {
            EXPECT_EQ(column, k.cell);
            EXPECT_EQ(row, 60);
        }
    }
}

// The first two balls miss the grid by a single cell: -303 falls in column -1 and 298 in column
// 120. The pair at 0 and 40 must still score its 10 points.
TEST(ComboGrid, BallsOutsideTheGridNeitherWriteNorBlockAChain) {
    ComboRun run(2);
    const float far = 1.0e9f;
    for (Placed p : std::vector<Placed>{{1, 1, S, -303, 0}, {1, 1, S, 298, 0}, {1, 1, S, 0, far},
                                        {1, 1, S, -far, -far}, {1, 1, S, 0, 0}, {1, 1, S, 40, 0}})
        run.Put(p);
    CRV_GameObject* nan = run.Put({1, 1, S, 0, 0});
    // The ball is created at an ordinary place and moved afterwards, so the bad coordinates are
    // met by the check and not by the creation.
    nan->SetPosition({NAN, 0, 0});
    CRV_GameObject* inf = run.Put({1, 1, S, 0, 0});
    inf->SetPosition({INFINITY, -INFINITY, 0});
    const Outcome r = run.Check();
    EXPECT_EQ(r.scored, 10);
    EXPECT_TRUE(r.dead[4] && r.dead[5]);
    EXPECT_FALSE(r.dead[6] || r.dead[7]);
    EXPECT_TRUE(run.rule.Grid().IsEmpty());

    CRV_ComboGrid grid;
    grid.Set(-1, 0, 7);
    grid.Set(120, 5, 7);
    grid.Set(5, 120, 7);
    EXPECT_TRUE(grid.IsEmpty());
    grid.Set(119, 119, 3);
    // Lookup also accepts a ball in a neighbouring cell, even when the cell asked for lies just
    // outside the grid, whereas At reads the exact cell and reports one outside as empty.
    EXPECT_EQ(grid.Lookup(120, 120), 3);
    EXPECT_EQ(grid.At(120, 120), CRV_ComboGrid::kEmpty);
}
