// The world facade on a real ODE world: the order of the callbacks inside a step, the contact's
// normal speed, static and dynamic bodies, shared shapes, destruction inside a step, the plane of
// play, refused values and repeatable runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/physics/World.h"

namespace phys = plat::physics;

namespace {

// Step length in seconds: a speed of 100 moves a body by 1 in one step.
constexpr float kStep = 0.01f;

// Force and transform callbacks get no user pointer for a log, so they find it here. It is null
// outside a WorldTest, and Record then does nothing.
std::vector<std::string>* g_events = nullptr;

void Record(const std::string& e) {
    if (g_events)
        g_events->push_back(e);
}

// Requires user data that points to a C string, as Ball sets it.
std::string Name(const phys::Body& b) { return static_cast<const char*>(b.GetUserData()); }

void ForceCb(phys::Body& b) { Record("force " + Name(b)); }
void TransformCb(phys::Body& b, const phys::Matrix&) { Record("transform " + Name(b)); }

struct ProtocolLog {
    std::vector<std::string> events;
    std::vector<float> speeds;
};

int BeginCb(void* user, phys::Body& b0, phys::Body& b1) {
    Record("begin " + Name(b0) + Name(b1));
    return 1;
}
// Speeds go to the log registered with the pair, while event names go to g_events. The two differ
// when a test registers a log of its own.
int ProcessCb(void* user, const phys::ContactPoint& c) {
    static_cast<ProtocolLog*>(user)->speeds.push_back(c.normalSpeed);
    Record("process");
    return 1;
}
void EndCb(void* user) { Record("end"); }

// Makes a dynamic ball of radius 20 and mass 1. The body is given the bare name pointer, so the
// name must outlive it; the tests pass literals. Group 0 is the default group.
phys::Body* Ball(phys::World& w, const char* name, float x, float y, int group = 0) {
    phys::Body* b = w.CreateBody(phys::Shape::Sphere(20));
    b->SetMatrix(phys::Matrix::Translation(x, y, 0));
    b->SetMassMatrix(1, 1, 1, 1);
    b->SetUserData(const_cast<char*>(name));
    b->SetMaterialGroup(group);
    return b;
}

struct WorldTest : ::testing::Test {
    phys::World world;
    ProtocolLog log;
    int groupA = 0;
    void SetUp() override {
        g_events = &log.events;
        groupA = world.CreateGroup();
        // Only pairs with both bodies in groupA report to these callbacks.
        world.SetPairCallbacks(groupA, groupA, {&log, BeginCb, ProcessCb, EndCb});
    }
    // The log dies with the fixture, so the global must not keep pointing to it.
    void TearDown() override { g_events = nullptr; }
};

} // namespace

TEST_F(WorldTest, StepRunsForcesThenContactCallbacksThenTransformsEveryStepWhileThePairOverlaps) {
    phys::Body* a = Ball(world, "a", 0, 0, groupA);
    // The centres are 36 apart and the radii add up to 40, so the balls overlap by 4 from the
    // start.
    phys::Body* b = Ball(world, "b", 36, 0, groupA);
    for (phys::Body* x : {a, b}) {
        x->SetForceCallback(ForceCb);
        x->SetTransformCallback(TransformCb);
    }
    // A ball of the default group touching both: no callbacks for its pairs.
    Ball(world, "c", 19, 30);
    // The second step shows that begin, process and end repeat while the overlap lasts, not just
    // at first touch.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        log.events.clear();
        world.Step(kStep);
        // Two forces, begin, process, end and two transforms make seven; the check also guards the
        // indexing below.
        ASSERT_GE(log.events.size(), 7u);
        EXPECT_EQ(log.events[0], "force a");
        EXPECT_EQ(log.events[1], "force b");
        EXPECT_EQ(log.events[2], "begin ab");
        size_t i = 3;
        while (i < log.events.size() && log.events[i] == "process")
            ++i;
        EXPECT_EQ(i, 4u); // one contact point between two spheres
        ASSERT_LT(i + 2, log.events.size());
        EXPECT_EQ(log.events[i], "end");
        EXPECT_EQ(log.events[i + 1], "transform a");
        EXPECT_EQ(log.events[i + 2], "transform b");
        // The exact count proves that ball c, which overlaps both, added no event.
        EXPECT_EQ(log.events.size(), i + 3);
    }
}

TEST_F(WorldTest, NormalSpeedIsTheClosingSpeedAndZeroWhenSeparating) {
    struct Case {
        const char* what;
        // Velocities along x with a on the left, so the closing speed is va - vb: 0 - (-250) =
        // 250. A negative result is expected as 0.
        float va, vb;
        float expected;
    } cases[] = {
        {"approaching at 300 each", 300, -300, 600},
        {"one at rest", 0, -250, 250},
        {"separating", -300, 300, 0},
        {"same velocity", 100, 100, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        phys::World w;
        const int g = w.CreateGroup();
        ProtocolLog l;
        w.SetPairCallbacks(g, g, {&l, BeginCb, ProcessCb, EndCb});
        // Created in both orders: the speed does not depend on which body comes first.
        for (bool swapped : {false, true}) {
            l.speeds.clear();
            // At 39 apart the balls overlap by 1, so there is a contact even when they separate.
            // Swapping mirrors the scene: the places change over and the velocities change sign,
            // which keeps the closing speed.
            phys::Body* a = Ball(w, "a", swapped ? 39 : 0, 0, g);
            phys::Body* b = Ball(w, "b", swapped ? 0 : 39, 0, g);
            a->SetVelocity({swapped ? -k.va : k.va, 0, 0});
            b->SetVelocity({swapped ? -k.vb : k.vb, 0, 0});
            w.Step(kStep);
            ASSERT_EQ(l.speeds.size(), 1u);
            EXPECT_NEAR(l.speeds[0], k.expected, 1e-3);
            // Both balls must go before the second round, or they would add contacts to it.
            w.DestroyBody(a);
            w.DestroyBody(b);
        }
    }
}

TEST_F(WorldTest, MassZeroIsStaticAndSwitchingKeepsThePose) {
    // A new body has no mass yet and counts as static.
    phys::Body* b = world.CreateBody(phys::Shape::Sphere(5));
    EXPECT_FALSE(b->IsDynamic());
    b->SetMatrix(phys::Matrix::Translation(10, 20, 0));
    b->SetVelocity({100, 0, 0}); // nothing to move
    world.Step(kStep);
    EXPECT_FLOAT_EQ(b->GetPosition().x, 10);

    b->SetMassMatrix(2, 1, 1, 1);
    EXPECT_TRUE(b->IsDynamic());
    EXPECT_FLOAT_EQ(b->GetMass(), 2);
    EXPECT_FLOAT_EQ(b->GetPosition().y, 20);
    b->SetForce({200, 0, 0}); // a = 100 for one step: v = 1, x += 0.01
    world.Step(kStep);
    EXPECT_NEAR(b->GetVelocity().x, 1, 1e-5);
    EXPECT_NEAR(b->GetPosition().x, 10.01, 1e-5);
    // The force does not carry over.
    world.Step(kStep);
    // The force was used up by the step before, so the speed stays at 1 instead of rising to 2.
    EXPECT_NEAR(b->GetVelocity().x, 1, 1e-5);

    b->SetMassMatrix(0, 0, 0, 0);
    EXPECT_FALSE(b->IsDynamic());
    // Two steps at speed 1 led from 10 to 10.02. Turning static keeps that place but drops the
    // velocity.
    EXPECT_NEAR(b->GetPosition().x, 10.02, 1e-5);
    EXPECT_EQ(b->GetVelocity().x, 0);
}

TEST_F(WorldTest, OneShapeServesManyBodiesAfterItIsDropped) {
    phys::Body* floor;
    phys::Body* ceiling;
    {
        // This reference ends with the block, so from there on the two bodies have to keep the
        // shape alive.
        phys::ShapeRef box = phys::Shape::Box(800, 50, 1);
        floor = world.CreateBody(box);
        ceiling = world.CreateBody(box);
    }
    floor->SetMatrix(phys::Matrix::Translation(0, -100, 0));
    ceiling->SetMatrix(phys::Matrix::Translation(0, 100, 0));
    // The box faces lie at 75 and -75 (100 less half of 50). Unhindered, 50 steps at 500 would
    // carry a ball 250 further, well past the limits checked below.
    phys::Body* up = Ball(world, "u", 0, 40);
    phys::Body* down = Ball(world, "d", 0, -40);
    up->SetVelocity({0, 500, 0});
    down->SetVelocity({0, -500, 0});
    for (int i = 0; i < 50; ++i)
        world.Step(kStep);
    EXPECT_LT(up->GetPosition().y, 75.5f);
    EXPECT_GT(down->GetPosition().y, -75.5f);
}

TEST_F(WorldTest, RotatedBoxCollidesTurned) {
    // A 200 x 10 bar turned a quarter turn stands upright: a ball rolling along x hits it.
    phys::Body* bar = world.CreateBody(phys::Shape::Box(200, 10, 1));
    phys::Matrix m = phys::Matrix::RotationZ(float(M_PI / 2));
    // Element 12 is the x translation, so the upright bar stands at x = 100.
    m.m[12] = 100;
    bar->SetMatrix(m);
    const phys::Matrix back = bar->GetMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m[i], m.m[i], 1e-6) << i;
    // The upright bar spans x 95 to 105 and y -100 to 100, so the ball should stop near x = 75.
    // Lying flat, the bar would reach only to y = 5 and the ball, whose lower edge is at 30, would
    // pass over it to x = 200.
    phys::Body* ball = Ball(world, "b", 0, 50);
    ball->SetVelocity({400, 0, 0});
    for (int i = 0; i < 50; ++i)
        world.Step(kStep);
    EXPECT_LT(ball->GetPosition().x, 75.5f);
}

TEST_F(WorldTest, DestroyingInsideAStepWaitsForItsEndAndNullDoesNothing) {
    // Static because the callbacks are lambdas without captures and can reach no local variables.
    static phys::Body* victim = nullptr;
    static int victimForces = 0;
    victimForces = 0;
    // Created first, so its force callback runs before the victim's, which then must not run at
    // all.
    phys::Body* killer = Ball(world, "k", -200, 0);
    victim = Ball(world, "v", 200, 0);
    killer->SetForceCallback([](phys::Body& b) { b.GetWorld().DestroyBody(victim); });
    victim->SetForceCallback([](phys::Body&) { ++victimForces; });
    victim->SetTransformCallback([](phys::Body&, const phys::Matrix&) { ADD_FAILURE(); });
    world.DestroyBody(nullptr);
    EXPECT_EQ(world.GetBodyCount(), 2u);
    world.Step(kStep);
    EXPECT_EQ(victimForces, 0);
    EXPECT_EQ(world.GetBodyCount(), 1u);
    // The victim is gone after the first step, so the callback that still uses its pointer must be
    // removed before the next.
    killer->SetForceCallback(nullptr);
    world.Step(kStep);
}

TEST_F(WorldTest, BodiesStayOnThePlaneAndTurnOnlyAboutZ) {
    phys::Body* b = Ball(world, "b", 0, 0);
    // Each vector has parts that leave the plane or tilt the body; only x, y and the turn about z
    // may survive.
    b->SetVelocity({10, 20, 30});
    b->SetOmega({1, 2, 3});
    b->SetForce({0, 0, 500});
    world.Step(kStep);
    const phys::Vector p = b->GetPosition(), v = b->GetVelocity(), w = b->GetOmega();
    EXPECT_EQ(p.z, 0);
    EXPECT_EQ(v.z, 0);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_NEAR(w.z, 3, 1e-5);
    EXPECT_NEAR(p.x, 0.1, 1e-5);
}

TEST_F(WorldTest, NonFiniteValuesNeverReachTheSolverAndAreReportedOncePerKind) {
    std::vector<std::string> warnings;
    // The text arrives as a view, so it is copied into a string that can be kept after the call.
    world.SetWarningSink([&](std::string_view t) { warnings.emplace_back(t); });
    phys::Body* b = Ball(world, "b", 5, 6);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    b->SetForce({nan, 0, 0});
    b->AddForce({0, inf, 0});
    b->SetVelocity({nan, 0, 0});
    b->SetMatrix(phys::Matrix::Translation(inf, 0, 0));
    b->SetMassMatrix(nan, 1, 1, 1);
    b->SetMassMatrix(1, 0, 1, 1); // a dynamic body needs inertia
    world.Step(kStep);
    // The refused calls leave the earlier values in place: position 5, 6 and mass 1.
    const phys::Vector p = b->GetPosition();
    EXPECT_FLOAT_EQ(p.x, 5);
    EXPECT_FLOAT_EQ(p.y, 6);
    EXPECT_FLOAT_EQ(b->GetMass(), 1);
    EXPECT_EQ(warnings.size(), 4u); // force, velocity, position, mass: each once
    // Shapes refuse bad sizes by throwing, not through the warning sink.
    EXPECT_THROW(phys::Shape::Box(0, 1, 1), std::invalid_argument);
    EXPECT_THROW(phys::Shape::Sphere(nan), std::invalid_argument);
}

TEST_F(WorldTest, SphereCanGrowFromRadiusZero) {
    phys::Body* wall = world.CreateBody(phys::Shape::Box(10, 100, 1));
    wall->SetMatrix(phys::Matrix::Translation(20, 0, 0));
    phys::Body* b = world.CreateBody(phys::Shape::Sphere(0));
    b->SetMassMatrix(1, 1, 1, 1);
    world.Step(kStep);
    EXPECT_NEAR(b->GetPosition().x, 0, 1e-6); // nothing touches a point
    // The wall's near face is at x = 15, so the grown sphere overlaps it by 3 and must be pushed
    // to about -3; the limit of -2.5 allows for a little remaining overlap.
    b->SetShape(phys::Shape::Sphere(18));
    for (int i = 0; i < 30; ++i)
        world.Step(kStep);
    EXPECT_LT(b->GetPosition().x, -2.5f); // pushed out of the wall it now overlaps
}

namespace {

// Drops 40 balls onto a floor and returns their final places as x, y pairs in order of creation.
// World, group and bodies are all made anew, so each call starts alike.
std::vector<float> RunField() {
    phys::World w;
    const int g = w.CreateGroup();
    phys::Body* floor = w.CreateBody(phys::Shape::Box(800, 50, 1));
    floor->SetMatrix(phys::Matrix::Translation(0, -298, 0));
    w.SetPairElasticity(g, g, 0.5f);
    w.SetPairFriction(g, g, 0, 0);
    std::vector<phys::Body*> balls;
    for (int i = 0; i < 40; ++i) {
        phys::Body* b = w.CreateBody(phys::Shape::Sphere(20));
        // Neighbours in the sequence are mostly 37 apart in x and 15 in y, a distance of 39.9
        // against radii adding up to 40, so they already touch in the first step.
        b->SetMatrix(phys::Matrix::Translation(float((i * 37) % 200 - 100), float(i * 15), 0));
        b->SetMassMatrix(1, 1, 1, 1);
        b->SetMaterialGroup(g);
        b->SetForceCallback([](phys::Body& x) { x.SetForce({0, -500, 0}); });
        balls.push_back(b);
    }
    // The step length cycles through seven values from 0.00384 to 0.00444, so the repeat has to
    // hold for uneven steps too.
    for (int s = 0; s < 300; ++s)
        w.Step(0.00384f + 0.0001f * float(s % 7));
    std::vector<float> out;
    for (phys::Body* b : balls) {
        out.push_back(b->GetPosition().x);
        out.push_back(b->GetPosition().y);
    }
    return out;
}

} // namespace

TEST(WorldRepeat, TheSameRunTwiceGivesTheSamePositionsBitForBit) {
    const std::vector<float> a = RunField();
    const std::vector<float> b = RunField();
    // The sizes must agree first, because memcmp reads the same number of bytes from both.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}
