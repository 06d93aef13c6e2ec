/*
 * Runs each effect as a small state machine. The constructors bind handlers to states, Attach
 * gives an object its data block and first state, and the live handlers then change place, scale,
 * alpha, visibility or animation frame over time, with dt in milliseconds. Values that differ
 * between objects sit in the object or its block, not in the automat. Effects finish by being
 * hidden and made inactive, not deleted. The star is the one effect that looks at other objects
 * and can send balls to their death state.
 */
#include "game/automats/RV_EffectAutomats.h"

#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Log.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "platform/base/Random.h"

namespace {

constexpr RV_Emissive kWhite{1.0f, 1.0f, 1.0f};
// Both palettes hold the same eight colours in a different order: entry 1 here is entry 5 of the
// other. An index for one must not be used with the other.
constexpr RV_Emissive kPaletteA[8] = {{0.74f, 0.98f, 0.98f}, {0.78f, 0.78f, 1.0f},
                                      {1.0f, 1.0f, 0.74f},   {1.0f, 0.66f, 1.0f},
                                      {1.0f, 0.74f, 0.74f},  {1.0f, 0.9f, 0.66f},
                                      {0.74f, 0.74f, 0.74f}, {0.74f, 1.0f, 0.74f}};
constexpr RV_Emissive kPaletteB[8] = {{0.74f, 0.98f, 0.98f}, {1.0f, 1.0f, 0.74f},
                                      {0.74f, 1.0f, 0.74f},  {1.0f, 0.74f, 0.74f},
                                      {1.0f, 0.9f, 0.66f},   {0.78f, 0.78f, 1.0f},
                                      {1.0f, 0.66f, 1.0f},   {0.74f, 0.74f, 0.74f}};

// Unchecked cast: Data must be the type that the same automat's Attach installed.
template <typename Data> Data* DataOf(CRV_GameObject* o) {
    return static_cast<Data*>(o->m_pAutomatData.get());
}

// Accepts null, so callers can pass GetChild(0) without testing it. The emissive alpha is not
// touched.
void SetEmissive(CRV_GameObject* o, const RV_Emissive& c) {
    if (!o || !o->m_pMaterial)
        return;
    plat::ColorValue& e = o->m_pMaterial->material.emissive;
    e.r = c.r, e.g = c.g, e.b = c.b;
}

void Grow(CRV_GameObject* o, float d) {
    o->m_vScale.x += d;
    o->m_vScale.y += d;
}

// Stops at 0, because a negative scale would turn the picture over and make it grow again.
void Shrink(CRV_GameObject* o, float d) {
    o->m_vScale.x = std::max(o->m_vScale.x - d, 0.0f);
    o->m_vScale.y = std::max(o->m_vScale.y - d, 0.0f);
}

// Not clamped: the alpha has to fall below 0 for the "< 0" tests that end ripples, smoke and
// rings. Without a material the alpha reads as 0 and those tests are never met, so these effects
// need one.
void Fade(CRV_GameObject* o, float d) { RV_SetAlpha(o, RV_GetAlpha(o) - d); }

int Random() { return plat::EngineRandom().Next(); }

void Fly(CRV_GameObject* o, const ParticleData* d, float dt) {
    plat::Vec3 p = o->GetPosition();
    p.x += d->fVelocityX * dt;
    p.y += d->fVelocityY * dt;
    o->SetPosition(p);
}

} // namespace

RV_Emissive RV_BallStarColour(int32_t colour) {
    // The range check also catches the -1 that stands for no colour.
    return colour >= 0 && colour < 8 ? kPaletteA[colour] : kWhite;
}

RV_Emissive RV_ColorStarColour(int32_t frame) {
    return frame >= 0 && frame < 8 ? kPaletteB[frame] : kWhite;
}

// --- ripple ---

CRV_VolnaAutomat::CRV_VolnaAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    // There is no birth step, so a ripple keeps the scale it was created with and grows from
    // there.
    SetHandler(STATE_LIVE, &CRV_VolnaAutomat::OnLive);
}

void CRV_VolnaAutomat::Attach(CRV_GameObject* o) {
    AttachData<AutomatData>(o);
    o->m_nState = STATE_LIVE;
}

void CRV_VolnaAutomat::OnLive(CRV_GameObject* o, float dt) {
    Fade(o, kFade * dt);
    // Repeated each step, so another emissive colour written in between lasts until the next step
    // at most.
    SetEmissive(o, kWhite);
    Grow(o, kGrow * dt);
    if (RV_GetAlpha(o) < 0)
        RV_Retire(o);
}

// --- smoke ---

CRV_SmokeAutomat::CRV_SmokeAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_BIRTH, &CRV_SmokeAutomat::OnBirth);
    SetHandler(STATE_LIVE, &CRV_SmokeAutomat::OnLive);
}

void CRV_SmokeAutomat::Attach(CRV_GameObject* o) {
    AttachData<AutomatData>(o);
    o->m_nState = STATE_BIRTH;
}

void CRV_SmokeAutomat::OnBirth(CRV_GameObject* o, float) {
    // Done in the birth step and not in Attach, so smoke starts from nothing whatever scale it had
    // before its first step.
    o->m_vScale.x = o->m_vScale.y = 0;
    o->m_nState = STATE_LIVE;
}

void CRV_SmokeAutomat::OnLive(CRV_GameObject* o, float dt) {
    // One amount for both, so the puff grows exactly as fast as it fades.
    const float d = kRate * dt;
    Fade(o, d);
    Grow(o, d);
    if (RV_GetAlpha(o) < 0)
        RV_Retire(o);
}

// --- growing ring ---

CRV_ClockAutomat::CRV_ClockAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_BIRTH, &CRV_ClockAutomat::OnBirth);
    SetHandler(STATE_LIVE, &CRV_ClockAutomat::OnLive);
    SetHandler(STATE_DEATH, &CRV_ClockAutomat::OnDeath);
}

void CRV_ClockAutomat::Attach(CRV_GameObject* o) {
    AttachData<AutomatData>(o);
    o->m_nState = STATE_BIRTH;
}

void CRV_ClockAutomat::OnBirth(CRV_GameObject* o, float) { o->m_nState = STATE_LIVE; }

void CRV_ClockAutomat::OnLive(CRV_GameObject* o, float dt) {
    Grow(o, kGrow * dt);
    Fade(o, kFade * dt);
    // Only changes the state; the object is retired when the death handler runs.
    if (RV_GetAlpha(o) < 0)
        o->m_nState = STATE_DEATH;
}

void CRV_ClockAutomat::OnDeath(CRV_GameObject* o, float) { RV_Retire(o); }

// --- sparkle ---

CRV_BlickAutomat::CRV_BlickAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_LIVE, &CRV_BlickAutomat::OnLive);
    SetHandler(STATE_DEATH, &CRV_BlickAutomat::OnDeath);
}

// With a non-negative random number the factor is 1 to 10, never 0, so a sparkle cannot stand
// still. The result is 0.0005 to 0.005 alpha per millisecond.
float CRV_BlickAutomat::DrawSpeed() { return float(Random() % 10 + 1) * kSpeedUnit; }

void CRV_BlickAutomat::Attach(CRV_GameObject* o) {
    AttachData<BlickData>(o)->fSpeed = DrawSpeed();
    o->m_nState = STATE_LIVE;
}

// The alpha swings between 0 and kTop for as long as the state lasts. Each fall runs at the speed
// of the climb before it, and a new speed is drawn at the bottom, so sparkles do not keep in step.
// Nothing here ends the sparkle; STATE_DEATH has to be set from outside.
void CRV_BlickAutomat::OnLive(CRV_GameObject* o, float dt) {
    BlickData* d = DataOf<BlickData>(o);
    const float alpha = RV_GetAlpha(o) + d->fSpeed * dt;
    if (alpha > kTop) {
        RV_SetAlpha(o, kTop);
        // The speed is positive while climbing, so the flip starts the fall from exactly kTop.
        d->fSpeed = -d->fSpeed;
    } else if (alpha < 0) {
        d->fSpeed = DrawSpeed(); // the alpha stays as it was this frame
    } else {
        RV_SetAlpha(o, alpha);
    }
}

void CRV_BlickAutomat::OnDeath(CRV_GameObject* o, float) { RV_Retire(o); }

// --- explosion ---

CRV_ExplosionAutomat::CRV_ExplosionAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_LIVE, &CRV_ExplosionAutomat::OnLive);
}

void CRV_ExplosionAutomat::Attach(CRV_GameObject* o) {
    AttachData<AutomatData>(o);
    o->m_nState = STATE_LIVE;
    // An animation of fewer frames loops and never reaches the last one.
    const TextureEntry* texture = o->GetStateTexture();
    // Frames count from 0, so frame 7 exists only with 8 or more. An object without a texture
    // gives no warning.
    if (texture && texture->nFrameCount <= kLastFrame)
        RV_GetLog().Write("WARNING: explosion animation with ").WriteInt(texture->nFrameCount)
            .Write(" frames never ends\n");
}

void CRV_ExplosionAutomat::OnLive(CRV_GameObject* o, float dt) {
    StepAnimation(o, dt, o->m_pAutomatData.get());
    // Tests with >= so that a step that passes the last frame still ends the explosion.
    if (o->m_nAnimFrame >= kLastFrame)
        RV_Retire(o);
}

// --- blinking decoration ---

CRV_EyeAutomat::CRV_EyeAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_LIVE, &CRV_EyeAutomat::OnLive);
}

void CRV_EyeAutomat::Attach(CRV_GameObject* o) {
    AttachData<EyeData>(o);
    o->m_nState = STATE_LIVE;
}

void CRV_EyeAutomat::OnLive(CRV_GameObject* o, float dt) {
    EyeData* d = DataOf<EyeData>(o);
    d->fTimer += dt;
    // Each table entry is the time to wait before the next toggle. At most one toggle happens per
    // step, and time beyond the entry is dropped, so a long frame delays the rhythm and does not
    // skip entries.
    if (d->fTimer > float(kBlinkTable[size_t(d->nIndex)])) {
        o->SetVisible(!o->IsVisible());
        d->nIndex = d->nIndex + 1 >= int32_t(kBlinkTable.size()) ? 0 : d->nIndex + 1;
        d->fTimer = 0;
    }
}

// --- particles ---

CRV_BallStarAutomat::CRV_BallStarAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_BIRTH, &CRV_BallStarAutomat::OnBirth);
    SetHandler(STATE_LIVE, &CRV_BallStarAutomat::OnLive);
    SetHandler(STATE_DEATH, &CRV_BallStarAutomat::OnDeath);
}

void CRV_BallStarAutomat::Attach(CRV_GameObject* o) {
    ParticleData* d = AttachData<ParticleData>(o);
    // For non-negative random numbers x runs from -0.15 to 0.14 and y from 0.10 to 0.49, so each
    // particle starts upwards with a little sideways drift. The life is 0 to 399 ms.
    d->fVelocityX = float(Random() % 30 - 15) * 0.01f;
    d->fVelocityY = float(Random() % 40 + 10) * 0.01f;
    d->fLife = float(Random() % 400);
    o->m_nState = STATE_BIRTH;
}

void CRV_BallStarAutomat::OnBirth(CRV_GameObject* o, float) {
    // A particle made without an owner (placed by a level or a spawn list) is white.
    int32_t colour = -1;
    if (o->m_pSpawner && o->m_pSpawner->m_pDesc) {
        int32_t first = 0;
        // Only the second colour is used; the first is fetched because the call returns both.
        RV_GetBallColours(o->m_pSpawner, first, colour);
    }
    // The colour goes to child 0, not to the particle itself, and is read once, so later changes
    // to the spawner do not show.
    SetEmissive(o->GetChild(0), RV_BallStarColour(colour));
    o->m_nState = STATE_LIVE;
}

void CRV_BallStarAutomat::OnLive(CRV_GameObject* o, float dt) {
    ParticleData* d = DataOf<ParticleData>(o);
    // Moves with the speed from before this step's gravity; the pull counts from the next step.
    Fly(o, d, dt);
    d->fVelocityY -= kGravity * dt;
    Fade(o, kFade * dt);
    if (CRV_GameObject* child = o->GetChild(0))
        Fade(child, kFade * dt);
    d->fElapsed += dt;
    // Time ends the particle, not its alpha: at 0.001 per millisecond even the longest life takes
    // only about 0.4 from it.
    if (d->fElapsed > d->fLife)
        o->m_nState = STATE_DEATH;
}

void CRV_BallStarAutomat::OnDeath(CRV_GameObject* o, float) {
    RV_Retire(o);
    if (CRV_GameObject* child = o->GetChild(0))
        child->SetVisible(false);
}

// Differs from the ball star in having no gravity, in shrinking as it fades, and in taking its
// colour from an animation frame.
CRV_ColorStarAutomat::CRV_ColorStarAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_BIRTH, &CRV_ColorStarAutomat::OnBirth);
    SetHandler(STATE_LIVE, &CRV_ColorStarAutomat::OnLive);
    SetHandler(STATE_DEATH, &CRV_ColorStarAutomat::OnDeath);
}

void CRV_ColorStarAutomat::Attach(CRV_GameObject* o) {
    ParticleData* d = AttachData<ParticleData>(o);
    // Centred near 0 on both axes, from -0.10 to 0.09, so these particles scatter in all
    // directions.
    d->fVelocityX = float(Random() % 20 - 10) * 0.01f;
    d->fVelocityY = float(Random() % 20 - 10) * 0.01f;
    d->fLife = float(Random() % 400);
    o->m_nState = STATE_BIRTH;
}

void CRV_ColorStarAutomat::OnBirth(CRV_GameObject* o, float) {
    // Child 1 of the spawner shows the current colour as its animation frame, which is the index
    // into palette B. Without a spawner or that child, the star keeps the colour and alpha it has.
    if (const CRV_GameObject* shade = o->m_pSpawner ? o->m_pSpawner->GetChild(1) : nullptr) {
        CRV_GameObject* child = o->GetChild(0);
        SetEmissive(child, RV_ColorStarColour(shade->m_nAnimFrame));
        // Brings the child back to full alpha, since a reused one may still be faded from an
        // earlier life.
        RV_SetAlpha(child, 1);
    }
    o->m_nState = STATE_LIVE;
}

void CRV_ColorStarAutomat::OnLive(CRV_GameObject* o, float dt) {
    ParticleData* d = DataOf<ParticleData>(o);
    Fly(o, d, dt);
    Fade(o, kFade * dt);
    Shrink(o, kFade * dt);
    if (CRV_GameObject* child = o->GetChild(0)) {
        Fade(child, kChildFade * dt);
        Shrink(child, kChildFade * dt);
    }
    d->fElapsed += dt;
    if (d->fElapsed > d->fLife)
        o->m_nState = STATE_DEATH;
}

void CRV_ColorStarAutomat::OnDeath(CRV_GameObject* o, float) {
    // Not reserved: the factory may reuse the star and its child.
    for (CRV_GameObject* x : {o, o->GetChild(0)}) {
        if (!x)
            continue;
        RV_Retire(x);
        x->SetReserved(false);
    }
}

// --- star ---

CRV_StarAutomat::CRV_StarAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_Automat(frame), m_pHost(host) {
    SetHandler(STATE_LIVE, &CRV_StarAutomat::OnLive);
    SetHandler(STATE_DEATH, &CRV_StarAutomat::OnDeath);
}

void CRV_StarAutomat::Attach(CRV_GameObject* o) {
    // The velocity in a new block is 0. Whoever throws the star has to set it after the attach, or
    // the star spins in place.
    AttachData<StarData>(o);
    o->m_nState = STATE_LIVE;
}

void CRV_StarAutomat::OnLive(CRV_GameObject* o, float dt) {
    StarData* d = DataOf<StarData>(o);
    plat::Vec3 p = o->GetPosition();
    p.x += d->fVelocityX * dt * kMoveFactor;
    p.y += d->fVelocityY * dt * kMoveFactor;
    o->SetPosition(p);
    plat::Vec3 a = o->GetAngles();
    a.z -= kSpin * dt;
    // Starts again from 0 after a full turn, so the angle does not grow without end.
    if (a.z < -kFullTurn)
        a.z = 0;
    o->SetAngles(a);

    // Uses the place just reached in this step. The loop does not stop at the first hit, so one
    // star can destroy several ordinary balls in the same step.
    if (CRV_ObjectList* balls = m_pHost->GetBallList()) {
        for (size_t i = 0; i < balls->GetCount(); ++i) {
            CRV_GameObject* b = balls->GetAt(i);
            if (!b->IsActive() || !b->IsVisible() || !b->m_pDesc ||
                RV_PlaneDistance(o, b) >= kBallReach)
                continue;
            const int32_t kind = b->m_pDesc->m_Header.nBallKind;
            // Only ordinary balls die. Other kinds within reach stop the star and stay as they
            // are, except kind 6, which it flies past.
            if (kind == BALL_ORDINARY)
                b->m_nState = STATE_DEATH;
            if (kind != kPassedKind)
                o->m_nState = STATE_DEATH;
        }
    }
    // These obstacles end the star but are not changed by it. Their reach of 20 is shorter than
    // the 25 for balls.
    if (CRV_ObjectList* stones = m_pHost->GetStoneList()) {
        for (size_t i = 0; i < stones->GetCount(); ++i) {
            const CRV_GameObject* s = stones->GetAt(i);
            if (s->IsActive() && s->IsVisible() && RV_PlaneDistance(o, s) < kObstacleReach)
                o->m_nState = STATE_DEATH;
        }
    }
    if (p.x > kRight || p.x < kLeft || p.y > kTop || p.y < kBottom)
        o->m_nState = STATE_DEATH;
}

void CRV_StarAutomat::OnDeath(CRV_GameObject* o, float) {
    RV_Retire(o);
    // The child is only hidden; unlike the star it is not made inactive here.
    if (CRV_GameObject* child = o->GetChild(0))
        child->SetVisible(false);
}
