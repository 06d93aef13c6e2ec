// The effect automats: their timelines at a fixed frame time, the particle palettes (also
// without an owner) and what a flying star kills.
#include <gtest/gtest.h>

#include "Kernel/scene/RV_GameObject.h"
#include "platform/base/Random.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;

namespace {

// The position is set after CreateObject returns, so nothing the server does while creating the
// object sees it. The result is used unchecked, so the id must be one the server can create.
CRV_GameObject* Make(BallScene& s, ResourceID id, float x = 0, float y = 0) {
    CRV_GameObject* o = s.scene->server->CreateObject(id, nullptr, nullptr);
    o->SetPosition({x, y, 0});
    return o;
}

// Frames of `dt` until the object is no longer active; the time it took.
float Lifetime(CRV_GameObject* o, float dt, float limit = 100000) {
    // The result includes the frame that ended the object, and is 0 for one already inactive. The
    // limit turns an object that never ends into a failed expectation instead of a hang.
    float t = 0;
    while (o->IsActive() && t < limit) {
        o->Update(dt);
        t += dt;
    }
    return t;
}

float Alpha(const CRV_GameObject* o) { return o->m_pMaterial->material.diffuse.a; }

} // namespace

TEST(Effects, FadingTimelines) {
    struct Case {
        const char* what;
        // A pointer to member, because the ids belong to the content of a scene, and each case
        // builds its own scene.
        ResourceID BallContent::*desc;
        float lifeMs;     // frames of 10 ms until hidden
        // Growth is linear in time: 40.505 is 40 plus 0.0005 for each of 1010 ms, and 45.1 is 40
        // plus 0.01 for each of the 510 fading ms.
        float scaleAfter; // the scale then
    } cases[] = {
        // The descriptions' scale is 40.
        {"ripple: a little over 1000 ms, scale +0.5", &BallContent::fxVolna, 1010, 40.505f},
        {"smoke: from scale 0 to about 1", &BallContent::fxSmoke, 1020, 1.01f},
        {"clock ring: a birth frame, 510 ms to fade, a frame to hide", &BallContent::fxClock, 530,
         45.1f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        CRV_GameObject* o = Make(s, s.content.*k.desc);
        EXPECT_FLOAT_EQ(Lifetime(o, 10), k.lifeMs);
        EXPECT_FALSE(o->IsVisible());
        EXPECT_NEAR(o->m_vScale.x, k.scaleAfter, 1e-3f);
        // The alpha is not held at 0: the object is hidden with it already below.
        EXPECT_LT(Alpha(o), 0);
    }
    BallScene s;
    CRV_GameObject* ripple = Make(s, s.content.fxVolna);
    ripple->Update(10);
    EXPECT_EQ(ripple->m_pMaterial->material.emissive.g, 1.0f);
}

TEST(Effects, SparkleBouncesBetween0And08) {
    BallScene s;
    // Scripted before the object is made, so that its first draw is the 9 wherever it happens.
    // Both speeds fit (draw + 1) * 0.0005 per ms.
    plat::EngineRandom().Script({9 /* 0.005 per ms */, 0 /* then 0.0005 */});
    CRV_GameObject* o = Make(s, s.content.fxBlick);
    o->m_pMaterial->material.diffuse.a = 0.75f;
    o->Update(20); // 0.85: held at 0.8, turning
    EXPECT_FLOAT_EQ(Alpha(o), 0.8f);
    for (int i = 0; i < 10; ++i)
        o->Update(15); // down by 0.075 a frame
    // Ten frames at 0.005 * 15 take 0.75 off the held 0.8.
    EXPECT_NEAR(Alpha(o), 0.05f, 1e-5f);
    o->Update(15); // below 0: a new speed, the alpha left as it was
    EXPECT_NEAR(Alpha(o), 0.05f, 1e-5f);
    // Upwards again at the second speed: 0.0005 * 15 adds 0.0075 to the 0.05 that the rejected
    // step (0.05 - 0.075) left alone.
    o->Update(15);
    EXPECT_NEAR(Alpha(o), 0.0575f, 1e-5f);
}

TEST(Effects, EyeBlinksByItsTable) {
    BallScene s;
    CRV_GameObject* o = Make(s, s.content.fxEye);
    const bool start = o->IsVisible();
    std::vector<int> periods;
    bool shown = start;
    int since = 0;
    // One cycle takes 16260 ms at this frame time, so 32610 ms hold two whole cycles and end
    // before a thirteenth change.
    for (int t = 0; t < 2 * 16300 + 10; t += 10) {
        o->Update(10);
        since += 10;
        if (o->IsVisible() != shown) {
            periods.push_back(since);
            shown = o->IsVisible();
            since = 0;
        }
    }
    // Each period ends on the first frame strictly past it.
    const std::vector<int> expected = {3010, 110, 3010, 110, 2010, 8010,
                                       3010, 110, 3010, 110, 2010, 8010};
    // The timer starts from zero at each change. If the 10 ms of overshoot were carried over, the
    // short periods would last 100 ms here, not 110.
    EXPECT_EQ(periods, expected);
}

TEST(Effects, ExplosionHidesOnReachingFrame7) {
    BallScene s;
    CRV_GameObject* o = Make(s, s.content.fxExplosion);
    // 8 frames over 800 ms: frame 7 is reached at 800 ms.
    float t = 0;
    while (o->IsActive() && t < 2000) {
        o->Update(50);
        t += 50;
        if (o->IsActive()) {
            // Frame 7 must never be seen on an active object: the update that reaches it also ends
            // the explosion.
            EXPECT_LT(o->m_nAnimFrame, 7) << t;
        }
    }
    // Steps of 50 add up exactly in a float, so this says that the 16th update is the one that
    // ends it.
    EXPECT_FLOAT_EQ(t, 800);
    EXPECT_FALSE(o->IsVisible());
}

TEST(Effects, ParticlePalettesAndLife) {
    struct Case {
        const char* what;
        ResourceID BallContent::*owner; // null: none
        RV_Emissive colour;
    } cases[] = {
        {"owner's second colour 2", &BallContent::blue, {1.0f, 1.0f, 0.74f}},
        {"no owner: white", nullptr, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        plat::EngineRandom().Script({15, 0, 0 /* life 0 */});
        CRV_GameObject* star = Make(s, s.content.fxBallStar);
        // Set before the first Update, since that frame gives the particle its colour.
        if (k.owner)
            star->m_pSpawner = s.Create(s.content.*k.owner, 0, 0);
        star->Update(10);
        const plat::ColorValue& e = star->GetChild(0)->m_pMaterial->material.emissive;
        EXPECT_FLOAT_EQ(e.r, k.colour.r);
        EXPECT_FLOAT_EQ(e.g, k.colour.g);
        EXPECT_FLOAT_EQ(e.b, k.colour.b);
        star->Update(10); // life 0: dies on its first live frame
        EXPECT_EQ(star->m_nState, STATE_DEATH);
        // One live frame at 0.1 per ms. The birth frame does not move the star, or y would be 2.
        EXPECT_FLOAT_EQ(star->GetPosition().y, 0.1f * 10);
    }
    // The palettes are also asked directly. An index of -1 belongs to no entry and still gives a
    // red of 1.
    EXPECT_FLOAT_EQ(RV_BallStarColour(8).g, 1.0f);
    EXPECT_FLOAT_EQ(RV_ColorStarColour(-1).r, 1.0f);
    EXPECT_FLOAT_EQ(RV_ColorStarColour(5).r, 0.78f);
}

TEST(Effects, ColourStarTakesTheShadeFrameAndFreesItselfForReuse) {
    BallScene s;
    CRV_GameObject* owner = s.Live(s.content.colour, 0, 0);
    ASSERT_NE(owner->GetChild(1), nullptr);
    // The shade is the animation frame of the owner's second child. It has to be set before the
    // star's first Update, which turns it into the colour checked below.
    owner->GetChild(1)->m_nAnimFrame = 2;
    plat::EngineRandom().Script({10, 10, 30});
    CRV_GameObject* star = Make(s, s.content.fxColorStar);
    star->m_pSpawner = owner;
    star->Update(10);
    EXPECT_FLOAT_EQ(star->GetChild(0)->m_pMaterial->material.emissive.r, 0.74f);
    EXPECT_FLOAT_EQ(Alpha(star->GetChild(0)), 1.0f);
    while (star->m_nState != STATE_DEATH)
        star->Update(10);
    // Reaching STATE_DEATH does not yet retire the star. The next update does, and it must release
    // the child together with its parent, or the child could not be reused.
    star->Update(10);
    for (CRV_GameObject* o : {star, star->GetChild(0)}) {
        EXPECT_FALSE(o->IsVisible());
        EXPECT_FALSE(o->IsActive());
        EXPECT_FALSE(o->IsReserved());
    }
    // Without a shade the star keeps its description's colours.
    CRV_GameObject* plain = Make(s, s.content.fxColorStar);
    plain->m_pSpawner = s.Create(s.content.blue, 0, 0);
    // A value written by hand, so that any palette colour put over it would show.
    plain->GetChild(0)->m_pMaterial->material.emissive.r = 0.25f;
    plain->Update(10);
    EXPECT_FLOAT_EQ(plain->GetChild(0)->m_pMaterial->material.emissive.r, 0.25f);
}

TEST(Effects, StarKillTable) {
    struct Case {
        const char* what;
        ResourceID BallContent::*target;
        float dx, dy;
        bool targetDies, starDies;
    } cases[] = {
        {"an ordinary ball within 25", &BallContent::blue, 24.9f, 0, true, true},
        {"an ordinary ball at 25", &BallContent::blue, 25, 0, false, false},
        {"a stone ball: the star alone", &BallContent::stone, 10, 0, false, true},
        {"a kind-6 object among the balls is passed", &BallContent::kindSix, 0, 10, false, false},
        {"an obstacle at 19.9", &BallContent::obstacle, 19.9f, 0, false, true},
        {"an obstacle at 20", &BallContent::obstacle, 20, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BallScene s;
        s.UseFlyingStars();
        CRV_GameObject* star = Make(s, s.content.star, 0, 0);
        CRV_GameObject* target = s.Create(s.content.*k.target, k.dx, k.dy);
        // A frame of no time runs the kill test without moving the star, so the distances are
        // exactly those of the table. Both limits are strict: 24.9 hits a ball and 25 does not.
        star->Update(0);
        EXPECT_EQ(target->m_nState == STATE_DEATH, k.targetDies);
        EXPECT_EQ(star->m_nState == STATE_DEATH, k.starDies);
    }
    struct Bound {
        float x, y;
        bool dies;
    } bounds[] = {{240, 0, false}, {240.1f, 0, true}, {-240.1f, 0, true},
                  {0, 150, false}, {0, 150.1f, true}, {0, -270.1f, true}};
    // The field's edges are inclusive, 240 lives and 240.1 dies, and it reaches further down than
    // up: y = 150.1 is already outside, while the lower limit lies near -270.
    for (const Bound& b : bounds) {
        SCOPED_TRACE(testing::Message() << b.x << ", " << b.y);
        BallScene s;
        s.UseFlyingStars();
        CRV_GameObject* star = Make(s, s.content.star, b.x, b.y);
        star->Update(0);
        EXPECT_EQ(star->m_nState == STATE_DEATH, b.dies);
    }
}

TEST(Effects, OneStarKillsSeveralBallsAndMovesAtHalfItsVelocity) {
    BallScene s;
    s.UseFlyingStars();
    CRV_GameObject* star = Make(s, s.content.star, 0, 0);
    auto* d = static_cast<StarData*>(star->m_pAutomatData.get());
    // Half of 0.3 per ms for 100 ms makes the 15 expected below.
    d->fVelocityX = 0.3f;
    // Both balls are 10 from where the star ends and about 18 from where it starts, so they are
    // within the 25 either way. The second one shows that the search goes on after a hit.
    CRV_GameObject* a = s.Create(s.content.blue, 15, 10);
    CRV_GameObject* b = s.Create(s.content.blue, 15, -10);
    star->Update(100);
    EXPECT_FLOAT_EQ(star->GetPosition().x, 15);
    EXPECT_EQ(a->m_nState, STATE_DEATH);
    EXPECT_EQ(b->m_nState, STATE_DEATH);
    // The star turns as it flies, by -0.005 per ms.
    EXPECT_FLOAT_EQ(star->GetAngles().z, -0.5f);
    // The killing frame leaves the star in STATE_DEATH; hiding it takes one more update.
    star->Update(10);
    EXPECT_FALSE(star->IsVisible());
}
