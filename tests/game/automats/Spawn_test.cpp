// Spawners, obstacles and flowers: interval draws, weighted picks, the live limit, launch words
// and birth-sound keys; a ball on a turned obstacle of the real world; flower landings and the
// end of their paths.
#include <gtest/gtest.h>

#include <cmath>

#include "Kernel/scene/RV_GameObject.h"
#include "platform/base/Random.h"
#include "tests/game/support/BallScene.h"

using namespace balltest;

// The rows fit base - spread + roll % (2 * spread). With 1000 and 200 the range is 400 wide and
// starts at 800, so roll 399 gives 1199 and roll 400 is back at 800. A base of 0 returns 0 before
// any of this, while a result that falls to 0 or below is held at 1, so a spawner with a large
// spread can't look disabled.
TEST(Spawner, IntervalDrawTable) {
    struct Case {
        const char* what;
        uint32_t base, spread;
        int roll; // the random number drawn
        uint32_t interval;
    } cases[] = {
        {"no spread: the base", 1000, 0, 12345, 1000},
        {"1000/200, roll 0: 800", 1000, 200, 0, 800},
        {"1000/200, roll 399: 1199", 1000, 200, 399, 1199},
        {"1000/200, roll 400 wraps to 800", 1000, 200, 400, 800},
        {"base 0 is disabled", 0, 200, 100, 0},
        {"spread above base: below zero is held at 1", 100, 500, 0, 1},
        {"spread above base, roll 550: 150", 100, 500, 550, 150},
        {"base equal to spread, roll 0: at least 1 ms", 300, 300, 0, 1},
        {"the largest values do not wrap", UINT32_MAX, 10, 19, UINT32_MAX},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        plat::Random random;
        // The scripted roll replaces the random number, which makes each row exact instead of
        // statistical.
        random.Script({k.roll});
        EXPECT_EQ(CRV_SpawnAutomat::DrawInterval(k.base, k.spread, random), k.interval);
    }
}

TEST(Spawner, WeightedPick) {
    // Each entry is an object ID, a weight and a multiplier. Weights 1 and 3 give the first entry
    // a quarter of the 10000 steps, rolls 0 to 2499.
    const RV_SpawnChoice oneToThree[] = {{1, 1, 0}, {2, 3, 0}};
    struct Case {
        int roll;
        // This is the index into the list, not the object ID. The roll is reduced modulo 10000
        // first: 10000 becomes 0 and picks entry 0, and 32767 becomes 2767 and picks entry 1.
        int32_t picked;
    } cases[] = {{0, 0}, {2499, 0}, {2500, 1}, {9999, 1}, {10000, 0}, {32767, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.roll);
        EXPECT_EQ(CRV_SpawnAutomat::Pick(oneToThree, k.roll), k.picked);
    }
    // With no weight to share out, or no entries, the answer is -1, so a caller has to check the
    // index before using it.
    const RV_SpawnChoice zero[] = {{1, 0, 0}, {2, 0, 0}};
    EXPECT_EQ(CRV_SpawnAutomat::Pick(zero, 5000), -1);
    EXPECT_EQ(CRV_SpawnAutomat::Pick({}, 5000), -1);
    // Weights that overflow 32 bits when summed still pick by share.
    const RV_SpawnChoice huge[] = {{1, -1 /* 2^32 - 1 */, 0}, {2, -1, 0}, {3, 2, 0}};
    // The weights add up to 2^33, which would be 0 in 32 bits. The first two entries take almost
    // exactly half each, so the border lies between rolls 4999 and 5000. The third has 2 parts in
    // 2^33, too few for even roll 9999 to reach.
    EXPECT_EQ(CRV_SpawnAutomat::Pick(huge, 4999), 0);
    EXPECT_EQ(CRV_SpawnAutomat::Pick(huge, 5000), 1);
    EXPECT_EQ(CRV_SpawnAutomat::Pick(huge, 9999), 1);

    // A fixed seed makes the 8000 draws the same on each run, so the tolerance below can't fail by
    // chance.
    plat::Random seeded(7);
    int counts[2] = {};
    for (int i = 0; i < 8000; ++i)
        ++counts[CRV_SpawnAutomat::Pick(oneToThree, seeded.Next())];
    // rand() % 10000 favours the low quarter a little: 22768 of the 32768 rolls pick the 3.
    EXPECT_NEAR(counts[1] / 8000.0, 22768.0 / 32768, 0.02);
}

// The kind decides before the ID does: the time ball's ID with kind 5 gives the bomb's key, and
// the bomb's own ID with kind 3 gives none. Only for kind 0 is the ID looked at, and there an
// ordinary two-colour ball falls back to the blue key.
TEST(Spawner, BirthSoundKeyTable) {
    BallScene s;
    const RV_BallNames& n = s.host.Names();
    struct Case {
        const char* what;
        ResourceID id;
        int32_t kind;
        ResourceID key;
    } cases[] = {
        {"a flower by its own ID", s.content.flower, 0, s.content.flower},
        {"the multicolour ball", s.content.colour, 0, s.content.colour},
        {"another ordinary ball: blue", s.content.twoColour[1][2][1], 0, s.content.blue},
        {"a joker: none", s.content.joker, 1, RV_NONE_ID},
        {"a stone ball", s.content.stone, 2, s.content.stone},
        {"kind 5: bomb", s.content.timeBall, 5, s.content.bomb},
        {"kind 4: shuriken", s.content.shuriken, 4, s.content.shuriken},
        {"kind 6: shuriken", s.content.star, 6, s.content.shuriken},
        {"kind 3: none", s.content.bomb, 3, RV_NONE_ID},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(CRV_SpawnAutomat::BirthSoundKey(n, k.id, k.kind), k.key);
    }
}

namespace {

// A scene with one spawner whose block words are filled in by hand. The spread is 0, so the
// interval is exactly the base, and a limit of 0 means no limit.
struct SpawnerRun {
    BallScene s;
    std::vector<RV_SpawnChoice> entries;
    CRV_GameObject* spawner;
    SpawnerRun(std::vector<RV_SpawnChoice> list, uint32_t interval, int32_t limit = 0)
        : entries(std::move(list)) {
        spawner = s.scene->server->CreateObject(s.content.spawner, nullptr, nullptr);
        spawner->SetPosition({10, 200, 0});
        spawner->SetBlockWord(CRV_GameObject::W_SPAWNER_INTERVAL, interval);
        spawner->SetBlockWord(CRV_GameObject::W_SPAWNER_SPREAD, 0);
        spawner->SetBlockWord(CRV_GameObject::W_SPAWNER_COUNT, uint32_t(entries.size()));
        // The angle is given in degrees here; the launched ball carries it in radians.
        spawner->SetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE, 90);
        spawner->SetBlockInt(CRV_GameObject::W_LAUNCH_SPEED, 300);
        spawner->SetBlockInt(CRV_GameObject::W_LIVE_LIMIT, limit);
        // The spawner gets a bare pointer into the vector. Entries may be changed in place
        // afterwards, but adding or removing them could move the storage and leave the pointer
        // dangling.
        spawner->m_pSpawnerEntries = entries.data();
    }
    // Counts the active objects in list 0, where launched balls go. Inactive ones still in the
    // list are left out.
    size_t Launched() const {
        size_t n = 0;
        for (size_t i = 0; i < s.scene->List(0).GetCount(); ++i)
            n += s.scene->List(0).GetAt(i)->IsActive();
        return n;
    }
};

} // namespace

TEST(Spawner, LaunchesAfterTheIntervalWithTheLaunchWordsAndItsSound) {
    SpawnerRun r({{0, 1, 2}}, 100);
    // The ID is filled in only now because the content IDs belong to the scene, which is built
    // inside SpawnerRun. The spawner sees the change through its pointer to the entries.
    r.entries[0].nObjectID = r.s.content.blue;
    EXPECT_FALSE(r.spawner->IsVisible());
    for (int i = 0; i < 10; ++i)
        r.spawner->Update(10); // 100 ms: not yet beyond the interval
    EXPECT_EQ(r.Launched(), 0u);
    // The comparison is strict: 100 ms is not enough and this eleventh update, at 110 ms, passes
    // the interval. It only switches the state to birth; the ball itself is made by the next
    // update, which also returns the spawner to live.
    r.spawner->Update(10);
    EXPECT_EQ(r.spawner->m_nState, STATE_BIRTH);
    r.spawner->Update(10);
    ASSERT_EQ(r.Launched(), 1u);
    EXPECT_EQ(r.spawner->m_nState, STATE_LIVE);
    CRV_GameObject* ball = r.s.scene->List(0).GetAt(0);
    EXPECT_EQ(ball->GetPosition().x, 10);
    EXPECT_EQ(ball->GetPosition().y, 200);
    EXPECT_NEAR(ball->GetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE), 1.5708f, 1e-4f);
    EXPECT_EQ(ball->GetBlockInt(CRV_GameObject::W_LAUNCH_SPEED), 300);
    EXPECT_EQ(ball->GetBlockInt(CRV_GameObject::W_MULTIPLIER), 2);
    EXPECT_FALSE(ball->IsVisible());
    for (const auto& c : ball->GetChildren()) {
        if (c.pObject) {
            EXPECT_FALSE(c.pObject->IsVisible());
        }
    }
    ASSERT_EQ(r.s.host.sounds.size(), 1u);
    EXPECT_EQ(r.s.host.sounds[0].object, r.s.content.blue);
    EXPECT_EQ(r.s.host.sounds[0].event, r.s.content.birth);
    // The sound is owned by the spawner and not by the new ball, although its key comes from the
    // ball.
    EXPECT_EQ(r.s.host.sounds[0].owner, r.spawner);
}

TEST(Spawner, LiveLimitLevelEndAndDisabledBase) {
    struct Case {
        const char* what;
        uint32_t interval;
        int32_t limit;
        // The limit is compared with this stored number, not with a fresh count. That is why a
        // value written by hand can block or allow a launch in a list that holds no balls yet.
        int32_t counted; // the ball list's active count of its last sweep
        bool won;
        size_t launched;
    } cases[] = {
        {"below the limit", 10, 10, 9, false, 1},
        {"at the limit", 10, 10, 10, false, 0},
        {"no limit", 10, 0, 500, false, 1},
        {"level won", 10, 0, 0, true, 0},
        {"base interval 0", 0, 0, 0, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SpawnerRun r({{0, 1, 0}}, k.interval, k.limit);
        r.entries[0].nObjectID = r.s.content.joker;
        r.s.host.won = k.won;
        r.s.scene->List(0).m_nActiveCount = k.counted;
        // Five updates of 10 ms are enough for one launch at an interval of 10, but not for a
        // second one.
        for (int i = 0; i < 5; ++i)
            r.spawner->Update(10);
        EXPECT_EQ(r.Launched(), k.launched);
        EXPECT_TRUE(r.s.host.sounds.empty()); // a joker has no birth sound
    }
}

TEST(Obstacle, ABallSlidesDownA45DegreeObstacleAndAKilledOneNoLongerCollides) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed);
        BallScene s;
        s.host.gravity = -500;
        CRV_GameObject* rock = s.scene->server->CreateObject(s.content.rock, nullptr, nullptr);
        rock->SetPosition({0, 0, 0});
        rock->SetAngles({0, 0, 0.7853982f}); // rising to the right
        // The first update creates the obstacle's body, so position and angle must be set before
        // it.
        rock->Update(10);
        if (killed) {
            // Setting the state by hand stands for a kill; the next update carries it out, hides
            // the rock and takes it out of the ball's way.
            rock->m_nState = STATE_DEATH;
            rock->Update(10);
            EXPECT_FALSE(rock->IsVisible());
            rock->Update(10); // a dead obstacle is not made again
        }
        CRV_GameObject* ball = s.Live(s.content.blue, 0, 60);
        float lowest = 1e9f;
        for (int i = 0; i < 150; ++i) {
            s.Frame(10);
            const plat::Vec3 p = ball->GetPosition();
            // The centre never comes nearer the slope than the ball's radius less a little give.
            if (!killed && std::fabs(p.x) < 60) {
                // The slope runs along y = x, so (y - x) / sqrt(2) is the distance of the ball's
                // centre from it. The ball starts at 60 / 1.414 = 42.4 and may not come below 20 -
                // 4 = 16. Beyond 60 to either side the check stops, as the ball may have left the
                // slope.
                EXPECT_GT((p.y - p.x) / std::sqrt(2.0f), 20 - 4) << i;
            }
            lowest = std::min(lowest, p.y);
        }
        if (killed) {
            EXPECT_NEAR(ball->GetPosition().x, 0, 1); // straight down to the floor
            EXPECT_LT(lowest, -200);
        } else {
            EXPECT_LT(ball->GetPosition().x, -60); // off the lower, left end
        }
    }
}

TEST(Obstacle, NoBodyWithoutABoxSizeAndTheBodyGoesWithTheObject) {
    BallScene s;
    // The box width is changed on the description that both objects are created from, so it has to
    // be put back to 200 before the second one is made.
    s.scene->server->GetDesc(s.content.rock, true)->m_Header.fBoxWidth = 0;
    CRV_GameObject* flat = s.scene->server->CreateObject(s.content.rock, nullptr, nullptr);
    flat->Update(10);
    EXPECT_EQ(static_cast<StoneData*>(flat->m_pAutomatData.get())->pBody, nullptr);

    s.scene->server->GetDesc(s.content.rock, true)->m_Header.fBoxWidth = 200;
    CRV_GameObject* rock = s.scene->server->CreateObject(s.content.rock, nullptr, nullptr);
    rock->SetPosition({0, -100, 0});
    rock->Update(10);
    ASSERT_NE(static_cast<StoneData*>(rock->m_pAutomatData.get())->pBody, nullptr);
    // Detached while a level-start form is up: the handle, not the flags, decides.
    s.host.startPending = true;
    rock->SetVisible(false);
    // Clearing the list removes the rock while it is hidden and a start is pending, and its body
    // must go too. A body left behind would stop the ball near y = -100, far above the -200
    // checked at the end.
    s.scene->List(1).Clear();
    CRV_GameObject* ball = s.Live(s.content.blue, 0, -60);
    s.host.gravity = -500;
    for (int i = 0; i < 150; ++i)
        s.Frame(10);
    EXPECT_LT(ball->GetPosition().y, -200);
}

// The landing height depends on x: about -270 left of -180, -230 from -180 to -80 with both ends
// included, and -205 to the right of that. The result is a path index, or -1 while the flower is
// still above its level. NaN must match no band even at y = -400, so the right-hand band can't be
// a plain fallback.
TEST(Flower, LandingTable) {
    struct Case {
        float x, y;
        int path;
    } cases[] = {{-181, -270.1f, 1}, {-181, -269, -1}, {-180, -230.1f, 0}, {-80, -230.1f, 0},
                 {-80, -229, -1},    {-79.9f, -205.1f, 2}, {-79.9f, -204, -1}, {NAN, -400, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        EXPECT_EQ(CRV_FlowerAutomat::LandingPath(k.x, k.y), k.path);
    }
}

TEST(Flower, FallsFadesInLandsWithARingAndIsRetiredAtThePathsEnd) {
    BallScene s;
    // The numbers are drawn from the engine's shared generator, so they must be scripted before
    // the update that brings the flower to life.
    plat::EngineRandom().Script({100 /* no x jitter */, 3 /* no drift */});
    CRV_GameObject* f = s.scene->server->CreateObject(s.content.flower, nullptr, nullptr);
    f->SetPosition({0, 0, 0});
    f->Update(10); // birth
    EXPECT_EQ(f->m_nState, STATE_LIVE);
    EXPECT_FLOAT_EQ(f->m_pMaterial->material.diffuse.a, 0);
    // The count of 200 only ends the loop if the flower never lands; the assertion after it then
    // fails instead of the test hanging.
    for (int i = 0; i < 200 && f->m_nState == STATE_LIVE; ++i)
        f->Update(100);
    ASSERT_EQ(f->m_nState, STATE_DRAG);
    EXPECT_LT(f->GetPosition().y, -205);
    EXPECT_FLOAT_EQ(f->m_pMaterial->material.diffuse.a, 1);
    // At x = 0 the flower is in the right-hand band, so it lands below -205 and takes path index
    // 2.
    EXPECT_EQ(f->m_pPath, s.scene->servers->GetPathServer()->GetPath(s.content.flowerPath[2]));
    EXPECT_FLOAT_EQ(f->m_vScale.y, 0.11f);
    CRV_GameObject* ring = nullptr;
    for (size_t i = 0; i < s.scene->List(2).GetCount(); ++i)
        if (s.scene->List(2).GetAt(i)->GetBlockWord(CRV_GameObject::W_DESC_ID) == s.content.ring)
            ring = s.scene->List(2).GetAt(i);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->m_pPath, f->m_pPath);
    EXPECT_FLOAT_EQ(ring->GetSpeed(), 0.01f);

    // The path is read again for another flower; this one keeps going where it was.
    for (int i = 0; i < 20; ++i)
        f->Update(100);
    // The flower keeps its progress in its own fields, so fetching the shared path once more must
    // change neither of them.
    const int32_t segment = f->m_nPathSegment;
    const float dist = f->m_fPathDist;
    s.scene->servers->GetPathServer()->GetPath(s.content.flowerPath[2]);
    EXPECT_EQ(f->m_nPathSegment, segment);
    EXPECT_EQ(f->m_fPathDist, dist);
    for (int i = 0; i < 2000 && f->IsActive(); ++i)
        f->Update(100);
    EXPECT_FALSE(f->IsActive());
    EXPECT_FALSE(f->IsVisible());
    // Progress is cleared when the flower is retired, so no end-of-path position stays behind in
    // the object.
    EXPECT_EQ(f->m_nPathSegment, 0);
    EXPECT_EQ(f->m_fPathDist, 0);
}
