#pragma once
// The physics world of the game: four static walls around the field, two material groups (balls
// once born, walls and obstacles) and the ball-ball contact callbacks that push apart balls that
// overlap badly and play the knock of two balls hitting each other. Also the process-wide records
// the contacts keep, the game clock the knock limits read, and the rule that steps the world.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/physics/World.h"

class CRV_BallHost;
class CRV_GameObject;
namespace plat {
class Random;
}

// The running game clock in ms; the frame update advances it. A double: a float would lose
// whole milliseconds after a few hours of play.
extern double g_fGameClockMs;

// The latest ball-ball contact and the push it may have recorded.
struct BallContactState {
    CRV_GameObject* pFirst = nullptr;  // not owned
    CRV_GameObject* pSecond = nullptr; // not owned
    float fMaxNormalSpeed = 0;         // units per second
    CRV_GameObject* pPushFirst = nullptr;
    CRV_GameObject* pPushSecond = nullptr;
    float vPush[3] = {};
    uint8_t bPushPending = 0;
    uint8_t bFirstPushed = 0;
    uint8_t bSecondPushed = 0;
};

// The rate limits of the knock sound, in whole ms of the game clock.
struct KnockLimiter {
    int32_t nLastLoud = 0;
    int32_t nLastPlayed = 0;
    int32_t nBurst = 0; // saturates at kMaxBurst
};

extern BallContactState g_BallContactState;
extern KnockLimiter g_KnockLimiter;

// Forgets the recorded contact and push (a level switch; tests).
void RV_ResetBallContacts();
// Forgets the contact and push that name `object` (its body is going).
void RV_ForgetBallContacts(const CRV_GameObject* object);

// The knock's loudness for a contact whose largest normal speed is `speed`, at game clock
// `clockMs`; 0 when no knock plays. Updates the limiter.
float RV_KnockLevel(KnockLimiter& limiter, float speed, double clockMs, plat::Random& random);

// The four walls: bottom, top, left, right.
using WallBodies = std::array<plat::physics::Body*, 4>;

// Creates the walls and the two groups in `world` (group A, the balls, then group B, the walls)
// and hands the ball-ball contacts to `host`, which answers for their sounds.
void RV_BuildPhysicsWorld(plat::physics::World& world, CRV_BallHost* host, WallBodies& walls,
                          int32_t& ballMaterial, int32_t& wallMaterial);

// The contact callbacks of the pair A-A.
int BallContactBegin(void* host, plat::physics::Body& body0, plat::physics::Body& body1);
int BallContactProcess(void* host, const plat::physics::ContactPoint& contact);
void BallContactEnd(void* host);

// Steps the world by the frame times: they are summed, and once the sum passes 3.84 ms it is held
// to at most 10 ms and the world steps once by it.
class CRV_PhysicsStepper {
public:
    static constexpr float kMinStepMs = 3.84f;
    static constexpr float kMaxStepMs = 10.0f;
    // True when the world was stepped.
    bool Advance(plat::physics::World& world, float ms);
    void Reset() { m_fAccumMs = 0; }
    float GetAccumulated() const { return m_fAccumMs; }

private:
    float m_fAccumMs = 0;
};
