#pragma once
// The ordinary ball ("BallAutomat"), which also drives the joker and the stone ball, and the
// hint arrows over a two-coloured ball ("BallArrowAutomat").
#include "game/automats/RV_BallBase.h"

struct OrdinaryBallData : BallData {
    int32_t nReserved2 = 0;
    CRV_GameObject* pOverlay = nullptr; // the multiplier sign; null when none
    CRV_GameObject* pGlow = nullptr;
    CRV_GameObject* pArrows = nullptr;
    uint8_t bHintShown = 0;
};

class CRV_BallAutomat : public CRV_BallBase {
public:
    CRV_BallAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;

    void OnLive(CRV_GameObject* o, float dt);
    void OnBirth(CRV_GameObject* o, float dt);
    void OnDrag(CRV_GameObject* o, float dt);
    void OnAction(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);

    static constexpr int kParticles = 10;
    static constexpr int kParticleJitter = 20;
    static constexpr float kGlowAlpha = 0.5f;
};

struct BallArrowData : AutomatData {
    float fSpeed = 0; // units per ms; the sign flips at each end of the swing
};

class CRV_BallArrowAutomat : public CRV_Automat {
public:
    explicit CRV_BallArrowAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;

    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);

    enum ArrowMode : int32_t { ARROWS_SIDEWAYS = 1, ARROWS_VERTICAL = 2 };
    static constexpr float kSpeed = 0.04f;
    static constexpr float kAlpha = 0.8f;
    static constexpr float kSwingInner = -17;
    static constexpr float kSwingOuter = -23;
};
