/*
 * Runs spawners, obstacles and falling flowers frame by frame. Attach gives an object its data
 * block and first state; the handlers registered in the constructors then do the work and move it
 * on by writing m_nState. A spawner waits in STATE_LIVE, passes through STATE_BIRTH to create one
 * object from its weighted entries, and returns. An obstacle builds its physics body on its first
 * live frame and gives it up on death or detach. A flower drifts down until it lands, then follows
 * a path, joined by a ring that travels the same path at its own speed.
 */
#include "game/automats/RV_SpawnAutomat.h"

#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Log.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_PathServer.h"
#include "game/automats/RV_BallBase.h"
#include "platform/base/Random.h"

namespace phys = plat::physics;

namespace {

constexpr int32_t kKindBomb = 5;
constexpr int32_t kKindShuriken = 4;
constexpr int32_t kKindStar = 6;

// The cast is unchecked, so Data must be the type that the same automat's Attach installed.
template <typename Data> Data* SpawnDataOf(CRV_GameObject* o) {
    return static_cast<Data*>(o->m_pAutomatData.get());
}

} // namespace

// The span borrows the object's own array. Only the low 16 bits of the count word are used;
// without an array the result is empty whatever the count says.
std::span<const RV_SpawnChoice> RV_SpawnerEntriesOf(const CRV_GameObject* o) {
    const auto* entries = static_cast<const RV_SpawnChoice*>(o->m_pSpawnerEntries);
    if (!entries)
        return {};
    return {entries, size_t(o->GetBlockWord(CRV_GameObject::W_SPAWNER_COUNT) & 0xFFFF)};
}

// Progress lives in the object, not in the path, which is why a flower and its ring can share one
// path at different speeds. Reset it whenever a path is assigned.
void RV_ResetPathProgress(CRV_GameObject* o) {
    o->m_nPathSegment = 0;
    o->m_fPathDist = 0;
    o->m_fPathDist2 = 0;
}

// --- spawner ---

CRV_SpawnAutomat::CRV_SpawnAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_Automat(frame), m_pHost(host) {
    SetHandler(STATE_LIVE, &CRV_SpawnAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_SpawnAutomat::OnBirth);
}

// STATE_BIRTH means "create something now" for a spawner, so it starts in STATE_LIVE and waits a
// full interval first.
void CRV_SpawnAutomat::Attach(CRV_GameObject* o) {
    AttachData<SpawnData>(o);
    o->m_nState = STATE_LIVE;
    o->SetVisible(false);
}

// Draws evenly from base - spread up to base + spread - 1: base 3000 with spread 500 gives 2500 to
// 3499. A base of 0 returns 0, which OnLive takes as "never spawn".
uint32_t CRV_SpawnAutomat::DrawInterval(uint32_t base, uint32_t spread, plat::Random& random) {
    if (base == 0)
        return 0;
    if (spread == 0)
        return base;
    const int64_t roll = int64_t(uint64_t(random.Next()) % (2 * uint64_t(spread)));
    const int64_t drawn = int64_t(base) - int64_t(spread) + roll;
    // With a spread larger than the base the draw can be zero or negative; the lower bound of 1
    // keeps it from switching the spawner off.
    return uint32_t(std::clamp<int64_t>(drawn, 1, UINT32_MAX));
}

// Weighted choice: the roll is scaled to 0..total-1, then each weight is subtracted until one
// covers the rest. With weights 1 and 3, x = 0 picks entry 0 and x = 1 to 3 pick entry 1. Entries
// of weight 0 are never picked. The roll must not be negative, or its remainder becomes a huge
// unsigned number.
int32_t CRV_SpawnAutomat::Pick(std::span<const RV_SpawnChoice> entries, int roll) {
    uint64_t total = 0;
    for (const RV_SpawnChoice& e : entries)
        total += uint32_t(e.nWeight);
    if (total == 0)
        return -1;
    uint64_t x = uint64_t(roll % kPickScale) * total / kPickScale; // below total
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t w = uint32_t(entries[i].nWeight);
        if (x < w)
            return int32_t(i);
        x -= w;
    }
    return -1;
}

ResourceID CRV_SpawnAutomat::BirthSoundKey(const RV_BallNames& names, ResourceID id,
                                           int32_t kind) {
    // The flower is known by its id, not its kind, so it is tested first. The check against
    // RV_NONE_ID stops an unset flower name from matching.
    if (id != RV_NONE_ID && id == names.idFlower)
        return id;
    switch (kind) {
    case BALL_ORDINARY:
        return id == names.idColour ? names.idColour : names.idBlue;
    case BALL_STONE:
        return names.idStone;
    case kKindBomb:
        return names.idBomb;
    case kKindShuriken:
    case kKindStar:
        return names.idShuriken;
    default:
        return RV_NONE_ID;
    }
}

void CRV_SpawnAutomat::OnLive(CRV_GameObject* o, float dt) {
    SpawnData* d = SpawnDataOf<SpawnData>(o);
    o->SetVisible(false);
    const int32_t limit = o->GetBlockInt(CRV_GameObject::W_LIVE_LIMIT);
    // A limit of 0 or less means no limit. While the limit holds or the level is over, the timer
    // stands still and keeps its value.
    if (CRV_ObjectList* balls = m_pHost->GetBallList(); limit > 0 && balls &&
                                                         balls->m_nActiveCount >= limit)
        return;
    if (m_pHost->IsLevelWon() || m_pHost->IsLevelLost())
        return;
    // The interval is drawn once per wait; drawing it every frame would make the timer chase a
    // moving target.
    if (!d->bDrawn) {
        d->nInterval = DrawInterval(o->GetBlockWord(CRV_GameObject::W_SPAWNER_INTERVAL),
                                    o->GetBlockWord(CRV_GameObject::W_SPAWNER_SPREAD),
                                    plat::EngineRandom());
        d->bDrawn = 1;
    }
    if (d->nInterval == 0)
        return;
    d->fTimer += dt;
    if (d->fTimer > float(d->nInterval)) {
        o->m_nState = STATE_BIRTH;
        d->fTimer = 0;
        d->bDrawn = 0;
    }
}

void CRV_SpawnAutomat::OnBirth(CRV_GameObject* o, float) {
    // Set first, so that every early return below still leads to another wait.
    o->m_nState = STATE_LIVE;
    const std::span<const RV_SpawnChoice> entries = RV_SpawnerEntriesOf(o);
    const int32_t picked = Pick(entries, plat::EngineRandom().Next());
    CRV_GameObjectServer* server = m_pHost->GetGameObjectServer();
    if (picked < 0 || !server)
        return;
    const RV_SpawnChoice& entry = entries[size_t(picked)];
    CRV_GameObject* made = server->CreateObject(entry.nObjectID, o->m_pGrid, nullptr);
    if (!made)
        return;
    made->SetPosition(o->GetPosition());
    // The spawner holds its angle in degrees, the created object in radians: 90 becomes about
    // 1.571.
    made->SetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE,
                        o->GetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE) * kDegreesToRadians);
    made->SetBlockInt(CRV_GameObject::W_LAUNCH_SPEED, o->GetBlockInt(CRV_GameObject::W_LAUNCH_SPEED));
    made->SetBlockInt(CRV_GameObject::W_MULTIPLIER, entry.nMultiplier);
    made->SetVisible(false);
    RV_HideChildren(made, false);
    // Without a description the kind is -1, which has no birth sound unless the id is the
    // flower's.
    const int32_t kind = made->m_pDesc ? made->m_pDesc->m_Header.nBallKind : -1;
    const ResourceID key = BirthSoundKey(m_pHost->Names(), entry.nObjectID, kind);
    if (key != RV_NONE_ID)
        m_pHost->PlayStateSounds(key, m_pHost->Names().idBirth, o, 1.0f);
}

// --- obstacle ---

CRV_StoneAutomat::CRV_StoneAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_Automat(frame), m_pHost(host) {
    SetHandler(STATE_LIVE, &CRV_StoneAutomat::OnLive);
    SetHandler(STATE_DEATH, &CRV_StoneAutomat::OnDeath);
}

void CRV_StoneAutomat::Attach(CRV_GameObject* o) {
    AttachData<StoneData>(o);
    o->m_nState = STATE_LIVE;
}

// Raising the flag lets a later live frame build a new body. A second call finds no body and does
// nothing more.
void CRV_StoneAutomat::DestroyBody(StoneData* d) {
    d->bNeedsBody = 1;
    if (!d->pBody)
        return;
    if (phys::World* world = m_pHost->GetPhysicsWorld())
        world->DestroyBody(d->pBody);
    d->pBody = nullptr;
}

void CRV_StoneAutomat::Detach(CRV_GameObject* o) {
    // By the handle: a body left behind would stand in later levels as an invisible obstacle.
    if (auto* d = dynamic_cast<StoneData*>(o->m_pAutomatData.get()))
        DestroyBody(d);
}

// Physics decides only x and y. Depth and rotation stay the object's own, and the matrix is
// written back so that the body cannot keep a tilt of its own.
void CRV_StoneAutomat::StoneTransform(phys::Body& body, const phys::Matrix& matrix) {
    auto* o = static_cast<CRV_GameObject*>(body.GetUserData());
    if (!o)
        return;
    plat::Vec3 p = o->GetPosition();
    p.x = matrix.m[12];
    p.y = matrix.m[13];
    o->SetPosition(p);
    phys::Matrix m = phys::Matrix::RotationZ(o->GetAngles().z);
    m.m[12] = p.x;
    m.m[13] = p.y;
    body.SetMatrix(m);
}

void CRV_StoneAutomat::OnLive(CRV_GameObject* o, float) {
    StoneData* d = SpawnDataOf<StoneData>(o);
    if (!d->bNeedsBody)
        return;
    // Cleared before the checks, so a failed attempt is not repeated, nor its warning logged,
    // every frame.
    d->bNeedsBody = 0;
    phys::World* world = m_pHost->GetPhysicsWorld();
    if (!world || !o->m_pDesc)
        return;
    const float w = o->m_pDesc->m_Header.fBoxWidth, h = o->m_pDesc->m_Header.fBoxHeight;
    // Phrased as a negated "both positive" so that NaN is rejected along with zero, negative and
    // infinite sizes.
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) {
        RV_GetLog().Write("WARNING: obstacle without a box size, no body: ")
            .WriteFloat(w).Write(" x ").WriteFloat(h).Write("\n");
        return;
    }
    const plat::Vec3 p = o->GetPosition();
    phys::Body* body = world->CreateBody(phys::Shape::Box(w, h, kDepth));
    phys::Matrix m = phys::Matrix::RotationZ(o->GetAngles().z);
    m.m[12] = p.x;
    m.m[13] = p.y;
    body->SetMatrix(m);
    body->SetTransformCallback(&CRV_StoneAutomat::StoneTransform);
    // StoneTransform finds the object through this raw pointer, so the body must be destroyed
    // before the object goes.
    body->SetUserData(o);
    body->SetMassMatrix(0, 1, 1, 1);
    body->SetAutoFreeze(true);
    body->SetTorque({0, 0, 0});
    body->SetMaterialGroup(m_pHost->GetWallMaterial());
    d->pBody = body;
    d->fAnchorX = p.x;
    d->fAnchorY = p.y;
}

void CRV_StoneAutomat::OnDeath(CRV_GameObject* o, float) {
    RV_Retire(o);
    DestroyBody(SpawnDataOf<StoneData>(o));
}

// --- flower ---

CRV_FlowerAutomat::CRV_FlowerAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_Automat(frame), m_pHost(host) {
    SetHandler(STATE_BIRTH, &CRV_FlowerAutomat::OnBirth);
    SetHandler(STATE_LIVE, &CRV_FlowerAutomat::OnLive);
    SetHandler(STATE_DRAG, &CRV_FlowerAutomat::OnDrag);
}

void CRV_FlowerAutomat::Attach(CRV_GameObject* o) {
    AttachData<FlowerData>(o);
    o->m_nState = STATE_BIRTH;
}

// Three columns, each with its own landing height; the result indexes idFlowerPath, and -1 means
// still falling. At x = -200 a flower lands below -270 on path 1; at x = -100, below -230 on path
// 0; at x = 0, below -205 on path 2.
int CRV_FlowerAutomat::LandingPath(float x, float y) {
    if (x < -180)
        return y < -270 ? 1 : -1;
    if (x <= -80)
        return y < -230 ? 0 : -1;
    if (x > -80)
        return y < -205 ? 2 : -1;
    return -1; // not a number
}

void CRV_FlowerAutomat::OnBirth(CRV_GameObject* o, float) {
    FlowerData* d = SpawnDataOf<FlowerData>(o);
    plat::Random& random = plat::EngineRandom();
    plat::Vec3 p = o->GetPosition();
    // Shifts the start by -100 to 99 so that flowers from one spawner do not fall in a single
    // line.
    p.x += float(random.Next() % 200 - 100);
    o->SetPosition(p);
    // Starts transparent before being shown, because OnLive fades it in from here.
    RV_SetAlpha(o, 0);
    if (CRV_GameObject* child = o->GetChild(0))
        child->SetVisible(false);
    o->SetVisible(true);
    d->fSwaySpeed = float(random.Next() % 6 - 3) * 0.001f;
    o->m_nState = STATE_LIVE;
}

void CRV_FlowerAutomat::OnLive(CRV_GameObject* o, float dt) {
    FlowerData* d = SpawnDataOf<FlowerData>(o);
    RV_SetAlpha(o, std::min(RV_GetAlpha(o) + kFadeIn * dt, 1.0f));
    plat::Vec3 p = o->GetPosition();
    p.y -= kFall * dt;
    // The sway follows the height, not the elapsed time, so the wave is tied to places on the way
    // down.
    d->fSway = std::sin(kSwayWave * p.y);
    p.x += kSwayWidth * d->fSway + d->fSwaySpeed * dt;
    o->SetPosition(p);

    const int path = LandingPath(p.x, p.y);
    if (path < 0)
        return;
    // Left before the path lookup, so landing happens once; with no path, OnDrag returns at once.
    o->m_nState = STATE_DRAG;
    const RV_BallNames& names = m_pHost->Names();
    CRV_PathServer* paths = m_pHost->GetPathServer();
    o->m_pPath = paths ? paths->GetPath(names.idFlowerPath[path]) : nullptr;
    if (!o->m_pPath)
        return; // stays where it landed
    RV_ResetPathProgress(o);
    // The path starts from the landing point, so its origin is taken after this frame's move.
    o->m_fPathOriginX = p.x;
    o->m_fPathOriginY = p.y;
    o->SetSpeed(kPathSpeed);
    o->m_vScale.y = kLandedScaleY;
    if (CRV_GameObject* child = o->GetChild(0)) {
        child->SetVisible(true);
        RV_SetAlpha(child, kLandedChildAlpha);
    }
    CRV_GameObjectServer* server = m_pHost->GetGameObjectServer();
    if (CRV_GameObject* ring = server && names.idFlowerRing != RV_NONE_ID
                                   ? server->CreateObject(names.idFlowerRing, o->m_pGrid, nullptr)
                                   : nullptr) {
        ring->SetPosition(p);
        ring->m_pPath = o->m_pPath;
        RV_ResetPathProgress(ring);
        ring->SetSpeed(kRingPathSpeed);
        ring->m_fPathOriginX = p.x;
        ring->m_fPathOriginY = p.y;
    }
}

void CRV_FlowerAutomat::OnDrag(CRV_GameObject* o, float dt) {
    // Travel returns false once the path is used up; only then are the flower and its child
    // retired.
    if (!o->m_pPath || o->m_pPath->Travel(o, dt))
        return;
    RV_ResetPathProgress(o);
    RV_Retire(o);
    RV_Retire(o->GetChild(0));
}

CRV_FlowerKrugAutomat::CRV_FlowerKrugAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_LIVE, &CRV_FlowerKrugAutomat::OnLive);
}

void CRV_FlowerKrugAutomat::Attach(CRV_GameObject* o) {
    AttachData<AutomatData>(o);
    o->m_nState = STATE_LIVE;
}

void CRV_FlowerKrugAutomat::OnLive(CRV_GameObject* o, float dt) {
    // Not clamped at 0, because falling below 0 is what ends the ring further down. The end of its
    // path can retire it sooner.
    RV_SetAlpha(o, RV_GetAlpha(o) - kFade * dt);
    o->m_vScale.x += kGrow * dt;
    o->m_vScale.y += kGrow * dt;
    if (o->m_pPath && !o->m_pPath->Travel(o, dt)) {
        RV_ResetPathProgress(o);
        RV_Retire(o);
    }
    if (RV_GetAlpha(o) < 0)
        RV_Retire(o);
}
