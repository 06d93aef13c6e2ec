/*
 * Drives the balls of the playing field and the hint arrows shown over them, each as a small state
 * machine whose handlers work on one object and its attached data. A ball grows in birth, waits
 * for the pointer in live, follows a grab in drag, and passes through action into death. The
 * ball's data keeps the overlay, glow and arrows made for it, which the ball moves along and
 * retires itself. The host's BallHeld value is shared by the balls, so one ball's death also ends
 * the drag of another.
 */
#include "game/automats/RV_BallAutomat.h"

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "platform/base/Random.h"

namespace {

constexpr int kArrowChildren = 4;

OrdinaryBallData* BallDataOf(CRV_GameObject* o) {
    return static_cast<OrdinaryBallData*>(o->m_pAutomatData.get());
}

// Accepts null and objects without a material, so the result of CreateAt or GetChild can be passed
// straight in.
void SetAlpha(CRV_GameObject* o, float alpha) {
    if (o && o->m_pMaterial)
        o->m_pMaterial->material.diffuse.a = alpha;
}

void FollowBall(CRV_GameObject* follower, const CRV_GameObject* ball) {
    if (follower)
        follower->SetPosition(ball->GetPosition());
}

// Sets x and y alike and leaves z alone. There is no null check here, so callers test child
// pointers first.
void SetScale(CRV_GameObject* o, float s) {
    o->m_vScale.x = o->m_vScale.y = s;
}

// The arrows and their four children out of sight and out of the update.
void HideArrows(OrdinaryBallData* d) {
    if (!d->pArrows)
        return;
    RV_Retire(d->pArrows);
    for (uint16_t i = 0; i < kArrowChildren; ++i)
        RV_Retire(d->pArrows->GetChild(i));
    // Lets the next hover make arrows again.
    d->bHintShown = 0;
}

} // namespace

CRV_BallAutomat::CRV_BallAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_BallBase(frame, host) {
    SetHandler(STATE_LIVE, &CRV_BallAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_BallAutomat::OnBirth);
    SetHandler(STATE_DRAG, &CRV_BallAutomat::OnDrag);
    SetHandler(STATE_ACTION, &CRV_BallAutomat::OnAction);
    SetHandler(STATE_DEATH, &CRV_BallAutomat::OnDeath);
}

// Starts a new life for the object. The old body has to go before AttachData, while the data that
// refers to it can still be reached; the new body is left to the first OnBirth.
void CRV_BallAutomat::Attach(CRV_GameObject* o) {
    // A re-used object may still have the body of its previous life.
    if (auto* old = dynamic_cast<BallData*>(o->m_pAutomatData.get()))
        DestroyBody(o, old);
    OrdinaryBallData* d = AttachData<OrdinaryBallData>(o);
    o->m_nState = STATE_BIRTH;
    d->bNeedsBody = 1;
}

// The first pass creates the body and sets ball and children to scale 0; the growth below then
// runs on every pass, that one included.
void CRV_BallAutomat::OnBirth(CRV_GameObject* o, float dt) {
    OrdinaryBallData* d = BallDataOf(o);
    const GameObjectDescHeader& h = o->m_pDesc->m_Header;
    if (d->bNeedsBody) {
        CreateBody(o, d, &CRV_BallBase::BallTransform);
        SetScale(o, 0);
        for (const CRV_GameObject::ChildEntry& c : o->GetChildren())
            if (c.pObject) {
                SetScale(c.pObject, 0);
                c.pObject->SetVisible(true);
            }
        // Only ordinary balls with a multiplier of 1 to 3 get an overlay; 2, for example, takes
        // idOverlay[1].
        const int32_t multiplier = o->GetBlockInt(CRV_GameObject::W_MULTIPLIER);
        if (h.nBallKind == BALL_ORDINARY && multiplier >= 1 && multiplier <= 3)
            d->pOverlay = CreateAt(m_pHost->Names().idOverlay[multiplier - 1], o, false);
        o->SetVisible(true);
    }
    // Growth is a fixed step per call and does not depend on dt.
    SetScale(o, o->m_vScale.x + kGrowStep);
    for (const CRV_GameObject::ChildEntry& c : o->GetChildren())
        if (c.pObject)
            SetScale(c.pObject, c.pObject->m_vScale.x + kGrowStep);
    // The body's radius grows with the picture, so the ball takes up only as much room as it has
    // reached.
    SetRadius(d, o->m_vScale.x * kBirthRadiusPerScale, false);
    // The last step may overshoot, so ball and children are set to exactly full scale and the
    // radius to half the described diameter.
    if (o->m_vScale.x >= kFullScale) {
        o->m_nState = STATE_LIVE;
        SetScale(o, kFullScale);
        for (const CRV_GameObject::ChildEntry& c : o->GetChildren())
            if (c.pObject)
                SetScale(c.pObject, kFullScale);
        SetRadius(d, h.fDiameter / 2, true);
        if (h.nBallKind == BALL_STONE)
            o->SpawnPrimary(dt, 0);
    }
}

void CRV_BallAutomat::OnLive(CRV_GameObject* o, float dt) {
    OrdinaryBallData* d = BallDataOf(o);
    const GameObjectDescHeader& h = o->m_pDesc->m_Header;
    float px = 0, py = 0;
    PointerInGame(m_pHost, px, py);
    const plat::Vec3 p = o->GetPosition();
    const float dx = px - p.x, dy = py - p.y;
    const float r = h.fDiameter / 2;
    // Compares squares to avoid a root. With diameter 40, a pointer 12 across and 16 down gives
    // 144 + 256 = 400, equal to 20 squared, and still counts as on the ball. No ball is hovered
    // while one is held or once the level is over.
    const bool hovered = !LevelOver() && dx * dx + dy * dy <= r * r && !m_pHost->BallHeld();
    if (hovered && m_pHost->IsLeftButtonDown()) {
        Grab(o, d, px, py);
        d->pGlow = CreateAt(m_pHost->Names().idGlow, o, false);
        SetAlpha(d->pGlow, kGlowAlpha);
        return;
    }
    if (hovered) {
        if (!m_pHost->IsPuzzleLevel()) {
            // Arrows appear only on ordinary balls of two different colours, when the host has
            // them switched on. bHintShown keeps a long hover from creating a new set at every
            // update.
            if (!d->bHintShown && h.nColour1 != h.nColour2 && m_pHost->AreArrowsOn() &&
                h.nBallKind == BALL_ORDINARY) {
                // The mode is given right after creation because the arrows' own OnBirth reads it
                // to choose which pair to hide.
                d->pArrows = CreateAt(m_pHost->Names().idArrows, o, false);
                if (d->pArrows)
                    d->pArrows->m_nArrowMode = h.nOrientation ? CRV_BallArrowAutomat::ARROWS_SIDEWAYS
                                                              : CRV_BallArrowAutomat::ARROWS_VERTICAL;
                d->bHintShown = 1;
            }
            FollowBall(d->pArrows, o);
        }
    } else {
        HideArrows(d);
    }
    FollowBall(d->pOverlay, o);
}

void CRV_BallAutomat::OnDrag(CRV_GameObject* o, float dt) {
    OrdinaryBallData* d = BallDataOf(o);
    if (d->pBody)
        d->pBody->Unfreeze();
    FollowBall(d->pGlow, o);
    FollowBall(d->pArrows, o);
    // The drag lasts while the button is down and BallHeld is still set. OnDeath of any ball
    // clears BallHeld, which brings the dragged ball through here back to live.
    if (m_pHost->IsLeftButtonDown() && m_pHost->BallHeld()) {
        m_pHost->BallHeld() = 1;
        FollowBall(d->pOverlay, o);
        return;
    }
    m_pHost->BallHeld() = 0;
    o->m_nState = STATE_LIVE;
    RV_Retire(d->pGlow);
    d->pGlow = nullptr; // the next grab makes its own
    m_pHost->ReleaseCapture();
}

// Runs once per dying ball: one step larger and one step more transparent, then on to death.
void CRV_BallAutomat::OnAction(CRV_GameObject* o, float dt) {
    SetScale(o, o->m_vScale.x + kGrowStep);
    if (o->m_pMaterial)
        o->m_pMaterial->material.diffuse.a -= kGrowStep;
    o->m_nState = STATE_DEATH;
}

void CRV_BallAutomat::OnDeath(CRV_GameObject* o, float dt) {
    OrdinaryBallData* d = BallDataOf(o);
    // Any dying ball ends the current hold.
    m_pHost->ReleaseCapture();
    RV_Retire(o);
    // The ball being dragged, if there is one, sees this in OnDrag and lets go.
    m_pHost->BallHeld() = 0;
    RV_HideChildren(o, false);
    DestroyBody(o, d);
    RV_Retire(d->pOverlay);
    const RV_BallNames& names = m_pHost->Names();
    // A petrified ball leaves a stone behind instead of a ripple and sparks. The flag is cleared
    // because the object may be used again for another ball.
    if (o->m_bPetrified) {
        LeaveStone(o);
        o->m_bPetrified = false;
        m_pHost->PlayStateSounds(names.idBlue, names.idPetrify, nullptr, 1.0f);
    } else {
        CreateAt(names.idRipple, o, true);
        const plat::Vec3 p = o->GetPosition();
        for (int i = 0; i < kParticles; ++i) {
            // The two draws are separate statements so that x always takes the first number and y
            // the second.
            const int a = plat::EngineRandom().Next() % kParticleJitter;
            const int b = plat::EngineRandom().Next() % kParticleJitter;
            CRV_GameObject* spark = CreateAt(names.idParticle, o, true);
            if (!spark)
                continue;
            // Subtracting 10 lets sparks fall on both sides of the centre: a draw of 0 lands 10
            // below the ball's coordinate, a draw of 10 exactly on it.
            spark->SetPosition({p.x + float(a) - 10, p.y + float(b) - 10, p.z});
            spark->m_pSpawner = o;
        }
    }
    // Balls can die while hovered or held, and OnLive and OnDrag will not tidy up after them then.
    HideArrows(d);
    RV_Retire(d->pGlow);
    d->pGlow = nullptr;
}

// --- hint arrows ---

CRV_BallArrowAutomat::CRV_BallArrowAutomat(CRV_SceneHost* frame) : CRV_Automat(frame) {
    SetHandler(STATE_BIRTH, &CRV_BallArrowAutomat::OnBirth);
    SetHandler(STATE_LIVE, &CRV_BallArrowAutomat::OnLive);
}

// The speed is kept per object because OnLive reverses its sign at each end of the swing.
void CRV_BallArrowAutomat::Attach(CRV_GameObject* o) {
    BallArrowData* d = AttachData<BallArrowData>(o);
    d->fSpeed = kSpeed;
    o->m_nState = STATE_BIRTH;
}

void CRV_BallArrowAutomat::OnBirth(CRV_GameObject* o, float dt) {
    // Children 0 and 1 move along x, 2 and 3 along y. Sideways hides the second pair, vertical the
    // first, and any other mode leaves all four visible.
    uint16_t hidden[2] = {2, 3};
    if (o->m_nArrowMode == ARROWS_VERTICAL)
        hidden[0] = 0, hidden[1] = 1;
    if (o->m_nArrowMode == ARROWS_SIDEWAYS || o->m_nArrowMode == ARROWS_VERTICAL)
        for (uint16_t i : hidden)
            if (CRV_GameObject* c = o->GetChild(i))
                c->SetVisible(false);
    for (uint16_t i = 0; i < kArrowChildren; ++i)
        SetAlpha(o->GetChild(i), kAlpha);
    o->m_nState = STATE_LIVE;
}

void CRV_BallArrowAutomat::OnLive(CRV_GameObject* o, float dt) {
    auto* d = static_cast<BallArrowData*>(o->m_pAutomatData.get());
    // A signed step: when the speed is negative, the same four moves below run backwards.
    const float k = dt * d->fSpeed;
    auto move = [o](uint16_t i, float dx, float dy) {
        if (CRV_GameObject* c = o->GetChild(i)) {
            plat::Vec3 p = c->GetPosition();
            c->SetPosition({p.x + dx, p.y + dy, p.z});
        }
    };
    move(1, k, 0);
    move(0, -k, 0);
    move(2, 0, -k);
    move(3, 0, k);
    // Child 1 times the swing for all four, even in vertical mode where it is hidden. Without it
    // the arrows would never turn back.
    CRV_GameObject* lead = o->GetChild(1);
    if (!lead)
        return;
    plat::Vec3 p = lead->GetPosition();
    // The lead is put back on the limit before the speed flips. Otherwise a shorter next step
    // could leave it still outside and flip the speed again.
    if (p.x > kSwingInner) {
        p.x = kSwingInner;
        d->fSpeed = -d->fSpeed;
    } else if (p.x < kSwingOuter) {
        p.x = kSwingOuter;
        d->fSpeed = -d->fSpeed;
    }
    lead->SetPosition(p);
}
