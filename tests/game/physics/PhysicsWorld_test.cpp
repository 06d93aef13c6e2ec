// The game's physics world on a real ODE world with the real walls: the knock limiter, the knock
// sound of real contacts, the push apart, how balls rest, bounce and slide, and the stepping rule.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "Kernel/scene/RV_GameObject.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;
namespace phys = plat::physics;

namespace {

// Set by the tests that need weight; the others leave the scene's own value alone.
constexpr float kGravity = -500;
// The floor's face is at -273, and the centre of a resting ball lies one radius above it: -273 +
// 20 = -253.
constexpr float kFloorRest = -253; // the floor's face plus a radius of 20

// Looked up again on each call, because a dying ball gives up its body and a kept pointer would
// then be stale.
phys::Body* BodyOf(BallScene& s, CRV_GameObject* o) { return s.Data(o)->pBody; }

} // namespace

TEST(KnockLimiter, LevelsAndRateLimits) {
    struct Knock {
        double clock;
        float speed;
        float expected; // 0: silent
        // Set for the knocks that are thinned out. A pick of 3 plays, while 1 and 2 stay silent,
        // which makes one in three.
        std::optional<int> random; // the pick a thinned knock draws
    };
    // The level is speed / 600, held to 1, and a speed of 100 or less is silent: 480 gives 0.8,
    // and 900 would give 1.5 but plays at 1. Loud means above 0.8, so 500 (0.833) has to wait 300
    // ms after another loud knock while 480 doesn't. In the last case the gap from 1030 to 1100 is
    // 70 ms, so the count of the burst starts again.
    struct Case {
        const char* what;
        std::vector<Knock> knocks;
    } cases[] = {
        {"at 100 silent, just above plays at about 1/6", {{1000, 100, 0, {}}, {2000, 100.1f, 100.1f / 600, {}}}},
        {"900 plays at full level", {{1000, 900, 1, {}}}},
        {"a loud knock 299 ms after a loud one is silent", {{1000, 500, 500.f / 600, {}}, {1299, 500, 0, {}}}},
        {"300 ms after a loud one plays", {{1000, 500, 500.f / 600, {}}, {1300, 500, 500.f / 600, {}}}},
        {"level exactly 0.8 escapes both limits",
         {{1000, 480, 0.8f, {}}, {1010, 480, 0.8f, {}}, {1020, 480, 0.8f, {}}, {1030, 480, 0.8f, {}}}},
        {"a burst: two play, then quiet ones one time in three",
         {{1000, 200, 200.f / 600, {}},
          {1030, 200, 200.f / 600, {}},
          {1060, 200, 0, 1},
          {1090, 200, 200.f / 600, 3},
          {1120, 200, 0, 2}}},
        {"a loud knock in a burst always plays",
         {{1000, 200, 200.f / 600, {}}, {1030, 200, 200.f / 600, {}}, {1060, 590, 590.f / 600, {}}}},
        {"70 ms of quiet ends the burst",
         {{1000, 200, 200.f / 600, {}}, {1030, 200, 200.f / 600, {}}, {1100, 200, 200.f / 600, {}},
          {1130, 200, 200.f / 600, {}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The limiter remembers earlier knocks, so it is shared by the knocks of one case and new
        // for the next case.
        KnockLimiter limiter;
        plat::Random random;
        for (const Knock& knock : k.knocks) {
            SCOPED_TRACE(knock.clock);
            if (knock.random)
                random.Script({*knock.random});
            EXPECT_NEAR(RV_KnockLevel(limiter, knock.speed, knock.clock, random), knock.expected,
                        1e-5);
            // Drops a pick that wasn't drawn, so that it can't decide a later knock.
            random.ClearScript();
        }
    }
}

TEST(BallContacts, RealContactsKnockWithTheirObjectNameAndLevel) {
    struct Case {
        const char* what;
        bool stone, dragged, separating;
        size_t knocks;
    } cases[] = {
        {"two blue balls closing at 600", false, false, false, 1},
        {"a stone ball names the stone", true, false, false, 1},
        {"a dragged ball never knocks", false, true, false, 0},
        {"separating balls never knock", false, false, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        // The game clock is global and the knock limits depend on it, so the test sets it instead
        // of taking over what an earlier test left.
        g_fGameClockMs = 5000;
        // The centres are 38 apart and two radii make 40, so the balls touch in the very first
        // step. They are still more than 37 apart, which keeps the push out of this test.
        CRV_GameObject* a = s.Live(s.content.blue, -19, 0);
        CRV_GameObject* b = s.Live(k.stone ? s.content.stone : s.content.blue, 19, 0);
        // Each ball moves at 300 towards the other, so they close at 600 and the level is 600 /
        // 600 = 1. With the sign turned they overlap just the same but move apart.
        const float v = k.separating ? -300 : 300;
        BodyOf(s, a)->SetVelocity({v, 0, 0});
        BodyOf(s, b)->SetVelocity({-v, 0, 0});
        if (k.dragged)
            b->m_nState = STATE_DRAG;
        s.Step();
        ASSERT_EQ(s.host.Count(s.content.knock), k.knocks);
        if (k.knocks) {
            // In a mixed pair the sound carries the stone's object, although the stone is the
            // second ball here.
            EXPECT_EQ(s.host.sounds[0].object, k.stone ? s.content.stone : s.content.blue);
            EXPECT_FLOAT_EQ(s.host.sounds[0].factor, 1.0f);
            EXPECT_EQ(s.host.sounds[0].owner, nullptr);
        }
    }
}

TEST(BallContacts, GrowingBallsAndWallsNeitherKnockNorPush) {
    BallScene s;
    g_fGameClockMs = 5000;
    // This ball starts exactly at its resting height, so the downward speed below presses it into
    // the floor straight away.
    CRV_GameObject* live = s.Live(s.content.blue, 0, -253);
    BodyOf(s, live)->SetVelocity({0, -900, 0}); // into the floor: no ball-ball pair
    // The offset of 10 and 13 puts the centres about 16 apart, far below the 37 at which two live
    // balls would be pushed.
    CRV_GameObject* young = s.Create(s.content.blue, 10, -240);
    for (int i = 0; i < 12; ++i) // grows into the live ball, still in the default group
        young->Update(10), s.Step();
    // Checked after the loop, because the silence would prove nothing about growing balls if this
    // one had already finished growing.
    EXPECT_EQ(young->m_nState, STATE_BIRTH);
    EXPECT_EQ(g_BallContactState.pFirst, nullptr);
    EXPECT_EQ(g_BallContactState.bPushPending, 0);
    EXPECT_EQ(s.host.Count(s.content.knock), 0u);
}

TEST(BallContacts, OverlapBelow37PushesEachBallOnceAlongTheLineOfCentres) {
    // The limit itself is excluded: 37 apart isn't pushed and 36.9 is. Two balls in the same place
    // have no line between their centres, and the push then goes along x.
    struct Case {
        const char* what;
        float gap;
        bool pushed;
    } cases[] = {{"37 apart", 37, false}, {"36.9 apart", 36.9f, true}, {"on top of each other", 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* a = s.Live(s.content.blue, 0, 0);
        CRV_GameObject* b = s.Live(s.content.blue, k.gap, 0);
        s.Step();
        const BallContactState& st = g_BallContactState;
        EXPECT_EQ(st.bPushPending, k.pushed);
        if (!k.pushed)
            continue;
        EXPECT_EQ(st.pPushFirst, a);
        EXPECT_EQ(st.pPushSecond, b);
        // The vector points from the first ball to the second, so the first gets it with its sign
        // turned and the second gets it as it is.
        EXPECT_FLOAT_EQ(st.vPush[0], 10000);
        EXPECT_FLOAT_EQ(st.vPush[1], 0);

        // Delivered at the next force computation, once to each; a second computation in the
        // same step finds nothing left for that ball.
        phys::Body* ba = BodyOf(s, a);
        // Called directly instead of through a step, so that the force can be read before the
        // solver uses it.
        CRV_BallBase::BallForceAndTorque(*ba);
        EXPECT_FLOAT_EQ(ba->GetForce().x, -10000);
        // Cleared so that a second push would show up as a force of its own.
        ba->SetForce({0, 0, 0});
        CRV_BallBase::BallForceAndTorque(*ba);
        EXPECT_FLOAT_EQ(ba->GetForce().x, 0);
        // The record stays pending until both balls have had their share; b is still owed its
        // push.
        EXPECT_EQ(st.bPushPending, 1);
        CRV_BallBase::BallForceAndTorque(*BodyOf(s, b));
        EXPECT_FLOAT_EQ(BodyOf(s, b)->GetForce().x, 10000);
        EXPECT_EQ(st.bPushPending, 0);
    }
}

TEST(BallContacts, PushRecordIsForgottenWhenAPartnerLosesItsBody) {
    BallScene s;
    CRV_GameObject* a = s.Live(s.content.blue, 0, 0);
    // At 30 apart the pair is below the limit of 37, so the step leaves a push for each ball.
    CRV_GameObject* b = s.Live(s.content.blue, 30, 0);
    s.Step();
    ASSERT_EQ(g_BallContactState.bPushPending, 1);
    CRV_BallBase::BallForceAndTorque(*BodyOf(s, a)); // a has its push; b dies before its own
    // Updating a ball in the death state takes its body away, and the push record has to let go of
    // it at the same time, or it would keep pointing to a ball that can no longer take its share.
    b->m_nState = STATE_DEATH;
    b->Update(10);
    EXPECT_EQ(g_BallContactState.bPushPending, 0);
    EXPECT_EQ(g_BallContactState.pPushSecond, nullptr);
    phys::Body* ba = BodyOf(s, a);
    // With the partner gone, a must not be pushed again, however often its forces are computed.
    for (int i = 0; i < 5; ++i) {
        ba->SetForce({0, 0, 0});
        CRV_BallBase::BallForceAndTorque(*ba);
        EXPECT_FLOAT_EQ(ba->GetForce().x, 0);
    }
}

TEST(BallMotion, DroppedBallRestsOnTheFloorInsideTheField) {
    BallScene s;
    s.host.gravity = kGravity;
    CRV_GameObject* o = s.Live(s.content.blue, 100, 100);
    for (int i = 0; i < 400; ++i)
        s.Frame();
    EXPECT_NEAR(o->GetPosition().y, kFloorRest, 1.0);
    // The ball falls straight down, and the floor contact must not move it sideways.
    EXPECT_NEAR(o->GetPosition().x, 100, 0.01);
    EXPECT_NEAR(BodyOf(s, o)->GetVelocity().y, 0, 1);
}

TEST(BallMotion, BouncesAtHalfTheSpeedAndSlidesWithoutFriction) {
    BallScene s;
    CRV_GameObject* o = s.Live(s.content.blue, 0, -200);
    BodyOf(s, o)->SetVelocity({0, -400, 0});
    // The step in which the ball bounces isn't fixed, so the greatest upward speed of the run is
    // kept. An elasticity of 0.5 turns the 400 on impact into about 200.
    float best = 0;
    for (int i = 0; i < 30; ++i) {
        s.Step();
        best = std::max(best, BodyOf(s, o)->GetVelocity().y);
    }
    EXPECT_NEAR(best, 200, 30);

    BallScene slide;
    slide.host.gravity = kGravity;
    CRV_GameObject* r = slide.Live(slide.content.blue, -200, kFloorRest);
    // The ball settles under its weight first, so that what follows is pure sliding along the
    // floor.
    for (int i = 0; i < 20; ++i)
        slide.Frame();
    BodyOf(slide, r)->SetVelocity({300, 0, 0});
    for (int i = 0; i < 100; ++i)
        slide.Frame();
    // With friction at 0 the ball must keep its 300 to within one percent.
    EXPECT_NEAR(BodyOf(slide, r)->GetVelocity().x, 300, 3);
}

TEST(BallMotion, FastBallsDoNotTunnelThroughWalls) {
    struct Case {
        float vx, vy;
    } cases[] = {{1000, 0}, {-1000, 0}, {0, 1000}, {0, -1000}, {1000, -1000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.vx << "," << k.vy);
        BallScene s;
        CRV_GameObject* o = s.Live(s.content.blue, 0, -60);
        for (int i = 0; i < 200; ++i) {
            // Set again before each step, since the contact would otherwise turn or stop the ball
            // and the wall would be tried just once.
            BodyOf(s, o)->SetVelocity({k.vx, k.vy, 0}); // pressed on for two seconds
            s.Step();
            // The limits apply to the centre. The ball may sink a little into a wall, but its
            // centre may not pass the face, such as the floor's at -273.
            const plat::Vec3 p = o->GetPosition();
            ASSERT_GT(p.x, -240) << i;
            ASSERT_LT(p.x, 240) << i;
            ASSERT_GT(p.y, -273) << i;
            ASSERT_LT(p.y, 150) << i;
        }
    }
}

TEST(BallMotion, ColumnOfTenSettlesWithoutOverlapOrPerpetualPush) {
    BallScene s;
    s.host.gravity = kGravity;
    std::vector<CRV_GameObject*> column;
    // A spacing of 41 leaves a gap of 1 between balls 40 wide, and the lowest starts 3 above its
    // resting height, so the column begins without overlap and settles by itself.
    for (int i = 0; i < 10; ++i)
        column.push_back(s.Live(s.content.blue, 0, -250 + 41.0f * float(i)));
    for (int i = 0; i < 600; ++i)
        s.Frame();
    // Pushes made while the column settled don't count; after the reset, a recorded pair must come
    // from one of the next 100 frames.
    RV_ResetBallContacts();
    for (int i = 0; i < 100; ++i) {
        s.Frame();
        ASSERT_EQ(g_BallContactState.pPushFirst, nullptr) << "pushed at frame " << i;
    }
    // Stacked balls may press into each other by up to 3 of their 40 units, which keeps them at or
    // above the limit where the push begins.
    for (size_t i = 1; i < column.size(); ++i)
        EXPECT_GE(RV_PlaneDistance(column[i - 1], column[i]), 37.0f) << i;
    EXPECT_NEAR(column[0]->GetPosition().y, kFloorRest, 1.5);
}

TEST(PhysicsStepper, FramesAreSummedPast384MsAndHeldTo10) {
    // The sum has to exceed 3.84 ms before a step is taken: 2 waits, 2 + 2 = 4 steps by 4, and
    // 3.84 alone still waits. A long frame makes one step of 10, not five.
    struct Case {
        const char* what;
        std::vector<float> frames;
        std::vector<float> steps; // ms of each step taken
    } cases[] = {
        {"2 ms frames step every second frame", {2, 2, 2, 2}, {4, 4}},
        {"3.84 exactly waits", {3.84f}, {}},
        {"a 50 ms frame steps once by 10", {50}, {10}},
        {"3 then 1 steps by 4", {3, 1}, {4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        phys::World world;
        phys::Body* probe = world.CreateBody(phys::Shape::Sphere(1));
        probe->SetMassMatrix(1, 1, 1, 1);
        // Units are per second, so 1000 is one unit per millisecond, and the distance moved in a
        // frame reads directly as the length of its step.
        probe->SetVelocity({1000, 0, 0}); // x moves 1 unit per ms of step
        // New for each case, since the stepper carries the time it hasn't used from frame to
        // frame.
        CRV_PhysicsStepper stepper;
        std::vector<float> steps;
        for (float ms : k.frames) {
            const float before = probe->GetPosition().x;
            if (stepper.Advance(world, ms))
                steps.push_back(probe->GetPosition().x - before);
        }
        ASSERT_EQ(steps.size(), k.steps.size());
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], k.steps[i], 1e-3);
    }
}

TEST(PhysicsWorld, WallsAndGroupsAsTheFieldNeeds) {
    BallScene s;
    EXPECT_EQ(s.host.ballMaterial, 1);
    EXPECT_EQ(s.wallMaterial, 2);
    // In order the floor, the ceiling, the left wall and the right wall; s.walls has to keep the
    // same order.
    const float centres[4][2] = {{0, -298}, {0, 175}, {-320, 0}, {320, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(s.walls[i]->IsDynamic());
        EXPECT_EQ(s.walls[i]->GetMaterialGroup(), s.wallMaterial);
        EXPECT_FLOAT_EQ(s.walls[i]->GetPosition().x, centres[i][0]);
        EXPECT_FLOAT_EQ(s.walls[i]->GetPosition().y, centres[i][1]);
    }
    for (int other : {s.host.ballMaterial, s.wallMaterial}) {
        const phys::PairParams& p = s.world->GetPair(s.host.ballMaterial, other);
        EXPECT_FLOAT_EQ(p.elasticity, 0.5f);
        EXPECT_FLOAT_EQ(p.kineticFriction, 0);
        EXPECT_FLOAT_EQ(p.staticFriction, 0);
        // The begin callback is set for ball against ball alone, which is why a wall contact can't
        // start a knock or a push.
        EXPECT_EQ(p.callbacks.begin != nullptr, other == s.host.ballMaterial);
    }
}
