// The ordinary ball on a real physics world: birth and launch, hover and grab, the drag spring,
// hint arrows, death paths, gravity and force zones, and the velocity hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/scene/RV_GameObject.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;
namespace phys = plat::physics;

namespace {

// The cast is unchecked, so the object must carry OrdinaryBallData; the stone and joker balls in
// these tests go through it too. The automat data stays owned by the object, so the pointer must
// not be deleted or kept beyond it.
OrdinaryBallData* Ord(CRV_GameObject* o) {
    return static_cast<OrdinaryBallData*>(o->m_pAutomatData.get());
}

// Walks all lists of the scene host and counts by descriptor id. Objects that are no longer active
// are skipped, so a dead ball still sitting in a list does not count.
size_t ActiveOf(BallScene& s, ResourceID id) {
    size_t n = 0;
    for (auto& list : s.scene->host.lists)
        for (size_t i = 0; i < list->GetCount(); ++i) {
            CRV_GameObject* o = list->GetAt(i);
            // The bool adds 1 or 0, so this line is both the test and the count.
            n += o->IsActive() && o->GetBlockWord(CRV_GameObject::W_DESC_ID) == id;
        }
    return n;
}

} // namespace

TEST(BallBirth, ThirteenStepsToFullSizeInTheBallGroupWithTheOverlayOfItsCode) {
    // The multiplier code is one higher than the overlay index: code 1 gives signs[0] (x2) and
    // code 3 gives signs[2] (x4). Codes 0 and 4 give no overlay, and a stone gets none even with a
    // code that would be valid on the blue ball.
    struct Case {
        const char* what;
        bool stone;
        int32_t multiplier;
        int overlay; // index into x2..x4, -1 none
    } cases[] = {
        {"no multiplier", false, 0, -1}, {"x2", false, 1, 0}, {"x4", false, 3, 2},
        {"code 4 is none", false, 4, -1}, {"stone never has one", true, 2, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = s.Create(k.stone ? s.content.stone : s.content.blue, 10, 20, 0, 0,
                                     k.multiplier);
        // Stops one update short of the change of state, so that both sides of it can be checked:
        // twelve updates leave the ball in birth, the thirteenth makes it live.
        for (int i = 0; i < 12; ++i)
            o->Update(10);
        EXPECT_EQ(o->m_nState, STATE_BIRTH);
        phys::Body* body = s.Data(o)->pBody;
        ASSERT_NE(body, nullptr);
        // Until the ball is live its body stays in the default group; the ball material is
        // expected only after the thirteenth update.
        EXPECT_EQ(body->GetMaterialGroup(), phys::World::kDefaultGroup);
        // The radius follows the scale times 31.25: 0.6 gives 18.75 here, and the final 0.64 gives
        // the 20 checked below.
        EXPECT_NEAR(body->GetShape()->Radius(), 0.6f * 31.25f, 1e-3);
        o->Update(10);
        EXPECT_EQ(o->m_nState, STATE_LIVE);
        EXPECT_FLOAT_EQ(o->m_vScale.x, 0.64f);
        if (!k.stone) { // the blue ball has a child, which grows with it
            ASSERT_NE(o->GetChild(0), nullptr);
            EXPECT_FLOAT_EQ(o->GetChild(0)->m_vScale.y, 0.64f);
        }
        EXPECT_FLOAT_EQ(body->GetShape()->Radius(), 20);
        EXPECT_EQ(body->GetMaterialGroup(), s.host.ballMaterial);
        CRV_GameObject* overlay = Ord(o)->pOverlay;
        const ResourceID signs[3] = {s.content.x2, s.content.x3, s.content.x4};
        if (k.overlay < 0) {
            EXPECT_EQ(overlay, nullptr);
        } else {
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->GetBlockWord(CRV_GameObject::W_DESC_ID), signs[k.overlay]);
        }
    }
}

TEST(BallBirth, LaunchPushesDuringBirthThenGravityTakesOver) {
    BallScene s;
    s.host.gravity = -500;
    CRV_GameObject* launched = s.Create(s.content.blue, -100, 0, 0, 100); // to the right
    CRV_GameObject* hanging = s.Create(s.content.blue, 100, 0);
    CRV_GameObject* stone = s.Create(s.content.stone, 0, 100);
    s.Frame(); // the bodies are made after this frame's step
    s.Frame();
    EXPECT_FLOAT_EQ(s.Data(stone)->pBody->GetMass(), 4);
    EXPECT_FLOAT_EQ(s.Data(launched)->pBody->GetMass(), 1);
    // With the two frames above this makes thirteen, the length of a birth. The ball without a
    // launch must not move at all during them, even though gravity is already set.
    for (int i = 0; i < 11; ++i) {
        s.Frame();
        EXPECT_FLOAT_EQ(hanging->GetPosition().y, 0) << i;
    }
    EXPECT_EQ(hanging->m_nState, STATE_LIVE);
    // The bound is loose on purpose of the check: it proves a push to the right, not an exact
    // distance.
    EXPECT_GT(launched->GetPosition().x, -100 + 5);
    EXPECT_NEAR(launched->GetPosition().y, 0, 1e-3); // no gravity while launched
    // Gravity acts only once the ball is live, so a few more frames are needed before a fall can
    // be seen.
    for (int i = 0; i < 5; ++i)
        s.Frame();
    EXPECT_LT(hanging->GetPosition().y, -0.1f);
}

TEST(BallLive, HoverAndGrabTable) {
    // The ball sits at (50, 50) with radius 20. A pointer at x 70 is exactly 20 away and still
    // grabs, 71 does not. At (68, 68) both offsets are 18, inside the bounding square, but the
    // distance is about 25.5. The last three rows point at the centre, so only the host flag can
    // stop the grab.
    struct Case {
        const char* what;
        float px, py;
        bool held, won, lost;
        bool grabbed;
    } cases[] = {
        {"centre", 50, 50, false, false, false, true},
        {"exactly d/2 away", 70, 50, false, false, false, true},
        {"just outside", 71, 50, false, false, false, false},
        {"diagonal corner is outside the circle", 68, 68, false, false, false, false},
        {"another ball is held", 50, 50, true, false, false, false},
        {"level won", 50, 50, false, true, false, false},
        {"level lost", 50, 50, false, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.blue, 50, 50);
        s.host.ballHeld = k.held;
        s.host.won = k.won;
        s.host.lost = k.lost;
        s.Point(k.px, k.py);
        s.host.button = true;
        o->Update(10);
        // Compares both ways: a grab that should not happen fails just like one that is missing.
        EXPECT_EQ(o->m_nState == STATE_DRAG, k.grabbed);
        if (!k.grabbed)
            continue;
        EXPECT_TRUE(s.host.captured);
        EXPECT_EQ(s.host.ballHeld, 1);
        ASSERT_NE(Ord(o)->pGlow, nullptr);
        EXPECT_FLOAT_EQ(Ord(o)->pGlow->m_pMaterial->material.diffuse.a, 0.5f);
        // The grab offset is pointer minus ball in x but ball minus pointer in y. For the pointer
        // at (70, 50) that is 20 and 0.
        EXPECT_FLOAT_EQ(s.Data(o)->fGrabX, k.px - 50);
        EXPECT_FLOAT_EQ(s.Data(o)->fGrabY, 50 - k.py);
    }
}

TEST(BallDrag, SpringIsClampedFarAwayAndReleaseEndsTheHold) {
    BallScene s;
    CRV_GameObject* o = s.Live(s.content.blue, 0, 0);
    // A marker value: the force callback must leave the stored velocity alone during a drag, which
    // the check for 77 after the loop relies on.
    o->m_vVelocity[0] = 77; // from before the grab
    // Grabbed off centre, so (5, -3) becomes the rest point of the spring. The cases below are
    // written as offsets from it, because only movement since the grab should pull.
    s.Point(5, -3);
    s.host.button = true;
    o->Update(10);
    ASSERT_EQ(o->m_nState, STATE_DRAG);
    phys::Body* body = s.Data(o)->pBody;
    // Each axis is limited on its own. In the last row -25 units would give -125000 and is held at
    // -100000, while 1 unit in y still gives the full 5000.
    struct Case {
        float px, py;
        float fx, fy;
    } cases[] = {
        {5 + 10, -3, 50000, 0},                 // 10 units off: 5000 a unit
        {5 + 20, -3 - 30, 100000, -100000},     // 20 and more: held to the limit
        {5 - 25, -3 + 1, -100000, 5000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.px);
        s.Point(k.px, k.py);
        // Cleared so that the force read below comes from this call alone; the velocity is set to
        // non-zero so that its reset to 0 shows.
        body->SetForce({0, 0, 0});
        body->SetVelocity({30, 40, 0});
        // Called directly, without stepping the world, so the ball stays at the origin and the
        // distances in the table remain exact.
        CRV_BallBase::BallForceAndTorque(*body);
        EXPECT_FLOAT_EQ(body->GetForce().x, k.fx);
        EXPECT_FLOAT_EQ(body->GetForce().y, k.fy);
        EXPECT_FLOAT_EQ(body->GetVelocity().x, 0);
    }
    EXPECT_FLOAT_EQ(o->m_vVelocity[0], 77);
    // Taken before the release, so the glow can still be checked whatever the ball then does with
    // its own pointer.
    CRV_GameObject* glow = Ord(o)->pGlow;
    // With the button still down an update must keep the drag going; only letting go ends it.
    o->Update(10);
    EXPECT_EQ(o->m_nState, STATE_DRAG);
    s.host.button = false;
    o->Update(10);
    EXPECT_EQ(o->m_nState, STATE_LIVE);
    EXPECT_EQ(s.host.ballHeld, 0);
    EXPECT_FALSE(s.host.captured);
    EXPECT_FALSE(glow->IsVisible() || glow->IsActive());
}

TEST(BallLive, HintArrowsTable) {
    struct Case {
        const char* what;
        // A pointer to member, since the ids belong to the content of a scene and each case builds
        // a new one.
        ResourceID BallContent::*desc;
        bool arrows, puzzle;
        int32_t mode; // 0: no arrows
    } cases[] = {
        {"two colours side by side", &BallContent::blue, true, false, 1},
        {"setting off", &BallContent::blue, false, false, 0},
        {"puzzle level", &BallContent::blue, true, true, 0},
        {"joker", &BallContent::joker, true, false, 0},
        {"stone", &BallContent::stone, true, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.*k.desc, 0, 0);
        s.host.arrows = k.arrows;
        s.host.puzzle = k.puzzle;
        // Within the radius of 20 and with the button up, so the ball is only hovered, not
        // grabbed.
        s.Point(3, 3);
        o->Update(10);
        CRV_GameObject* a = Ord(o)->pArrows;
        if (!k.mode) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_nArrowMode, k.mode);
        a->Update(10); // its birth hides the vertical pair
        EXPECT_TRUE(a->GetChild(0)->IsVisible());
        EXPECT_FALSE(a->GetChild(2)->IsVisible());
        EXPECT_FLOAT_EQ(a->GetChild(1)->m_pMaterial->material.diffuse.a, 0.8f);
        {
            // Grabbed and carried, the ball keeps its arrows and its glow on it.
            BallScene held;
            CRV_GameObject* b = held.Live(held.content.*k.desc, 0, 0);
            held.host.arrows = true;
            held.Point(3, 3);
            // This first update hovers and brings up the arrows; the button goes down only
            // afterwards, so the grab starts with arrows already present.
            b->Update(10);
            held.host.button = true;
            b->Update(10);
            ASSERT_EQ(b->m_nState, STATE_DRAG);
            // Moves the ball directly and keeps its z. The next update has to bring both followers
            // to the new place.
            b->SetPosition({40, -25, b->GetPosition().z});
            b->Update(10);
            for (CRV_GameObject* follower : {Ord(b)->pArrows, Ord(b)->pGlow}) {
                ASSERT_NE(follower, nullptr);
                EXPECT_FLOAT_EQ(follower->GetPosition().x, 40);
                EXPECT_FLOAT_EQ(follower->GetPosition().y, -25);
            }
        }
        // Moving away hides them and their children.
        s.Point(100, 100);
        o->Update(10);
        EXPECT_FALSE(a->IsVisible() || a->IsActive());
        for (uint16_t i = 0; i < 4; ++i)
            EXPECT_FALSE(a->GetChild(i)->IsActive());
        EXPECT_EQ(Ord(o)->bHintShown, 0);
    }
}

TEST(BallDeath, RippleAndParticlesOrStoneAndNoBodyLeft) {
    for (bool petrified : {false, true}) {
        SCOPED_TRACE(petrified);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.blue, 30, 40);
        // It never gets an update before its death, so it has no body. That is why the body count
        // drops by one although two balls die.
        CRV_GameObject* unborn = s.Create(s.content.blue, -30, 40); // killed before its birth
        const size_t bodies = s.world->GetBodyCount();
        // Set by hand as if a ball were being held, to show that death also gives up the hold and
        // the mouse capture.
        s.host.ballHeld = 1;
        s.host.captured = true;
        o->m_bPetrified = unborn->m_bPetrified = petrified;
        // The state is forced, and the next update of each ball carries out the death.
        o->m_nState = unborn->m_nState = STATE_DEATH;
        o->Update(10);
        unborn->Update(10);
        EXPECT_FALSE(o->IsVisible() || o->IsActive());
        EXPECT_EQ(s.Data(o)->pBody, nullptr);
        EXPECT_EQ(s.Data(o)->bNeedsBody, 1);
        EXPECT_EQ(s.world->GetBodyCount(), bodies - 1);
        EXPECT_EQ(s.host.ballHeld, 0);
        EXPECT_FALSE(s.host.captured);
        EXPECT_FALSE(o->m_bPetrified);
        if (petrified) {
            // Each petrified ball leaves one stone, including the one killed before its birth.
            EXPECT_EQ(ActiveOf(s, s.content.stone), 2u);
            EXPECT_EQ(s.host.Count(s.content.petrify, s.content.blue), 2u);
            EXPECT_EQ(ActiveOf(s, s.content.particle), 0u);
        } else {
            EXPECT_EQ(ActiveOf(s, s.content.ripple), 2u);
            // Ten particles for each of the two balls.
            EXPECT_EQ(ActiveOf(s, s.content.particle), 20u);
            EXPECT_TRUE(s.host.sounds.empty());
            for (size_t i = 0; i < s.scene->List(2).GetCount(); ++i) {
                CRV_GameObject* p = s.scene->List(2).GetAt(i);
                // Particles of the other ball are skipped: it died at x -30, so they would fail
                // the ranges below. Around (30, 40) the allowed offsets run from -10 to 9 on both
                // axes.
                if (p->GetBlockWord(CRV_GameObject::W_DESC_ID) != s.content.particle ||
                    p->m_pSpawner != o)
                    continue;
                EXPECT_GE(p->GetPosition().x, 20);
                EXPECT_LE(p->GetPosition().x, 39);
                EXPECT_GE(p->GetPosition().y, 30);
                EXPECT_LE(p->GetPosition().y, 49);
            }
        }
    }
}

TEST(BallForces, ForceZonesContainStrictlyAndVelocityIsClamped) {
    // A zone 100 x 50 pixels at (400, 250): game x in (0, 100), y in (0, 50).
    const RV_ZoneForce push[] = {{300, 0}, {0, 100}};
    // Points on an edge count as outside; (0.5, 49.5) is half a unit within the corner and counts
    // as inside.
    struct Case {
        const char* what;
        float x, y;
        bool inside;
    } cases[] = {
        {"inside", 50, 25, true},     {"left edge", 0, 25, false},  {"right edge", 100, 25, false},
        {"bottom edge", 50, 0, false}, {"top edge", 50, 50, false}, {"just inside", 0.5f, 49.5f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        s.host.gravity = -500;
        s.host.zones.push_back({400, 250, 100, 50, push});
        CRV_GameObject* o = s.Live(s.content.stone, k.x, k.y);
        phys::Body* body = s.Data(o)->pBody;
        // Fixes the mass at 4, so the weight is 4 * -500 = -2000 in every case.
        body->SetMassMatrix(4, 1, 1, 1);
        body->SetVelocity({1500, -2000, 0});
        CRV_BallBase::BallForceAndTorque(*body);
        // Both forces of the zone add up to (300, 100). Inside, y is therefore -2000 + 100 =
        // -1900; outside only the weight remains.
        EXPECT_FLOAT_EQ(body->GetForce().x, k.inside ? 300 : 0);
        EXPECT_FLOAT_EQ(body->GetForce().y, 4 * -500 + (k.inside ? 100 : 0));
        // The callback hands the body's velocity to the object with each axis clamped to 1000.
        // Shortening the vector as a whole would give (600, -800) instead.
        EXPECT_FLOAT_EQ(o->m_vVelocity[0], 1000);
        EXPECT_FLOAT_EQ(o->m_vVelocity[1], -1000);
    }
}

TEST(BallAutomats, SameRunTwiceGivesTheSamePositionsBitForBit) {
    // Builds the scene, world and balls from nothing on each call, so the second run inherits no
    // state from the first.
    auto run = [] {
        BallScene s;
        s.host.gravity = -600;
        std::vector<CRV_GameObject*> balls;
        // Every fifth ball is a stone, starting with the first. The remainders spread the balls
        // without random numbers: i = 10 lands at (-70, 60).
        for (int i = 0; i < 30; ++i)
            balls.push_back(s.Create(i % 5 ? s.content.blue : s.content.stone,
                                     float((i * 53) % 400 - 200), float((i * 31) % 200 - 50),
                                     float(i) * 0.7f, 40 + i));
        std::vector<float> out;
        // The frame time cycles from 4 to 12, so the runs must agree under uneven steps too.
        for (int f = 0; f < 300; ++f)
            s.Frame(float(4 + f % 9));
        for (CRV_GameObject* b : balls)
            out.push_back(b->GetPosition().x), out.push_back(b->GetPosition().y);
        return out;
    };
    const std::vector<float> a = run(), b = run();
    // Has to stop the test on a mismatch, because memcmp reads the length of a from both arrays.
    ASSERT_EQ(a.size(), b.size());
    // Compares bits rather than values, so even 0 and -0 would count as different.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}
