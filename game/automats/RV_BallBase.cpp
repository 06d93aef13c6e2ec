/*
 * Moves ball objects between the mouse, the game state and the physics world. Each body carries
 * its object as user data, and the physics callbacks find the object through it: the force
 * callback chooses launch, drag spring or gravity with zones by the object's state, and the
 * transform callbacks copy the resulting place back. CreateBody and DestroyBody keep pBody and
 * bNeedsBody in step, so a ball's body should be made and freed through them. The free functions
 * at the end also serve objects that are not balls.
 */
#include "game/automats/RV_BallBase.h"

#include <algorithm>
#include <cmath>

#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "game/physics/RV_PhysicsWorld.h"

namespace phys = plat::physics;

namespace {

// Half of an 800 by 600 client area, whose centre is the origin of game units.
constexpr float kClientHalfWidth = 400;
constexpr float kClientHalfHeight = 300;

CRV_GameObject* ObjectOf(const phys::Body& body) {
    return static_cast<CRV_GameObject*>(body.GetUserData());
}

// Only ball kinds give bodies this callback, so the object's automat is a ball kind.
CRV_BallBase* BallAutomatOf(const CRV_GameObject* o) {
    return static_cast<CRV_BallBase*>(o->m_pAutomat);
}

// Elements 12 and 13 hold the translation in x and y. The object's own z is kept, so the physics
// never changes its depth.
void FollowMatrix(CRV_GameObject* o, const phys::Matrix& m) {
    plat::Vec3 p = o->GetPosition();
    p.x = m.m[12];
    p.y = m.m[13];
    o->SetPosition(p);
}

} // namespace

CRV_BallBase::CRV_BallBase(CRV_SceneHost* frame, CRV_BallHost* host)
    : CRV_Automat(frame), m_pHost(host) {}

// Pixels count down from the top left, game units count up from the centre: pixel (400, 300) gives
// (0, 0) and pixel (0, 0) gives (-400, 300).
void CRV_BallBase::PointerInGame(CRV_BallHost* host, float& x, float& y) {
    int32_t mx = 0, my = 0;
    host->GetPointer(mx, my);
    x = float(mx) - kClientHalfWidth;
    y = kClientHalfHeight - float(my);
}

void CRV_BallBase::CreateBody(CRV_GameObject* o, BallData* d, phys::TransformCallback transform) {
    phys::World* world = m_pHost->GetPhysicsWorld();
    // Leaves bNeedsBody as it was, so a later call can still make the body.
    if (!world)
        return;
    DestroyBody(o, d); // never two bodies for one ball
    phys::Body* body = world->CreateBody(phys::Shape::Sphere(0));
    const plat::Vec3 p = o->GetPosition();
    body->SetMatrix(phys::Matrix::Translation(p.x, p.y, 0));
    body->SetTransformCallback(transform);
    body->SetUserData(o);
    body->SetMassMatrix(1, 1, 1, 1);
    body->SetAutoFreeze(false);
    body->SetForceCallback(&CRV_BallBase::BallForceAndTorque);
    d->pBody = body;
    // Must come after DestroyBody, which sets the flag to 1 even when there was no body to free.
    d->bNeedsBody = 0;
}

void CRV_BallBase::DestroyBody(CRV_GameObject* o, BallData* d) {
    d->bNeedsBody = 1;
    if (!d->pBody)
        return;
    // Only the freeing depends on the world; the pointer is cleared and the contacts are forgotten
    // without one too.
    if (phys::World* world = m_pHost->GetPhysicsWorld())
        world->DestroyBody(d->pBody);
    d->pBody = nullptr;
    RV_ForgetBallContacts(o);
}

void CRV_BallBase::Detach(CRV_GameObject* o) {
    // The cast gives null for an object without a block or with a block of another type, and
    // nothing is freed then.
    if (auto* d = dynamic_cast<BallData*>(o->m_pAutomatData.get()))
        DestroyBody(o, d);
}

void CRV_BallBase::SetRadius(BallData* d, float radius, bool live) {
    if (!d->pBody)
        return;
    d->pBody->SetShape(phys::Shape::Sphere(std::max(radius, 0.0f)));
    if (live)
        d->pBody->SetMaterialGroup(m_pHost->GetBallMaterial());
}

void CRV_BallBase::Grab(CRV_GameObject* o, BallData* d, float px, float py) {
    m_pHost->BallHeld() = 1;
    o->m_nState = STATE_DRAG;
    m_pHost->SetCapture();
    const plat::Vec3 p = o->GetPosition();
    // The two offsets have opposite signs, matched by "- fGrabX" and "+ fGrabY" in the drag
    // spring, so the spring starts at zero. With the ball at y 10 and the pointer at 14, fGrabY is
    // -4 and 14 - 10 - 4 = 0.
    d->fGrabX = px - p.x;
    d->fGrabY = p.y - py;
}

CRV_GameObject* CRV_BallBase::CreateAt(ResourceID id, CRV_GameObject* o, bool withGrid) {
    CRV_GameObjectServer* server = m_pHost->GetGameObjectServer();
    if (!server || id == RV_NONE_ID)
        return nullptr;
    CRV_GameObject* made = server->CreateObject(id, withGrid ? o->m_pGrid : nullptr, nullptr);
    if (made)
        made->SetPosition(o->GetPosition());
    return made;
}

void CRV_BallBase::LeaveStone(CRV_GameObject* o) {
    if (CRV_GameObject* stone = CreateAt(m_pHost->Names().idStone, o, true)) {
        stone->m_vScale.x = stone->m_vScale.y = 0;
        stone->SetVisible(false);
    }
}

void CRV_BallBase::PlayOwn(CRV_GameObject* o, ResourceID event, const CRV_SoundOwner* owner) {
    m_pHost->PlayStateSounds(o->GetBlockWord(CRV_GameObject::W_DESC_ID), event, owner, 1.0f);
}

void CRV_BallBase::BallForceAndTorque(phys::Body& body) {
    CRV_GameObject* o = ObjectOf(body);
    if (!o || !o->m_pDesc)
        return;
    CRV_BallBase* self = BallAutomatOf(o);
    CRV_BallHost* host = self->m_pHost;
    auto* d = static_cast<BallData*>(o->m_pAutomatData.get());

    // A push recorded by a ball-ball contact, delivered once to each of its two balls.
    BallContactState& s = g_BallContactState;
    // The callback runs for one body at a time, so the push stays pending until both flags are
    // set, whichever ball comes first. The first ball gets the push negated.
    if (s.bPushPending) {
        const phys::Vector push{s.vPush[0], s.vPush[1], s.vPush[2]};
        if (o == s.pPushFirst && !s.bFirstPushed) {
            body.SetForce({-push.x, -push.y, -push.z});
            s.bFirstPushed = 1;
        }
        if (o == s.pPushSecond && !s.bSecondPushed) {
            body.SetForce(push);
            s.bSecondPushed = 1;
        }
        if (s.bFirstPushed && s.bSecondPushed)
            s.bPushPending = s.bFirstPushed = s.bSecondPushed = 0;
    }

    const plat::Vec3 p = o->GetPosition();
    if (o->m_nState == STATE_BIRTH) {
        // The angle is in radians: speed 50 at angle 0 gives a force of 500 along x. The return
        // below keeps gravity and the zones out of the launch.
        const float a = o->GetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE);
        const float speed = float(o->GetBlockInt(CRV_GameObject::W_LAUNCH_SPEED));
        body.SetForce({std::cos(a) * speed * kLaunchFactor, std::sin(a) * speed * kLaunchFactor, 0});
        body.SetMassMatrix(o->m_pDesc->m_Header.nBallKind == BALL_STONE ? kStoneMass : 1, 1, 1, 1);
        return;
    }
    if (o->m_nState == STATE_DRAG) {
        float px = 0, py = 0;
        PointerInGame(host, px, py);
        // One unit of distance gives a force of 5000, and from 20 units on the limit of 100000
        // holds, however fast the pointer jumps.
        const float fx = std::clamp((px - p.x - d->fGrabX) * kSpringStiffness, -kSpringLimit, kSpringLimit);
        const float fy = std::clamp((py - p.y + d->fGrabY) * kSpringStiffness, -kSpringLimit, kSpringLimit);
        body.AddForce({fx, fy, 0});
        // Keeps speed from building up between calls, which would let the ball swing about the
        // pointer.
        body.SetVelocity({0, 0, 0});
        return;
    }
    const float m = body.GetMass();
    // Scaled by mass so that a stone ball of mass 4 falls at the same rate as a ball of mass 1.
    phys::Vector f{0, m * host->GetGravity(), 0};
    const size_t zones = host->GetForceZoneCount();
    for (size_t i = 0; i < zones; ++i) {
        const RV_ForceZoneView z = host->GetForceZone(i);
        // Zones are in client pixels from the top left. One at (400, 300), 100 wide and 50 high,
        // covers x from 0 to 100 and y from -50 to 0, edges excluded. Overlapping zones add up.
        const bool inside = z.x - kClientHalfWidth < p.x && p.x < z.x - kClientHalfWidth + z.width &&
                            kClientHalfHeight - z.y - z.height < p.y && p.y < kClientHalfHeight - z.y;
        if (!inside)
            continue;
        for (const RV_ZoneForce& force : z.forces) {
            f.x += force.x;
            f.y += force.y;
        }
    }
    body.AddForce(f);
    const phys::Vector v = body.GetVelocity();
    // Limits the object's copy only, not the body's velocity. Birth and drag return earlier and
    // leave the copy unchanged.
    o->m_vVelocity[0] = std::clamp(v.x, -kVelocityLimit, kVelocityLimit);
    o->m_vVelocity[1] = std::clamp(v.y, -kVelocityLimit, kVelocityLimit);
}

void CRV_BallBase::BallTransform(phys::Body& body, const phys::Matrix& matrix) {
    if (CRV_GameObject* o = ObjectOf(body))
        FollowMatrix(o, matrix);
    // Takes away the spin after each move, so the ball slides rather than rolls.
    body.SetOmega({0, 0, 0});
}

void CRV_BallBase::BodyTransform(phys::Body& body, const phys::Matrix& matrix) {
    if (CRV_GameObject* o = ObjectOf(body))
        FollowMatrix(o, matrix);
    phys::Matrix flat = matrix;
    // Element 14 is z. Writing the matrix back holds the body in the plane z = 0 and keeps its
    // rotation.
    flat.m[14] = 0;
    body.SetMatrix(flat);
}

// Reaches direct children only; the object itself is left as it is.
void RV_HideChildren(CRV_GameObject* o, bool deactivate) {
    for (const CRV_GameObject::ChildEntry& c : o->GetChildren()) {
        if (!c.pObject)
            continue;
        c.pObject->SetVisible(false);
        if (deactivate)
            c.pObject->SetActive(false);
    }
}

void RV_Retire(CRV_GameObject* o) {
    if (!o)
        return;
    o->SetVisible(false);
    o->SetActive(false);
}

// Ignores z, so objects drawn at different depths can still be compared.
float RV_PlaneDistance(const CRV_GameObject* a, const CRV_GameObject* b) {
    const plat::Vec3 p = a->GetPosition(), q = b->GetPosition();
    return std::hypot(q.x - p.x, q.y - p.y);
}

void RV_GetBallColours(const CRV_GameObject* o, int32_t& first, int32_t& second) {
    // Set first, so an object with neither own colours nor a description yields 0 and 0.
    first = second = 0;
    if (auto* ball = dynamic_cast<const CRV_BallBase*>(o->m_pAutomat))
        if (ball->GetOwnColours(o, first, second))
            return;
    if (o->m_pDesc) {
        first = o->m_pDesc->m_Header.nColour1;
        second = o->m_pDesc->m_Header.nColour2;
    }
}

float RV_GetAlpha(const CRV_GameObject* o) {
    return o && o->m_pMaterial ? o->m_pMaterial->material.diffuse.a : 0.0f;
}

void RV_SetAlpha(CRV_GameObject* o, float alpha) {
    if (o && o->m_pMaterial)
        o->m_pMaterial->material.diffuse.a = alpha;
}
