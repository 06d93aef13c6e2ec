// The bomb, multicolour ball, shuriken and time ball: the double click, the square hover, the
// blast, the colour cycle and petrification, the stars and the clock rewind.
#include <gtest/gtest.h>

#include <cmath>

#include "Kernel/scene/RV_GameObject.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;

namespace {

// Press and release over the ball, then `unheldMs` of live frames, then press and release again.
void DoubleClick(BallScene& s, CRV_GameObject* o, float unheldMs) {
    // Pointing at the ball's centre keeps the pointer inside the hover square for the whole double
    // click.
    s.Point(o->GetPosition().x, o->GetPosition().y);
    auto click = [&] {
        s.host.button = true;
        o->Update(1);
        o->Update(100); // however long the press is held
        s.host.button = false;
        o->Update(1);
    };
    click();
    // Each pass adds 1 ms without the button, so 299 gives 299 passes. As 299 must still fire and
    // 300 must not, neither the 100 ms hold nor the release frame of the first click may add to
    // the measured time.
    for (float t = 0; t + 1 <= unheldMs; t += 1) {
        s.host.button = false;
        o->Update(1);
    }
    s.host.button = true;
    o->Update(0); // the press frame counts no time
    s.host.button = false;
    o->Update(1);
}

// Searches all the lists, since balls, stones and effects are kept in different ones, and compares
// description IDs. Inactive objects are skipped because they can still be in a list.
size_t SpecialActiveOf(BallScene& s, ResourceID id) {
    size_t n = 0;
    for (auto& list : s.scene->host.lists)
        for (size_t i = 0; i < list->GetCount(); ++i) {
            CRV_GameObject* o = list->GetAt(i);
            n += o->IsActive() && o->GetBlockWord(CRV_GameObject::W_DESC_ID) == id;
        }
    return n;
}

} // namespace

TEST(SpecialBalls, DoubleClickFiresBelow300MsOfUnheldTime) {
    struct Case {
        const char* what;
        // A pointer to member, because the IDs exist only after each case has built its own scene.
        ResourceID BallContent::*desc;
        float gapMs;
        // The bomb goes to the action state, where it makes its explosion, while the shuriken and
        // the time ball go straight to death.
        int32_t firedState; // -1: not fired
    } cases[] = {
        {"bomb at 299", &BallContent::bomb, 299, STATE_ACTION},
        {"bomb at 300", &BallContent::bomb, 300, -1},
        {"shuriken at 100", &BallContent::shuriken, 100, STATE_DEATH},
        {"time ball at 299", &BallContent::timeBall, 299, STATE_DEATH},
        {"time ball at 400", &BallContent::timeBall, 400, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.*k.desc, 0, 0);
        ASSERT_EQ(o->m_nState, STATE_LIVE);
        DoubleClick(s, o, k.gapMs);
        if (k.firedState < 0) {
            EXPECT_EQ(o->m_nState, STATE_LIVE);
            // A second click that comes too late is not lost: the ball stays armed, so another
            // click can still complete a pair.
            EXPECT_EQ(static_cast<ClickBallData*>(o->m_pAutomatData.get())->bArmed, 1);
        } else {
            EXPECT_EQ(o->m_nState, k.firedState);
        }
        // Both the held ball and the pointer capture must be given up whether or not the double
        // click fired.
        EXPECT_EQ(s.host.ballHeld, 0);
        EXPECT_FALSE(s.host.captured);
    }
}

// The timer and the armed flag belong to each ball's own data. With one shared timer, the 500 ms
// that pass for the first ball would spoil the second ball's double click 50 ms apart.
TEST(SpecialBalls, EachBallTimesItsOwnDoubleClick) {
    BallScene s;
    CRV_GameObject* a = s.Live(s.content.timeBall, -100, 0);
    CRV_GameObject* b = s.Live(s.content.timeBall, 100, 0);
    // a is clicked once and then waits; b's double click does not count a's time.
    s.Point(-100, 0);
    s.host.button = true;
    a->Update(1);
    s.host.button = false;
    a->Update(1);
    for (int i = 0; i < 500; ++i)
        a->Update(1), b->Update(1);
    // Only the second ball is updated in here, so the first one stays live with its timer at 500
    // or more.
    DoubleClick(s, b, 50);
    EXPECT_EQ(b->m_nState, STATE_DEATH);
    EXPECT_EQ(a->m_nState, STATE_LIVE);
    EXPECT_GE(static_cast<ClickBallData*>(a->m_pAutomatData.get())->fClickTimer, 500);
}

// The point (19, 19) is about 26.9 from the centre, outside a circle of radius 20 but inside the
// square of half-width 20, and it still grabs. The edge itself is outside, so x = 20 does not.
TEST(SpecialBalls, HoverIsASquare) {
    struct Case {
        const char* what;
        float x, y;
        bool grabbed;
    } cases[] = {{"corner inside the square", 19, 19, true},
                 {"on the square's edge", 20, 0, false},
                 {"outside", 25, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.bomb, 0, 0);
        s.Point(k.x, k.y);
        s.host.button = true;
        o->Update(10);
        EXPECT_EQ(o->m_nState == STATE_DRAG, k.grabbed);
    }
}

// Reach is strict: a ball at 79 dies and one at 80 survives. Once the level is won, the bomb still
// loses its body and plays its own death sound, but kills nothing.
TEST(Bomb, BlastKillsWhatIsActiveWithin80WithTheSoundOfItsKind) {
    for (bool won : {false, true}) {
        SCOPED_TRACE(won);
        BallScene s;
        CRV_GameObject* bomb = s.Live(s.content.bomb, 0, 0);
        struct Victim {
            ResourceID id;
            float x;
            bool dies;
            ResourceID sound;
        } victims[] = {
            {s.content.blue, 79, true, s.content.blue},
            {s.content.blue, 80, false, RV_NONE_ID},
            {s.content.colour, -50, true, s.content.colour},
            {s.content.stone, 0.5f, true, s.content.stone},
            {s.content.joker, -79, true, RV_NONE_ID},
            {s.content.shuriken, 40, true, RV_NONE_ID},
            {s.content.obstacle, 60, true, RV_NONE_ID},
        };
        std::vector<CRV_GameObject*> made;
        for (const Victim& v : victims)
            made.push_back(s.Live(v.id, v.x, 0));
        // This ball is well within reach but inactive, so the blast must pass over it without
        // setting its state.
        CRV_GameObject* dead = s.Live(s.content.blue, 10, 0);
        dead->SetActive(false);
        s.host.won = won;
        bomb->m_nState = STATE_DEATH; // killed from outside: no explosion object
        bomb->Update(10);
        EXPECT_EQ(SpecialActiveOf(s, s.content.explosion), 0u);
        EXPECT_EQ(s.Data(bomb)->pBody, nullptr);
        EXPECT_EQ(s.host.Count(s.content.death, s.content.bomb), 1u);
        EXPECT_NE(dead->m_nState, STATE_DEATH);
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(made[i]->m_nState == STATE_DEATH, victims[i].dies && !won);
        }
        if (!won) {
            // Seven objects stand around the bomb and six die, yet only three of them are heard:
            // joker, shuriken and obstacle die in silence. The bomb's own sound makes four.
            EXPECT_EQ(s.host.Count(s.content.death), 4u); // bomb, blue, multicolour, stone
            EXPECT_EQ(s.host.Count(s.content.death, s.content.stone), 1u);
            EXPECT_EQ(s.host.Count(s.content.death, s.content.colour), 1u);
        }
    }
}

// Bombs stand at 0 and 70 and the ball at 140, so each gap is 70, within the blast, while the ball
// is out of the first bomb's reach.
TEST(Bomb, DetonationLeavesAnExplosionAndAChainOfBombsBlastsWithout) {
    BallScene s;
    CRV_GameObject* first = s.Live(s.content.bomb, 0, 0);
    CRV_GameObject* second = s.Live(s.content.bomb, 70, 0);
    CRV_GameObject* far = s.Live(s.content.blue, 140, 0); // only the second bomb reaches it
    first->m_nState = STATE_ACTION;
    // Detonation takes two updates: this one hides the bomb, leaves the explosion and sets the
    // death state, and the next one does the blast.
    first->Update(10);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(first->m_nState, STATE_DEATH);
    EXPECT_EQ(SpecialActiveOf(s, s.content.explosion), 1u);
    first->Update(10);
    EXPECT_EQ(second->m_nState, STATE_DEATH);
    second->Update(10);
    EXPECT_EQ(far->m_nState, STATE_DEATH);
    // The second bomb was put straight into the death state and so skipped the action step that
    // makes an explosion; the count stays at one.
    EXPECT_EQ(SpecialActiveOf(s, s.content.explosion), 1u);
}

TEST(Multicolour, CyclesItsColoursThenPetrifiesItsNeighbours) {
    for (int frames : {2, 3}) {
        SCOPED_TRACE(frames);
        // The argument sets how many animation frames the multicolour ball has, and so how many
        // colours it passes through.
        BallScene s(frames);
        CRV_GameObject* m = s.Live(s.content.colour, 0, 0);
        // This second ball is never updated. It shows that the current colour is kept in each
        // object and not in the description the two share.
        CRV_GameObject* other = s.Live(s.content.colour, 150, 0);
        EXPECT_EQ(s.host.Count(s.content.action, s.content.colour), 2u);
        struct Near {
            ResourceID id;
            float x;
            bool petrified;
        } near[] = {{s.content.blue, 43, true},      {s.content.blue, -44, false},
                    {s.content.stone, 0.5f, false},  {s.content.colour, 0, false},
                    {s.content.bomb, -20, true},     {s.content.joker, 30, true}};
        std::vector<CRV_GameObject*> made;
        s.Point(300, 300); // nothing hovered
        float t = 0;
        int32_t lastFrame = 0;
        for (; t < 20000 && m->m_nState != STATE_ACTION; t += 10) {
            m->Update(10);
            // Colours are compared only when the frame changes, and the frame number is the index
            // into the colour table.
            if (m->m_nAnimFrame != lastFrame) {
                lastFrame = m->m_nAnimFrame;
                int32_t c1 = 0, c2 = 0;
                RV_GetBallColours(m, c1, c2);
                EXPECT_EQ(c1, CRV_ColorAutomat::kColorCycleTable[lastFrame]);
                RV_GetBallColours(other, c1, c2); // a ball of the same description keeps its own
                EXPECT_EQ(c1, CRV_ColorAutomat::kColorCycleTable[0]);
            }
        }
        // Each frame but the last lasts 3500 ms and the last 2500 ms, so two frames give 6000 ms
        // and three give 9500 ms.
        const float expected = float(frames - 1) * 3500 + 2500;
        EXPECT_NEAR(t, expected, 100); // whole 10 ms frames
        EXPECT_EQ(m->m_nAnimFrame, frames - 1);
        // One more sound than there are frame changes: two frames mean one change but two sounds
        // by the time the action state is reached.
        EXPECT_EQ(s.host.Count(s.content.transform), size_t(frames));
        // The neighbours are placed only after the cycle is over, so the single update that
        // follows is the one that petrifies them.
        for (const Near& n : near)
            made.push_back(s.Live(n.id, n.x, 0));
        m->Update(10);
        EXPECT_FALSE(m->IsActive());
        EXPECT_EQ(s.Data(m)->pBody, nullptr);
        EXPECT_EQ(s.host.Count(s.content.petrify, s.content.colour), 1u);
        EXPECT_EQ(SpecialActiveOf(s, s.content.stone), 2u); // the one placed and the one it leaves
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(made[i]->m_bPetrified, near[i].petrified);
            // Petrified neighbours are marked and put into the death state together; stones and
            // other multicolour balls are left alone, however near. A ball at 43 is caught and one
            // at -44 is not.
            EXPECT_EQ(made[i]->m_nState == STATE_DEATH, near[i].petrified);
        }
    }
}

TEST(Multicolour, ChangesColourSilentlyWhileDragged) {
    BallScene s(3);
    CRV_GameObject* m = s.Live(s.content.colour, 0, 0);
    s.Point(0, 0);
    s.host.button = true;
    m->Update(10);
    ASSERT_EQ(m->m_nState, STATE_DRAG);
    // 400 updates of 10 ms make 4000 ms, past the first change at 3500 but short of a second at
    // 7000, so the frame is 1.
    for (int i = 0; i < 400; ++i)
        m->Update(10);
    EXPECT_EQ(m->m_nAnimFrame, 1);
    EXPECT_EQ(s.host.Count(s.content.transform), 0u);
}

// Death has three outcomes: eight stars with a death sound, one stone with a petrify sound, or
// nothing at all once the level is won.
TEST(Shuriken, ThrowsEightStarsOrTurnsToStone) {
    struct Case {
        const char* what;
        bool petrified, won;
        size_t stars, stones;
    } cases[] = {{"plain death", false, false, 8, 0},
                 {"petrified", true, false, 0, 1},
                 {"level won", false, true, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.shuriken, 20, 30);
        // Set as if the ball died while being dragged; its death must release the capture in all
        // three cases.
        s.host.captured = true;
        s.host.won = k.won;
        o->m_bPetrified = k.petrified;
        o->m_nState = STATE_DEATH;
        o->Update(10);
        EXPECT_FALSE(s.host.captured);
        EXPECT_EQ(s.Data(o)->pBody, nullptr);
        EXPECT_EQ(SpecialActiveOf(s, s.content.star), k.stars);
        EXPECT_EQ(SpecialActiveOf(s, s.content.stone), k.stones);
        EXPECT_EQ(s.host.Count(s.content.death), k.stars ? 1u : 0u);
        EXPECT_EQ(s.host.Count(s.content.petrify), k.petrified ? 1u : 0u);
        if (!k.stars)
            continue;
        size_t n = 0;
        CRV_ObjectList& effects = s.scene->List(2);
        for (size_t i = 0; i < effects.GetCount(); ++i) {
            CRV_GameObject* star = effects.GetAt(i);
            // Other effects may share this list, so only stars are compared.
            if (star->GetBlockWord(CRV_GameObject::W_DESC_ID) != s.content.star)
                continue;
            auto* d = static_cast<StarData*>(star->m_pAutomatData.get());
            // Stars must appear in the list in the order of the velocity table, since the running
            // count is used as the row.
            EXPECT_FLOAT_EQ(d->fVelocityX, CRV_ShurikenAutomat::kStarVelocities[n][0]);
            EXPECT_FLOAT_EQ(d->fVelocityY, CRV_ShurikenAutomat::kStarVelocities[n][1]);
            EXPECT_FLOAT_EQ(star->GetPosition().x, 20);
            ++n;
        }
        EXPECT_EQ(n, 8u);
        // The loop only compares the stars with the table, so a wrong table would pass there; this
        // fixed number ties down one of its values.
        EXPECT_FLOAT_EQ(CRV_ShurikenAutomat::kStarVelocities[1][0], 0.2142132f);
    }
}

// The target is the level time less a quarter of the limit, never below 0. A limit of 120 s takes
// off 30000 ms: 100000 becomes 70000, 30001 becomes 1 and 10000 stops at 0. With no limit nothing
// is taken off, but the rewind still starts.
TEST(TimeBall, WindsTheClockBackAQuarterOfTheLimit) {
    struct Case {
        int32_t levelMs, limit, target;
        bool petrified;
    } cases[] = {{10000, 120, 0, false},
                 {100000, 120, 70000, false},
                 {100000, 120, 70000, true},
                 {30001, 120, 1, false},
                 {5000, 0, 5000, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.levelMs);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.timeBall, 0, 0);
        s.host.levelMs = k.levelMs;
        s.host.limitSeconds = k.limit;
        o->m_bPetrified = k.petrified;
        o->m_nState = STATE_DEATH;
        o->Update(10);
        EXPECT_TRUE(s.host.rewinding);
        EXPECT_EQ(s.host.rewindTarget, k.target);
        EXPECT_EQ(SpecialActiveOf(s, s.content.timeFx), 1u);
        // Unlike the shuriken, a petrified time ball leaves its stone in addition to its normal
        // effect, and it plays the death sound instead of the petrify one.
        EXPECT_EQ(SpecialActiveOf(s, s.content.stone), k.petrified ? 1u : 0u);
        EXPECT_EQ(s.host.Count(s.content.death, s.content.timeBall), 1u);
        EXPECT_EQ(s.host.Count(s.content.petrify), 0u);
    }
}
