/*
 * Builds the closed field the balls move in and turns contacts between balls into recorded pushes
 * and knock sounds. CRV_PhysicsStepper::Advance steps the world; for two touching balls, begin
 * stores the pair and any push in g_BallContactState, process raises the largest speed, and end
 * turns that speed into a loudness and asks the host to play it. The record is a single global
 * one, so the callbacks of one pair must finish before those of the next begin. The push is only
 * recorded by the callbacks, not applied.
 */
#include "game/physics/RV_PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Log.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "game/physics/RV_BallHost.h"
#include "platform/base/Random.h"

namespace phys = plat::physics;

double g_fGameClockMs = 0;
BallContactState g_BallContactState;
KnockLimiter g_KnockLimiter;

namespace {

// x and y are the centre of the box, so the inner face lies half a size away: the bottom wall ends
// at -298 + 50/2 = -273, the left one at -320 + 160/2 = -240.
struct WallSpec {
    float width, height, x, y;
};
// Bottom, top, left, right: the field inside them is x in [-240, 240], y in [-273, 150].
constexpr WallSpec kWalls[4] = {
    {800, 50, 0, -298},
    {800, 50, 0, 175},
    {160, 600, -320, 0},
    {160, 600, 320, 0},
};
constexpr float kWallDepth = 1;

constexpr float kBallSoftness = 1.0f;
constexpr float kBallElasticity = 0.5f;

// Balls whose centres are closer than this when their contact begins are pushed apart.
constexpr float kPushDistance = 37;
// The length of the recorded push, however deep the overlap is.
constexpr float kPushStrength = 10000;
// Centres closer than this give no direction: the push goes along x.
constexpr float kPushMinDistance = 1e-3f;

constexpr float kKnockMinSpeed = 100;
// The speed that gives level 1. The loud limit of 0.8 is therefore reached at 480.
constexpr float kKnockFullSpeed = 600;
constexpr float kLoudLevel = 0.8f;
constexpr double kLoudIntervalMs = 300;
constexpr double kBurstWindowMs = 70;
// Only a count above 1 is ever tested; the cap just keeps the number from growing without end.
constexpr int32_t kMaxBurst = 10;
constexpr int kQuietBurstOdds = 3; // a quiet knock in a burst plays one time in this many

bool IsDragged(const CRV_GameObject* o) { return o && o->m_nState == STATE_DRAG; }
// Each pointer is checked in turn, so a missing object or description counts as no stone.
bool IsStone(const CRV_GameObject* o) { return o && o->m_pDesc && o->m_pDesc->m_Header.nBallKind == 2; }

} // namespace

// Leaves g_KnockLimiter alone, so the sound limits run on across the reset.
void RV_ResetBallContacts() { g_BallContactState = BallContactState(); }

void RV_ForgetBallContacts(const CRV_GameObject* object) {
    if (!object)
        return;
    BallContactState& s = g_BallContactState;
    // The push and the contact are tested separately because they can name different balls: each
    // new contact replaces the pair, but only a close one replaces the push. One match clears both
    // pointers, as half a pair is of no use.
    if (s.pPushFirst == object || s.pPushSecond == object) {
        s.pPushFirst = s.pPushSecond = nullptr;
        s.bPushPending = s.bFirstPushed = s.bSecondPushed = 0;
        s.vPush[0] = s.vPush[1] = s.vPush[2] = 0;
    }
    if (s.pFirst == object || s.pSecond == object)
        s.pFirst = s.pSecond = nullptr;
}

float RV_KnockLevel(KnockLimiter& limiter, float speed, double clockMs, plat::Random& random) {
    // Written as a negation so that a speed that is not a number is silent too.
    if (!(speed > kKnockMinSpeed))
        return 0;
    float level = speed / kKnockFullSpeed;
    if (level > kLoudLevel) {
        // A loud knock dropped here returns before nLastPlayed and nBurst are touched, so it does
        // not count towards a burst.
        if (clockMs - limiter.nLastLoud < kLoudIntervalMs)
            return 0;
        limiter.nLastLoud = int32_t(clockMs);
    }
    // The window runs from the last knock that played. Quiet knocks at 1000, 1050 and 1100 ms: the
    // first plays and resets the burst, the second makes it 1 and plays, the third makes it 2 and
    // has one chance in three. Loud knocks are exempt from the draw.
    if (clockMs - limiter.nLastPlayed < kBurstWindowMs) {
        limiter.nBurst = std::min(limiter.nBurst + 1, kMaxBurst);
        if (limiter.nBurst > 1 && level < kLoudLevel && random.Next() % kQuietBurstOdds != 0)
            return 0;
    } else {
        limiter.nBurst = 0;
    }
    limiter.nLastPlayed = int32_t(clockMs);
    // A speed of 900 would give 1.5 and is held to 1.
    return std::min(level, 1.0f);
}

int BallContactBegin(void*, phys::Body& body0, phys::Body& body1) {
    BallContactState& s = g_BallContactState;
    // Reset before the early return, so that no contact inherits the speed of the one before.
    s.fMaxNormalSpeed = 0;
    s.pFirst = static_cast<CRV_GameObject*>(body0.GetUserData());
    s.pSecond = static_cast<CRV_GameObject*>(body1.GetUserData());
    if (!s.pFirst || !s.pSecond)
        return 1;
    const plat::Vec3 a = s.pFirst->GetPosition();
    const plat::Vec3 b = s.pSecond->GetPosition();
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // A contact at a normal distance leaves an earlier push standing; a further close one
    // overwrites it.
    if (d < kPushDistance) {
        s.pPushFirst = s.pFirst;
        s.pPushSecond = s.pSecond;
        // Also keeps the division below away from zero.
        if (d < kPushMinDistance) {
            s.vPush[0] = kPushStrength;
            s.vPush[1] = 0;
        } else {
            // Dividing by d gives the vector from first to second a fixed length: dx 18 and dy 24
            // make d 30 and a push of (6000, 8000).
            s.vPush[0] = dx * kPushStrength / d;
            s.vPush[1] = dy * kPushStrength / d;
        }
        s.vPush[2] = 0;
        s.bPushPending = 1;
        s.bFirstPushed = s.bSecondPushed = 0;
    }
    return 1;
}

int BallContactProcess(void*, const phys::ContactPoint& contact) {
    // A contact may have several points; the fastest one decides the loudness.
    g_BallContactState.fMaxNormalSpeed =
        std::max(g_BallContactState.fMaxNormalSpeed, contact.normalSpeed);
    return 1;
}

void BallContactEnd(void* hostData) {
    auto* host = static_cast<CRV_BallHost*>(hostData);
    const BallContactState& s = g_BallContactState;
    // Leaves before RV_KnockLevel, so that a ball in the player's hand does not use up the limiter
    // either.
    if (IsDragged(s.pFirst) || IsDragged(s.pSecond))
        return;
    const float level =
        RV_KnockLevel(g_KnockLimiter, s.fMaxNormalSpeed, g_fGameClockMs, plat::EngineRandom());
    if (level <= 0 || !host)
        return;
    const RV_BallNames& names = host->Names();
    // One stone in the pair is enough for the stone's sound.
    const ResourceID object = IsStone(s.pFirst) || IsStone(s.pSecond) ? names.idStone : names.idBlue;
    host->PlayStateSounds(object, names.idKnock, nullptr, level);
}

void RV_BuildPhysicsWorld(phys::World& world, CRV_BallHost* host, WallBodies& walls,
                          int32_t& ballMaterial, int32_t& wallMaterial) {
    const phys::ShapeRef wide = phys::Shape::Box(kWalls[0].width, kWalls[0].height, kWallDepth);
    const phys::ShapeRef tall = phys::Shape::Box(kWalls[2].width, kWalls[2].height, kWallDepth);
    for (size_t i = 0; i < walls.size(); ++i) {
        walls[i] = world.CreateBody(i < 2 ? wide : tall);
        walls[i]->SetMatrix(phys::Matrix::Translation(kWalls[i].x, kWalls[i].y, 0));
    }
    ballMaterial = world.CreateGroup();
    wallMaterial = world.CreateGroup();
    // Covers ball against ball and ball against wall. Walls among themselves get no settings here.
    for (int other : {ballMaterial, wallMaterial}) {
        world.SetPairSoftness(ballMaterial, other, kBallSoftness);
        world.SetPairFriction(ballMaterial, other, 0, 0);
        world.SetPairElasticity(ballMaterial, other, kBallElasticity);
    }
    // Only ball against ball has callbacks, so hitting a wall makes no knock through them.
    // BallContactEnd casts the pointer back to CRV_BallHost, so exactly that type must be passed.
    world.SetPairCallbacks(ballMaterial, ballMaterial,
                           {host, BallContactBegin, BallContactProcess, BallContactEnd});
    for (size_t i : {2, 3, 1, 0})
        walls[i]->SetMaterialGroup(wallMaterial);
    world.SetWarningSink([](std::string_view text) {
        RV_GetLog().Write("WARNING: physics: ").Write(text).Write("\n");
    });
}

bool CRV_PhysicsStepper::Advance(phys::World& world, float ms) {
    m_fAccumMs += ms;
    // Short frames add up: two of 2 ms give 4, which passes 3.84 and steps the world by 0.004 s.
    if (!(m_fAccumMs > kMinStepMs))
        return false;
    // A frame of 50 ms steps by 10 and the other 40 are dropped with the reset below: after a
    // stall the balls slow down and do not jump.
    m_fAccumMs = std::min(m_fAccumMs, kMaxStepMs);
    world.Step(m_fAccumMs * 0.001f);
    m_fAccumMs = 0;
    return true;
}
