#pragma once
// The balls that go off: the bomb ("BombAutomat"), the multicolour ball ("ColorAutomat"), the
// shuriken ("ShurikenAutomat") and the time ball ("TimeBallAutomat"). They are born, grabbed and
// dragged like the ordinary ball, but hover as a square, keep their children unscaled, and none of
// them scores.
#include "game/automats/RV_BallBase.h"

// Bomb, shuriken and time ball: a second click soon after a release fires them.
struct ClickBallData : BallData {
    uint8_t bArmed = 0;       // 1 after a release that did not fire
    float fClickTimer = 0;    // ms since that release, counted while the ball is not held
};

struct ColorBallData : BallData {
    uint8_t bFading = 0;      // the next colour is fading in
    float fColourTimer = 0;   // ms
    int32_t nColour1 = 0;     // the colours this ball shows now
    int32_t nColour2 = 0;
};

// What the four kinds share beyond the ordinary ball's machinery.
class CRV_SpecialBallAutomat : public CRV_BallBase {
public:
    static constexpr float kDoubleClickMs = 300;
    static constexpr float kSpinPerMs = 0.005f;
    static constexpr float kFullTurn = 6.2831855f;

    CRV_SpecialBallAutomat(CRV_SceneHost* frame, CRV_BallHost* host);

protected:
    template <typename Data> Data* AttachBall(CRV_GameObject* o);
    // The first birth step's body and visibility; true on that step.
    bool BirthBody(CRV_GameObject* o, BallData* d);
    // Grows by one step and goes live at full size.
    void Grow(CRV_GameObject* o, BallData* d);
    // The square hover and the grab.
    void HoverAndGrab(CRV_GameObject* o, BallData* d);
    // Counts the double-click time while live.
    static void CountClick(ClickBallData* d, float dt);
    // The drag of a double-click ball: true when the release fires it.
    bool DragClick(CRV_GameObject* o, ClickBallData* d);
    // The common start of every death: hidden, out of the update, let go, no body.
    void Vanish(CRV_GameObject* o, BallData* d, bool deactivateChildren);
    static void Spin(CRV_GameObject* o, float dt);
    void ShrinkAway(CRV_GameObject* o, float dt);
};

class CRV_BombAutomat : public CRV_SpecialBallAutomat {
public:
    static constexpr float kBlastRadius = 80;
    CRV_BombAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnBirth(CRV_GameObject* o, float dt);
    void OnDrag(CRV_GameObject* o, float dt);
    void OnAction(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
};

class CRV_ColorAutomat : public CRV_SpecialBallAutomat {
public:
    static constexpr float kPetrifyRadius = 44;
    static constexpr float kColourWaitMs = 2500;
    static constexpr float kFadePerMs = 0.001f;
    static constexpr int32_t kColorCycleTable[8] = {0, 2, 7, 4, 5, 1, 3, 6};

    CRV_ColorAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnBirth(CRV_GameObject* o, float dt);
    void OnDrag(CRV_GameObject* o, float dt);
    void OnAction(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
    bool GetOwnColours(const CRV_GameObject* o, int32_t& first, int32_t& second) const override;

private:
    // The colour steps: wait, fade the next colour in, advance; `sound` off while dragged.
    void StepColours(CRV_GameObject* o, ColorBallData* d, float dt, bool sound);
};

class CRV_ShurikenAutomat : public CRV_SpecialBallAutomat {
public:
    static constexpr int kStars = 8;
    CRV_ShurikenAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnBirth(CRV_GameObject* o, float dt);
    void OnDrag(CRV_GameObject* o, float dt);
    void OnAction(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
    // The stars' velocities in units per ms, clockwise from straight up.
    static constexpr float kStarVelocities[kStars][2] = {
        {0, 0.3f}, {0.2142132f, 0.2142132f}, {0.3f, 0}, {0.2142132f, -0.2142132f},
        {0, -0.3f}, {-0.2142132f, -0.2142132f}, {-0.3f, 0}, {-0.2142132f, 0.2142132f}};
};

class CRV_TimeBallAutomat : public CRV_SpecialBallAutomat {
public:
    static constexpr float kRewindShare = 0.25f;
    CRV_TimeBallAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnBirth(CRV_GameObject* o, float dt);
    void OnDrag(CRV_GameObject* o, float dt);
    void OnAction(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
    // Where a time ball dying `levelMs` into a level of `limitSeconds` winds the clock back to.
    static int32_t RewindTarget(int32_t levelMs, int32_t limitSeconds);
};
