/*
 * Declares one automat class per effect, each with its tuning constants and the handlers its
 * constructor binds to states. An automat holds no values of a single object: those sit in the
 * object or in a block derived from AutomatData, so one automat can serve many objects. Attach has
 * to run before any handler, because it installs the block and the first state. Rates are per
 * millisecond and are multiplied by dt.
 */
#pragma once
// The short-lived and decorative objects: ripples ("VolnaAutomat"), smoke ("SmokeAutomat"),
// growing rings ("ClockAutomat"), sparkles ("BlickAutomat"), explosion animations
// ("ExplosionAutomat"), a blinking decoration ("EyeAutomat"), the particles of a dying or
// multicoloured ball ("BallStarAutomat", "ColorStarAutomat") and the stars a shuriken throws
// ("StarAutomat"). All but the star change only their own object.
#include <array>
#include <cstdint>

#include "Kernel/scene/RV_Automat.h"
#include "game/automats/RV_BallBase.h"

struct RV_Emissive {
    float r, g, b;
};
// Palette A by a colour number, palette B by a colour frame; any other index is white.
RV_Emissive RV_BallStarColour(int32_t colour);
RV_Emissive RV_ColorStarColour(int32_t frame);

class CRV_VolnaAutomat : public CRV_Automat {
public:
    // From alpha 1 a ripple lasts about 1000 ms and gains 0.5 in scale.
    static constexpr float kFade = 0.001f;
    static constexpr float kGrow = 0.0005f;
    explicit CRV_VolnaAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
};

class CRV_SmokeAutomat : public CRV_Automat {
public:
    // Smoke with alpha 1 is gone after about 1000 ms, when its scale has gone from 0 to 1.
    static constexpr float kRate = 0.001f;
    explicit CRV_SmokeAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);
};

class CRV_ClockAutomat : public CRV_Automat {
public:
    // From alpha 1 a ring lasts about 500 ms and gains 5 in scale.
    static constexpr float kGrow = 0.01f;
    static constexpr float kFade = 0.002f;
    explicit CRV_ClockAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
};

struct BlickData : AutomatData {
    // Positive while brightening, negative while dimming.
    float fSpeed = 0; // alpha per ms
};

class CRV_BlickAutomat : public CRV_Automat {
public:
    static constexpr float kTop = 0.8f;
    // DrawSpeed takes 1 to 10 of these, so the climb from 0 to 0.8 lasts between 1600 and 160 ms.
    static constexpr float kSpeedUnit = 0.0005f;
    explicit CRV_BlickAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
    static float DrawSpeed();
};

class CRV_ExplosionAutomat : public CRV_Automat {
public:
    // Counted from 0, so the animation needs at least 8 frames.
    static constexpr int32_t kLastFrame = 7;
    explicit CRV_ExplosionAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
};

struct EyeData : AutomatData {
    float fTimer = 0;
    // The kBlinkTable entry now being waited for; it must stay within the table.
    int32_t nIndex = 0;
};

class CRV_EyeAutomat : public CRV_Automat {
public:
    // Milliseconds between toggles. A decoration that starts visible shows for 3000, hides for
    // 100, and at the end hides for 8000. The number of entries must stay even, or shown and
    // hidden times swap on each pass.
    static constexpr std::array<int32_t, 6> kBlinkTable = {3000, 100, 3000, 100, 2000, 8000};
    explicit CRV_EyeAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
};

struct ParticleData : AutomatData {
    float fVelocityX = 0; // units per ms
    float fVelocityY = 0;
    // Drawn once at attach; the particle dies when fElapsed exceeds it.
    float fLife = 0;      // ms
    float fElapsed = 0;   // ms
};

class CRV_BallStarAutomat : public CRV_Automat {
public:
    // Units per ms squared: an upward speed of 0.1 is used up after 200 ms.
    static constexpr float kGravity = 0.0005f;
    static constexpr float kFade = 0.001f;
    explicit CRV_BallStarAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
};

class CRV_ColorStarAutomat : public CRV_Automat {
public:
    static constexpr float kFade = 0.0005f;
    // Twice kFade, so the child fades and shrinks faster than the star around it.
    static constexpr float kChildFade = 0.001f;
    explicit CRV_ColorStarAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
};

class CRV_StarAutomat : public CRV_Automat {
public:
    static constexpr float kMoveFactor = 0.5f;
    // Radians per ms, which makes a full turn in about 1257 ms.
    static constexpr float kSpin = 0.005f;
    static constexpr float kFullTurn = 6.2831855f;
    // Both reaches are distances between object centres in game units.
    static constexpr float kBallReach = 25;
    static constexpr float kObstacleReach = 20;
    // The field a star may fly in; crossing any edge ends it.
    static constexpr float kLeft = -240, kRight = 240, kBottom = -270, kTop = 150;
    static constexpr int32_t kPassedKind = 6;

    CRV_StarAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);

private:
    // Not owned, so the host has to outlive the automat.
    CRV_BallHost* m_pHost;
};
