#pragma once
// The structure of a level: the invisible spawner that launches balls (and flowers) at an
// interval from a weighted list ("SpawnAutomat"), the static obstacle ("StoneAutomat"), and the
// decoration of a flower that drifts down, lands on one of three paths and travels it
// ("FlowerAutomat") with a fading ring ("FlowerKrugAutomat").
#include <cstdint>
#include <span>

#include "Kernel/scene/RV_Automat.h"
#include "game/level/RV_Level.h"
#include "game/physics/RV_BallHost.h"
#include "platform/physics/World.h"

namespace plat {
class Random;
}

// One entry of a spawner's list as the level stores it (the weight is used unsigned).
using RV_SpawnChoice = SpawnerEntry;

// The spawner's entries that the level build hung on the object.
std::span<const RV_SpawnChoice> RV_SpawnerEntriesOf(const CRV_GameObject* o);

struct SpawnData : AutomatData {
    float fTimer = 0;       // ms
    uint32_t nInterval = 0; // ms; 0 never launches
    uint8_t bDrawn = 0;
};

class CRV_SpawnAutomat : public CRV_Automat {
public:
    static constexpr float kDegreesToRadians = 0.017453292f;
    static constexpr int kPickScale = 10000;

    CRV_SpawnAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnBirth(CRV_GameObject* o, float dt);

    // The next wait: 0 (never) for a base of 0; the base itself without spread; otherwise
    // base - spread + rand() mod 2 spread, at least 1 ms.
    static uint32_t DrawInterval(uint32_t base, uint32_t spread, plat::Random& random);
    // The entry that `roll` (0..32767) picks by weight; -1 when there is none to pick.
    static int32_t Pick(std::span<const RV_SpawnChoice> entries, int roll);
    // The sound key of a launch of the description `id`.
    static ResourceID BirthSoundKey(const RV_BallNames& names, ResourceID id, int32_t kind);

private:
    CRV_BallHost* m_pHost;
};

struct StoneData : AutomatData {
    plat::physics::Body* pBody = nullptr; // the guard: a body exactly when set
    float fAnchorX = 0;
    float fAnchorY = 0;
    uint8_t bNeedsBody = 1;
};

class CRV_StoneAutomat : public CRV_Automat {
public:
    static constexpr float kDepth = 1;
    CRV_StoneAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void Detach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
    void OnDeath(CRV_GameObject* o, float dt);
    static void StoneTransform(plat::physics::Body& body, const plat::physics::Matrix& matrix);

private:
    void DestroyBody(StoneData* d);
    CRV_BallHost* m_pHost;
};

struct FlowerData : AutomatData {
    float fSway = 0;
    float fSwaySpeed = 0; // units per ms
};

class CRV_FlowerAutomat : public CRV_Automat {
public:
    static constexpr float kFadeIn = 0.005f;
    static constexpr float kFall = 0.02f;
    static constexpr float kSwayWave = 0.1f;
    static constexpr float kSwayWidth = 0.2f;
    static constexpr float kPathSpeed = 0.03f;
    static constexpr float kRingPathSpeed = 0.01f;
    static constexpr float kLandedScaleY = 0.11f;
    static constexpr float kLandedChildAlpha = 0.5f;

    CRV_FlowerAutomat(CRV_SceneHost* frame, CRV_BallHost* host);
    void Attach(CRV_GameObject* o) override;
    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);
    void OnDrag(CRV_GameObject* o, float dt);
    // Which of the three paths (0-2 for "FlowerPath1-3.pth") a flower at (x, y) lands on; -1
    // while it still falls.
    static int LandingPath(float x, float y);

private:
    CRV_BallHost* m_pHost;
};

class CRV_FlowerKrugAutomat : public CRV_Automat {
public:
    static constexpr float kFade = 0.001f;
    static constexpr float kGrow = 0.0005f;
    explicit CRV_FlowerKrugAutomat(CRV_SceneHost* frame);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
};

// Forgets how far the object has come along its path.
void RV_ResetPathProgress(CRV_GameObject* o);
