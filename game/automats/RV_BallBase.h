#pragma once
// What every ball-like kind shares: its physics body (made on the first birth step, freed at
// death), grabbing with the mouse and dragging on a spring, the launch force during birth,
// gravity and the level's force zones, and the hand-over of positions and velocities from the
// physics world.
#include <cstdint>

#include "Kernel/scene/RV_Automat.h"
#include "game/physics/RV_BallHost.h"
#include "platform/physics/World.h"

class CRV_GameObject;

// The block every ball-like kind starts with.
struct BallData : AutomatData {
    plat::physics::Body* pBody = nullptr; // the guard: a ball has a body exactly when it is set
    uint8_t bNeedsBody = 0;
    int32_t nReserved = 0;
    float fGrabX = 0; // pointer x - ball x at the grab
    float fGrabY = 0; // ball y - pointer y at the grab
};

// The star thrown by a shuriken: its velocity in units per ms.
struct StarData : AutomatData {
    float fVelocityX = 0;
    float fVelocityY = 0;
};

enum BallKind : int32_t {
    BALL_ORDINARY = 0,
    BALL_JOKER = 1,
    BALL_STONE = 2,
};

class CRV_BallBase : public CRV_Automat {
public:
    static constexpr float kGrowStep = 0.05f;
    static constexpr float kFullScale = 0.64f;
    static constexpr float kBirthRadiusPerScale = 31.25f;
    static constexpr float kSpringStiffness = 5000;
    static constexpr float kSpringLimit = 100000;
    static constexpr float kLaunchFactor = 10;
    static constexpr float kStoneMass = 4;
    static constexpr float kVelocityLimit = 1000;

    CRV_BallBase(CRV_SceneHost* frame, CRV_BallHost* host);
    CRV_BallHost* GetHost() const { return m_pHost; }

    // The physics callbacks of ball bodies.
    static void BallForceAndTorque(plat::physics::Body& body);
    static void BallTransform(plat::physics::Body& body, const plat::physics::Matrix& matrix);
    static void BodyTransform(plat::physics::Body& body, const plat::physics::Matrix& matrix);

    // The pointer in game units.
    static void PointerInGame(CRV_BallHost* host, float& x, float& y);
    // The colours the object shows when they are its own rather than its description's.
    virtual bool GetOwnColours(const CRV_GameObject* o, int32_t& first, int32_t& second) const {
        return false;
    }

protected:
    // A sphere of radius 0 at the object's place, mass 1, never asleep, the object as its user.
    void CreateBody(CRV_GameObject* o, BallData* d, plat::physics::TransformCallback transform);
    // Frees the body when there is one and marks that the next birth makes a new one.
    void DestroyBody(CRV_GameObject* o, BallData* d);
    // The detach of every ball kind: the body goes with the object.
    void Detach(CRV_GameObject* o) override;
    // The body's sphere of `radius`; with `live` also joins the balls' material group.
    void SetRadius(BallData* d, float radius, bool live);
    // Starts a drag: the ball is held, captured, and the offsets of the grab are kept.
    void Grab(CRV_GameObject* o, BallData* d, float px, float py);
    // Creates the description `id` with `grid` and no parent at `o`'s position; null when it
    // cannot be made.
    CRV_GameObject* CreateAt(ResourceID id, CRV_GameObject* o, bool withGrid);
    // The stone ball a petrified ball leaves: scale 0 and hidden until its own birth.
    void LeaveStone(CRV_GameObject* o);
    void PlayOwn(CRV_GameObject* o, ResourceID event, const CRV_SoundOwner* owner);
    bool LevelOver() { return m_pHost->IsLevelWon() || m_pHost->IsLevelLost(); }

    CRV_BallHost* m_pHost;
};

// Every child visible or hidden (and with `deactivate` also inactive).
void RV_HideChildren(CRV_GameObject* o, bool deactivate);
void RV_Retire(CRV_GameObject* o);
float RV_PlaneDistance(const CRV_GameObject* a, const CRV_GameObject* b);
// The colours a ball shows: its own for a multicolour ball, else its description's.
void RV_GetBallColours(const CRV_GameObject* o, int32_t& first, int32_t& second);
// The diffuse alpha of the object's material copy (0 without one), and setting it (nothing
// without one). Null objects are allowed.
float RV_GetAlpha(const CRV_GameObject* o);
void RV_SetAlpha(CRV_GameObject* o, float alpha);
