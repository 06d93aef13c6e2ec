/*
 * Runs four kinds of special ball as state machines: each handler does one step and moves the ball
 * on by setting m_nState. Attach installs the data block and starts birth; the first birth step
 * creates the body, the scale grows to full size and the ball goes live. A live ball can be
 * grabbed, and its drag ends in a return to live or, for the double-click kinds, in firing. All
 * deaths pass through Vanish before their own effect. The balls act on each other by writing
 * STATE_DEATH and m_bPetrified into a neighbour, whose own death handler does the rest. The host's
 * BallHeld flag is shared, so one ball at a time is picked up.
 */
#include "game/automats/RV_SpecialBallAutomats.h"

#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Log.h"
#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"

namespace {

// An unchecked cast: a handler must ask for the type that its own class passed to AttachBall, and
// Attach must have run before.
template <typename Data> Data* SpecialDataOf(CRV_GameObject* o) {
    return static_cast<Data*>(o->m_pAutomatData.get());
}

// The last frame of the object's texture slot 0 (0 without frames).
int32_t LastFrame(const CRV_GameObject* o) {
    if (!o || !o->m_pDesc || !o->m_pDesc->m_pTextures[0])
        return 0;
    // Frames count from 0, so eight frames give 7; a count of 0 is held at 0 instead of -1.
    return std::max<int32_t>(o->m_pDesc->m_pTextures[0]->nFrameCount - 1, 0);
}

// Accepts a null object, so a child that may be absent can be passed straight in. Callers must
// test the result, which is also null for an object without a material.
float* AlphaOf(CRV_GameObject* o) {
    return o && o->m_pMaterial ? &o->m_pMaterial->material.diffuse.a : nullptr;
}

} // namespace

// --- shared ---

CRV_SpecialBallAutomat::CRV_SpecialBallAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_BallBase(frame, host) {}

// An object can be attached again while it still carries a ball's data. That ball's body is
// destroyed first, while the old data that refers to it is at hand. The dynamic_cast skips the
// step for no data or for data of another kind.
template <typename Data> Data* CRV_SpecialBallAutomat::AttachBall(CRV_GameObject* o) {
    if (auto* old = dynamic_cast<BallData*>(o->m_pAutomatData.get()))
        DestroyBody(o, old);
    Data* d = AttachData<Data>(o);
    o->m_nState = STATE_BIRTH;
    d->bNeedsBody = 1;
    return d;
}

// Gated by bNeedsBody, which AttachBall sets. The scale starts at zero because the callers run
// Grow in the same step, so the ball is first seen one step large.
bool CRV_SpecialBallAutomat::BirthBody(CRV_GameObject* o, BallData* d) {
    if (!d->bNeedsBody)
        return false;
    CreateBody(o, d, &CRV_BallBase::BodyTransform);
    o->m_vScale.x = o->m_vScale.y = 0;
    o->SetVisible(true);
    return true;
}

// The step is per call and does not depend on dt. Both axes move together, so testing x is enough;
// the scale is then snapped to kFullScale to drop any overshoot, and the radius is set to half the
// description's diameter.
void CRV_SpecialBallAutomat::Grow(CRV_GameObject* o, BallData* d) {
    o->m_vScale.x += kGrowStep;
    o->m_vScale.y += kGrowStep;
    if (o->m_vScale.x >= kFullScale) {
        o->m_nState = STATE_LIVE;
        o->m_vScale.x = o->m_vScale.y = kFullScale;
        SetRadius(d, o->m_pDesc->m_Header.fDiameter / 2, true);
    }
}

// The hit area is a square around the centre, not a circle. With a diameter of 40, a pointer 19
// units off on both axes still hits, though it is about 27 units from the centre. Exactly 20 on
// either axis misses. Nothing is hovered once the level is over or while a ball is held.
void CRV_SpecialBallAutomat::HoverAndGrab(CRV_GameObject* o, BallData* d) {
    float px = 0, py = 0;
    PointerInGame(m_pHost, px, py);
    const plat::Vec3 p = o->GetPosition();
    const float half = o->m_pDesc->m_Header.fDiameter / 2;
    const bool hovered = !LevelOver() && std::fabs(px - p.x) < half &&
                         std::fabs(py - p.y) < half && !m_pHost->BallHeld();
    if (hovered && m_pHost->IsLeftButtonDown())
        Grab(o, d, px, py);
}

// Called from the live handlers and not from the drag, so the time a ball spends held does not
// count towards the double click. Live handlers count before they test the grab, so the step that
// grabs is included.
void CRV_SpecialBallAutomat::CountClick(ClickBallData* d, float dt) {
    if (d->bArmed)
        d->fClickTimer += dt;
    else
        d->fClickTimer = 0;
}

// The first release arms the ball and starts the timer. If 200 ms of live time pass before the
// next grab, the release of that grab fires; after 450 ms it restarts the window instead and the
// ball stays armed. The state is set to live even when the release fires, so the caller must set
// the firing state after this returns.
bool CRV_SpecialBallAutomat::DragClick(CRV_GameObject* o, ClickBallData* d) {
    if (!m_pHost->IsLeftButtonDown() && m_pHost->BallHeld()) {
        m_pHost->BallHeld() = 0;
        o->m_nState = STATE_LIVE;
        m_pHost->ReleaseCapture();
        if (d->bArmed && d->fClickTimer < kDoubleClickMs)
            return true;
        d->fClickTimer = 0;
        d->bArmed = 1;
        return false;
    }
    // A hold cancelled by someone else ends with a normal release one frame later.
    m_pHost->BallHeld() = 1;
    return false;
}

// The hold is dropped whichever ball has it; a ball that is still being dragged sets it again on
// its next step. The object itself stays usable afterwards, and the callers go on to read its
// position, flags and description.
void CRV_SpecialBallAutomat::Vanish(CRV_GameObject* o, BallData* d, bool deactivateChildren) {
    RV_Retire(o);
    m_pHost->BallHeld() = 0;
    m_pHost->ReleaseCapture();
    RV_HideChildren(o, deactivateChildren);
    DestroyBody(o, d);
}

// Turns child 1 and not the ball. A step of 16 ms takes off 0.08 radians, so a turn lasts about
// 1257 ms. Past a full turn the angle restarts at 0, which loses less than a step and keeps the
// value from growing without end.
void CRV_SpecialBallAutomat::Spin(CRV_GameObject* o, float dt) {
    CRV_GameObject* c = o->GetChild(1);
    if (!c)
        return;
    plat::Vec3 a = c->GetAngles();
    a.z -= dt * kSpinPerMs;
    if (a.z < -kFullTurn)
        a.z = 0;
    c->SetAngles(a);
}

// Adds one step to the scale, takes one off the alpha and goes on to death at once, so the action
// state lasts a single call.
void CRV_SpecialBallAutomat::ShrinkAway(CRV_GameObject* o, float dt) {
    o->m_vScale.x += kGrowStep;
    o->m_vScale.y += kGrowStep;
    if (float* a = AlphaOf(o))
        *a -= kGrowStep;
    o->m_nState = STATE_DEATH;
}

// --- bomb ---

CRV_BombAutomat::CRV_BombAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_SpecialBallAutomat(frame, host) {
    SetHandler(STATE_LIVE, &CRV_BombAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_BombAutomat::OnBirth);
    SetHandler(STATE_DRAG, &CRV_BombAutomat::OnDrag);
    SetHandler(STATE_ACTION, &CRV_BombAutomat::OnAction);
    SetHandler(STATE_DEATH, &CRV_BombAutomat::OnDeath);
}

void CRV_BombAutomat::Attach(CRV_GameObject* o) { AttachBall<ClickBallData>(o); }

// Child 1 is the fuse. Its sound starts on the first birth step alone and is looked up by the
// fuse's description, not the bomb's.
void CRV_BombAutomat::OnBirth(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    if (BirthBody(o, d))
        if (CRV_GameObject* fuse = o->GetChild(1))
            m_pHost->PlayStateSounds(fuse->GetBlockWord(CRV_GameObject::W_DESC_ID),
                                     m_pHost->Names().idAction, fuse, 1.0f);
    Grow(o, d);
}

void CRV_BombAutomat::OnLive(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    if (CRV_GameObject* fuse = o->GetChild(1))
        StepAnimation(fuse, dt, d);
    CountClick(d, dt);
    HoverAndGrab(o, d);
}

// The fuse is stepped here as in the live state, so it keeps burning while the bomb is held.
void CRV_BombAutomat::OnDrag(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    if (CRV_GameObject* fuse = o->GetChild(1))
        StepAnimation(fuse, dt, d);
    if (DragClick(o, d))
        o->m_nState = STATE_ACTION;
}

// Reached by a double click. The explosion object is created here and not in OnDeath, so a bomb
// killed from outside skips it but still blasts its surroundings.
void CRV_BombAutomat::OnAction(CRV_GameObject* o, float dt) {
    o->SetVisible(false);
    CreateAt(m_pHost->Names().idExplosion, o, true);
    o->m_nState = STATE_DEATH;
}

// Kills what lies around by setting states, not by calling handlers. A second bomb in range
// therefore runs this same handler in its turn, and blasts chain. After the level's end the bomb
// goes without touching anything else.
void CRV_BombAutomat::OnDeath(CRV_GameObject* o, float dt) {
    Vanish(o, SpecialDataOf<ClickBallData>(o), true);
    const RV_BallNames& names = m_pHost->Names();
    PlayOwn(o, names.idDeath, nullptr);
    if (LevelOver())
        return;
    if (CRV_ObjectList* balls = m_pHost->GetBallList()) {
        for (size_t i = 0; i < balls->GetCount(); ++i) {
            CRV_GameObject* b = balls->GetAt(i);
            // The radius is exclusive and measured to the centre: a ball at 79.9 is hit, one at 80
            // is not.
            if (!b || !b->IsActive() || RV_PlaneDistance(o, b) >= kBlastRadius)
                continue;
            b->m_nState = STATE_DEATH;
            if (!b->m_pDesc)
                continue;
            // Ordinary balls sound by description: idColour for that one description, idBlue for
            // the rest. Kinds other than ordinary and stone get no sound from here.
            const int32_t kind = b->m_pDesc->m_Header.nBallKind;
            ResourceID sound = RV_NONE_ID;
            if (kind == BALL_ORDINARY)
                sound = b->GetBlockWord(CRV_GameObject::W_DESC_ID) == names.idColour
                            ? names.idColour
                            : names.idBlue;
            else if (kind == BALL_STONE)
                sound = names.idStone;
            if (sound != RV_NONE_ID)
                m_pHost->PlayStateSounds(sound, names.idDeath, nullptr, 1.0f);
        }
    }
    // Static stones live in a list of their own and get the same radius, without a sound from
    // here.
    if (CRV_ObjectList* stones = m_pHost->GetStoneList())
        for (size_t i = 0; i < stones->GetCount(); ++i) {
            CRV_GameObject* s = stones->GetAt(i);
            if (s && s->IsActive() && RV_PlaneDistance(o, s) < kBlastRadius)
                s->m_nState = STATE_DEATH;
        }
}

// --- multicolour ball ---

CRV_ColorAutomat::CRV_ColorAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_SpecialBallAutomat(frame, host) {
    SetHandler(STATE_LIVE, &CRV_ColorAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_ColorAutomat::OnBirth);
    SetHandler(STATE_DRAG, &CRV_ColorAutomat::OnDrag);
    SetHandler(STATE_ACTION, &CRV_ColorAutomat::OnAction);
    SetHandler(STATE_DEATH, &CRV_ColorAutomat::OnDeath);
}

// Both colours are set at once so that GetOwnColours has a valid answer before the first
// StepColours.
void CRV_ColorAutomat::Attach(CRV_GameObject* o) {
    ColorBallData* d = AttachBall<ColorBallData>(o);
    d->nColour1 = d->nColour2 = kColorCycleTable[0];
}

// The object may carry other data, hence the checked cast. On false the two outputs are left
// untouched.
bool CRV_ColorAutomat::GetOwnColours(const CRV_GameObject* o, int32_t& first,
                                     int32_t& second) const {
    const auto* d = dynamic_cast<const ColorBallData*>(o->m_pAutomatData.get());
    if (!d)
        return false;
    first = d->nColour1;
    second = d->nColour2;
    return true;
}

void CRV_ColorAutomat::OnBirth(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ColorBallData>(o);
    CRV_GameObject* shade = o->GetChild(1);
    if (BirthBody(o, d)) {
        o->m_nAnimFrame = 0;
        if (shade)
            shade->m_nAnimFrame = 0;
        d->bFading = 0;
        PlayOwn(o, m_pHost->Names().idAction, o);
    }
    // Done on each birth step, so the shade that carries the next colour stays invisible until the
    // first fade.
    if (float* a = AlphaOf(shade))
        *a = 0;
    Grow(o, d);
}

// Child 1, the shade, shows the next frame and fades in over the ball. After 2500 ms it advances
// one frame at alpha 0; about 1000 ms later it is opaque and the ball's own frame catches up. With
// eight frames on both, seven changes succeed and the eighth wait runs past the last frame, which
// ends the ball through STATE_ACTION after roughly 27 seconds.
void CRV_ColorAutomat::StepColours(CRV_GameObject* o, ColorBallData* d, float dt, bool sound) {
    CRV_GameObject* shade = o->GetChild(1);
    if (d->fColourTimer > kColourWaitMs) {
        d->bFading = 1;
        if (sound)
            PlayOwn(o, m_pHost->Names().idTransform, o);
        if (shade) {
            ++shade->m_nAnimFrame;
            if (float* a = AlphaOf(shade))
                *a = 0;
        }
        const int32_t last = LastFrame(shade);
        // Without a shade there is nothing to fade, so the first wait already ends the ball.
        if (!shade || shade->m_nAnimFrame > last) {
            if (shade)
                shade->m_nAnimFrame = last;
            o->m_nState = STATE_ACTION;
            d->bFading = 0;
        }
        d->fColourTimer = 0;
    }
    if (d->bFading) {
        float* a = AlphaOf(shade);
        if (a)
            *a += dt * kFadePerMs;
        // A shade without a material counts as faded in at once, so the colours still advance.
        if (!a || *a > 1) {
            o->m_nAnimFrame = std::min(o->m_nAnimFrame + 1, LastFrame(o));
            d->bFading = 0;
        }
    } else {
        d->fColourTimer += dt;
    }
    // The table has eight colours; content with more frames stays on the last.
    const int32_t index = std::clamp<int32_t>(o->m_nAnimFrame, 0, 7);
    // Set from the ball's own frame, so the colour that counts changes when a fade ends, not when
    // it starts. Frame 2 gives colour 7.
    d->nColour1 = d->nColour2 = kColorCycleTable[index];
}

void CRV_ColorAutomat::OnLive(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ColorBallData>(o);
    o->SpawnPrimary(dt, 0);
    StepColours(o, d, dt, true);
    HoverAndGrab(o, d);
}

// A release here just returns the ball to live, with no double click. The colours go on while it
// is held, so holding it does not put off its end.
void CRV_ColorAutomat::OnDrag(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ColorBallData>(o);
    o->SpawnPrimary(dt, 0);
    if (!m_pHost->IsLeftButtonDown() && m_pHost->BallHeld()) {
        m_pHost->BallHeld() = 0;
        o->m_nState = STATE_LIVE;
        m_pHost->ReleaseCapture();
        return;
    }
    m_pHost->BallHeld() = 1;
    StepColours(o, d, dt, false);
}

// The end of the colour cycle. Neighbours are marked both dying and petrified, and their own death
// handlers decide what that means: a shuriken leaves a stone instead of stars, while a bomb still
// blasts. Stones and other multicolour balls are passed over. The ball's own body is gone before
// LeaveStone runs.
void CRV_ColorAutomat::OnAction(CRV_GameObject* o, float dt) {
    Vanish(o, SpecialDataOf<ColorBallData>(o), false);
    if (CRV_ObjectList* balls = m_pHost->GetBallList()) {
        const ResourceID colorAutomat = m_pHost->GetColorAutomatID();
        for (size_t i = 0; i < balls->GetCount(); ++i) {
            CRV_GameObject* b = balls->GetAt(i);
            if (!b || !b->IsActive() || !b->m_pDesc || RV_PlaneDistance(o, b) >= kPetrifyRadius)
                continue;
            if (b->m_pDesc->m_Header.nBallKind == BALL_STONE ||
                b->m_pDesc->m_Header.nAutomatID == colorAutomat)
                continue;
            b->m_nState = STATE_DEATH;
            b->m_bPetrified = true;
        }
    }
    PlayOwn(o, m_pHost->Names().idPetrify, nullptr);
    LeaveStone(o);
}

// Death from outside, such as a blast: a ripple, and neither a stone nor petrified neighbours.
void CRV_ColorAutomat::OnDeath(CRV_GameObject* o, float dt) {
    Vanish(o, SpecialDataOf<ColorBallData>(o), false);
    CreateAt(m_pHost->Names().idRipple, o, true);
}

// --- shuriken ---

CRV_ShurikenAutomat::CRV_ShurikenAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_SpecialBallAutomat(frame, host) {
    SetHandler(STATE_LIVE, &CRV_ShurikenAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_ShurikenAutomat::OnBirth);
    SetHandler(STATE_DRAG, &CRV_ShurikenAutomat::OnDrag);
    SetHandler(STATE_ACTION, &CRV_ShurikenAutomat::OnAction);
    SetHandler(STATE_DEATH, &CRV_ShurikenAutomat::OnDeath);
}

void CRV_ShurikenAutomat::Attach(CRV_GameObject* o) { AttachBall<ClickBallData>(o); }

void CRV_ShurikenAutomat::OnBirth(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    // Vanish hides the children, so a ball attached again after a death needs them shown once
    // more.
    if (BirthBody(o, d))
        for (const CRV_GameObject::ChildEntry& c : o->GetChildren())
            if (c.pObject)
                c.pObject->SetVisible(true);
    Grow(o, d);
}

void CRV_ShurikenAutomat::OnLive(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    Spin(o, dt);
    CountClick(d, dt);
    HoverAndGrab(o, d);
}

void CRV_ShurikenAutomat::OnDrag(CRV_GameObject* o, float dt) {
    Spin(o, dt);
    if (DragClick(o, SpecialDataOf<ClickBallData>(o)))
        o->m_nState = STATE_DEATH;
}

void CRV_ShurikenAutomat::OnAction(CRV_GameObject* o, float dt) { ShrinkAway(o, dt); }

void CRV_ShurikenAutomat::OnDeath(CRV_GameObject* o, float dt) {
    Vanish(o, SpecialDataOf<ClickBallData>(o), false);
    const RV_BallNames& names = m_pHost->Names();
    // Tested before LevelOver, so a petrified shuriken leaves its stone even then. The flag is
    // cleared so that it does not carry over if the object is used again.
    if (o->m_bPetrified) {
        LeaveStone(o);
        o->m_bPetrified = false;
        PlayOwn(o, names.idPetrify, nullptr);
        return;
    }
    if (LevelOver())
        return;
    // The stars leave from the ball's centre in eight directions at nearly equal speed: 0.3
    // straight, about 0.303 on the diagonals. A star that could not be created is skipped and the
    // others still fly.
    for (const auto& v : kStarVelocities) {
        CRV_GameObject* star = CreateAt(names.idStar, o, true);
        if (!star)
            continue;
        if (auto* s = dynamic_cast<StarData*>(star->m_pAutomatData.get())) {
            s->fVelocityX = v[0];
            s->fVelocityY = v[1];
        }
    }
    PlayOwn(o, names.idDeath, nullptr);
}

// --- time ball ---

CRV_TimeBallAutomat::CRV_TimeBallAutomat(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_SpecialBallAutomat(frame, host) {
    SetHandler(STATE_LIVE, &CRV_TimeBallAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_TimeBallAutomat::OnBirth);
    SetHandler(STATE_DRAG, &CRV_TimeBallAutomat::OnDrag);
    SetHandler(STATE_ACTION, &CRV_TimeBallAutomat::OnAction);
    SetHandler(STATE_DEATH, &CRV_TimeBallAutomat::OnDeath);
}

void CRV_TimeBallAutomat::Attach(CRV_GameObject* o) { AttachBall<ClickBallData>(o); }

void CRV_TimeBallAutomat::OnBirth(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    if (BirthBody(o, d))
        if (CRV_GameObject* dial = o->GetChild(1))
            dial->SetVisible(true);
    Grow(o, d);
}

void CRV_TimeBallAutomat::OnLive(CRV_GameObject* o, float dt) {
    auto* d = SpecialDataOf<ClickBallData>(o);
    Spin(o, dt);
    CountClick(d, dt);
    HoverAndGrab(o, d);
}

void CRV_TimeBallAutomat::OnDrag(CRV_GameObject* o, float dt) {
    Spin(o, dt);
    if (DragClick(o, SpecialDataOf<ClickBallData>(o)))
        o->m_nState = STATE_DEATH;
}

void CRV_TimeBallAutomat::OnAction(CRV_GameObject* o, float dt) { ShrinkAway(o, dt); }

// Takes a quarter of the time limit off the clock, but not below zero. With a limit of 120
// seconds, 60000 ms becomes 30000, and 20000 ms becomes 0. Doubles keep the product from
// overflowing 32 bits.
int32_t CRV_TimeBallAutomat::RewindTarget(int32_t levelMs, int32_t limitSeconds) {
    const double target = double(levelMs) - double(limitSeconds) * 1000.0 * kRewindShare;
    return target > 0 ? int32_t(target) : 0;
}

// The clock is wound back however the ball died, petrified or not; petrifying adds a stone.
void CRV_TimeBallAutomat::OnDeath(CRV_GameObject* o, float dt) {
    Vanish(o, SpecialDataOf<ClickBallData>(o), false);
    const RV_BallNames& names = m_pHost->Names();
    CreateAt(names.idTimeEffect, o, true);
    if (o->m_bPetrified) {
        LeaveStone(o);
        o->m_bPetrified = false;
    }
    m_pHost->RewindClock(RewindTarget(m_pHost->GetLevelTimeMs(), m_pHost->GetTimeLimitSeconds()));
    PlayOwn(o, names.idDeath, nullptr);
}
