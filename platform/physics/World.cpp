/*
 * Wraps ODE's bodies, geometries and contact joints for the game. A body has a geometry at all
 * times but an ODE body only while its mass is above 0, so a null m_pBody is what marks it static.
 * Step drives a frame: force callbacks, then Collide, which gathers overlapping pairs through
 * NearCallback and lets CollidePair turn them into contact joints, then the solver, the flattening
 * onto the plane and the transform callbacks. Material groups index a square table of pair
 * parameters that the setters keep symmetric. A body destroyed during a step is only marked and is
 * erased at the end, so pointers held by the running loops stay valid.
 */
#include "platform/physics/World.h"

#include <ode/ode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace plat::physics {

namespace {

// The solver's tuning for a world measured in screen units (a ball is 40 across, speeds reach
// about a thousand a second) stepped 4 to 10 ms at a time. A resting stack must overlap by well
// under 3 units, or the game's own push would fire on every step.
constexpr int kSolverIterations = 30;
// Contacts may stay this deep without being pushed out, which keeps resting contacts from coming
// and going between steps.
constexpr dReal kContactLayer = 0.05;
// Caps how fast an overlap is pushed apart: in a 10 ms step at most 5 units, so deep overlaps open
// over several steps instead of exploding.
constexpr dReal kMaxCorrectingVelocity = 500;
// The share of the remaining depth corrected in one step: 1 unit too deep asks for 0.6 back,
// within the cap above.
constexpr dReal kContactErp = 0.6;
// A trace of softness that keeps the solver's equations well conditioned when several contacts
// share the load.
constexpr dReal kContactCfm = 1e-6;
// Below this closing speed a contact does not bounce, so resting bodies stay at rest.
constexpr dReal kBounceThreshold = 20;
// Also the size of the contact array in CollidePair, so dCollide must be given this same limit.
constexpr int kMaxContactsPerPair = 4;
// ODE refuses degenerate bounds; a sphere of radius 0 becomes this small.
constexpr dReal kMinRadius = 1e-3;

// Each kind is a bit of its own, so World::m_nWarned can remember in one word which were already
// reported.
enum WarnKind : uint32_t {
    WARN_FORCE = 1,
    WARN_POSITION = 2,
    WARN_VELOCITY = 4,
    WARN_MASS = 8,
    WARN_SHAPE = 16,
};

// One NaN or infinity given to ODE would spread through the solver to whatever the body touches,
// so the setters refuse it here.
bool Finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Must run before other ODE calls. If the start fails, the exception leaves the once flag unset
// and the next World tries again.
void InitOde() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!dInitODE2(0))
            throw std::runtime_error("physics library failed to start");
    });
    // Each thread that steps a world needs its own data; the game steps on the main thread.
    thread_local bool threadReady = false;
    if (!threadReady) {
        dAllocateODEDataForThread(dAllocateMaskAll);
        threadReady = true;
    }
}

Vector ToVector(const dReal* v) { return {float(v[0]), float(v[1]), float(v[2])}; }

} // namespace

// Points are row vectors multiplied from the left, so the offset sits in the last row.
Matrix Matrix::Translation(float x, float y, float z) {
    Matrix r;
    r.m[12] = x, r.m[13] = y, r.m[14] = z;
    return r;
}

// The first row is where the x axis goes: for a quarter turn c = 0 and s = 1, so (1, 0) becomes
// (0, 1).
Matrix Matrix::RotationZ(float angle) {
    Matrix r;
    const float c = std::cos(angle), s = std::sin(angle);
    r.m[0] = c, r.m[1] = s;
    r.m[4] = -s, r.m[5] = c;
    return r;
}

// Radius 0 is accepted here and raised to kMinRadius when the geometry is made. All three sizes
// hold the radius, so Size() of a sphere does not give its diameter.
std::shared_ptr<const Shape> Shape::Sphere(float radius) {
    if (!std::isfinite(radius) || radius < 0)
        throw std::invalid_argument("sphere radius must be finite and not negative");
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<const Shape>(new Shape(Kind::Sphere, radius, radius, radius));
}

std::shared_ptr<const Shape> Shape::Box(float x, float y, float z) {
    // Written as a negated "all above 0" so that NaN, which fails every comparison, is refused
    // too.
    if (!(x > 0 && y > 0 && z > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        throw std::invalid_argument("box sizes must be positive");
    return std::shared_ptr<const Shape>(new Shape(Kind::Box, x, y, z));
}

// --- Body ---

Body::Body(World* world, const ShapeRef& shape, uint64_t serial)
    : m_pWorld(world), m_nSerial(serial), m_pShape(shape) {
    // MakeGeom reads m_pWorld, so it runs after the initialisers. No ODE body is made yet: a new
    // body is static until SetMassMatrix gives it mass.
    m_pGeom = MakeGeom(shape);
}

Body::~Body() {
    // Destroying the geometry also takes it out of the space. Both calls need the ODE world and
    // space still alive, which sets the order in ~World.
    if (m_pGeom)
        dGeomDestroy(m_pGeom);
    if (m_pBody)
        dBodyDestroy(m_pBody);
}

// The geometry joins the world's space as it is created, so it takes part in collision from then
// on. The caller owns it.
dxGeom* Body::MakeGeom(const ShapeRef& shape) {
    dxGeom* g = nullptr;
    if (shape->GetKind() == Shape::Kind::Sphere) {
        g = dCreateSphere(m_pWorld->m_pSpace, std::max<dReal>(shape->Radius(), kMinRadius));
    } else {
        const Vector s = shape->Size();
        g = dCreateBox(m_pWorld->m_pSpace, s.x, s.y, s.z);
    }
    if (!g)
        throw std::runtime_error("physics library could not make a geometry");
    // NearCallback finds the Body through this pointer; a geometry without it would be skipped.
    dGeomSetData(g, this);
    return g;
}

void Body::SetMatrix(const Matrix& mx) {
    if (!Finite(mx.Position())) {
        m_pWorld->Warn(WARN_POSITION, "a body position that is not finite was ignored");
        return;
    }
    // ODE stores three rows of four, the fourth element of a row being padding.
    dMatrix3 r;
    // ODE turns column vectors: its 3 x 3 block is the transpose of ours.
    for (int row = 0; row < 3; ++row) {
        // For a turn about z, our m[1] = s lands in r[4] and our m[4] = -s in r[1].
        for (int col = 0; col < 3; ++col)
            r[row * 4 + col] = mx.m[col * 4 + row];
        r[row * 4 + 3] = 0;
    }
    // An attached geometry follows its body, so a dynamic body is moved through the ODE body and a
    // static one through the geometry.
    if (m_pBody) {
        dBodySetPosition(m_pBody, mx.m[12], mx.m[13], mx.m[14]);
        dBodySetRotation(m_pBody, r);
    } else {
        dGeomSetPosition(m_pGeom, mx.m[12], mx.m[13], mx.m[14]);
        dGeomSetRotation(m_pGeom, r);
    }
}

Matrix Body::GetMatrix() const {
    // The geometry gives the right pose in both states, because once attached it shares the pose
    // of the ODE body.
    const dReal* p = dGeomGetPosition(m_pGeom);
    const dReal* r = dGeomGetRotation(m_pGeom);
    Matrix mx;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            mx.m[col * 4 + row] = float(r[row * 4 + col]);
    mx.m[12] = float(p[0]), mx.m[13] = float(p[1]), mx.m[14] = float(p[2]);
    return mx;
}

Vector Body::GetPosition() const { return ToVector(dGeomGetPosition(m_pGeom)); }

void Body::SetMassMatrix(float mass, float ixx, float iyy, float izz) {
    // Inertia must be finite even for mass 0, but its sign matters only when the mass is above 0.
    // A refused call changes nothing.
    if (!std::isfinite(mass) || !std::isfinite(ixx) || !std::isfinite(iyy) || !std::isfinite(izz) ||
        mass < 0 || (mass > 0 && !(ixx > 0 && iyy > 0 && izz > 0))) {
        m_pWorld->Warn(WARN_MASS, "a body mass that is not usable was ignored");
        return;
    }
    if (mass == 0) {
        if (m_pBody) {
            // Static where it stands: the geometry keeps the body's last pose.
            const dReal* p = dBodyGetPosition(m_pBody);
            dMatrix3 r;
            // The pose is copied out first, since ODE returns pointers into the body that is about
            // to be destroyed.
            std::copy_n(dBodyGetRotation(m_pBody), 12, r);
            const dReal pos[3] = {p[0], p[1], p[2]};
            // Detach before destroying, so that the geometry holds a pose of its own again.
            // Velocity and pending force are lost with the body.
            dGeomSetBody(m_pGeom, nullptr);
            dBodyDestroy(m_pBody);
            m_pBody = nullptr;
            dGeomSetPosition(m_pGeom, pos[0], pos[1], pos[2]);
            dGeomSetRotation(m_pGeom, r);
        }
        m_fMass = 0;
        return;
    }
    // A body that is already dynamic skips this block and only gets new mass values; pose and
    // velocity stay.
    if (!m_pBody) {
        m_pBody = dBodyCreate(m_pWorld->m_pWorld);
        if (!m_pBody)
            throw std::runtime_error("physics library could not make a body");
        // The new body takes the geometry's pose before the two are joined. Joined first, the
        // geometry would jump to the body's starting pose at the origin.
        const dReal* p = dGeomGetPosition(m_pGeom);
        dBodySetPosition(m_pBody, p[0], p[1], p[2]);
        dBodySetRotation(m_pBody, dGeomGetRotation(m_pGeom));
        dBodySetData(m_pBody, this);
        // Applies a setting that SetAutoFreeze may have stored while the body was static.
        dBodySetAutoDisableFlag(m_pBody, m_bAutoFreeze ? 1 : 0);
        // With a diagonal inertia and spin about z only, the gyroscopic term is zero for an
        // untilted body, so ODE need not compute it.
        dBodySetGyroscopicMode(m_pBody, 0);
        dGeomSetBody(m_pGeom, m_pBody);
    }
    dMass M;
    // The centre of mass is put at the body's origin and the inertia has no off-diagonal terms.
    dMassSetParameters(&M, mass, 0, 0, 0, ixx, iyy, izz, 0, 0, 0);
    dBodySetMass(m_pBody, &M);
    m_fMass = mass;
    m_aInertia[0] = ixx, m_aInertia[1] = iyy, m_aInertia[2] = izz;
}

void Body::SetShape(const ShapeRef& shape) {
    if (!shape)
        return;
    // Sphere to sphere only changes the radius in place; any other change, box to box included,
    // builds a new geometry.
    if (shape->GetKind() == Shape::Kind::Sphere && m_pShape->GetKind() == Shape::Kind::Sphere) {
        dGeomSphereSetRadius(m_pGeom, std::max<dReal>(shape->Radius(), kMinRadius));
    } else {
        // Made before the old one is destroyed, so if this throws the body keeps its present
        // shape.
        dxGeom* g = MakeGeom(shape);
        if (m_pBody) {
            dGeomSetBody(g, m_pBody);
        } else {
            // A static body has no ODE body to supply the pose, so it is copied from the old
            // geometry.
            dGeomSetPosition(g, dGeomGetPosition(m_pGeom)[0], dGeomGetPosition(m_pGeom)[1],
                             dGeomGetPosition(m_pGeom)[2]);
            dGeomSetRotation(g, dGeomGetRotation(m_pGeom));
        }
        dGeomDestroy(m_pGeom);
        m_pGeom = g;
    }
    m_pShape = shape;
}

void Body::SetMaterialGroup(int group) {
    // An unknown group leaves the present one, so m_nGroup is always a valid index into the pair
    // table.
    if (group >= 0 && group < m_pWorld->m_nGroups)
        m_nGroup = group;
}

// Replaces what has gathered for the coming step, while AddForce sums onto it. ODE clears the sum
// once it has stepped.
void Body::SetForce(const Vector& f) {
    if (!Finite(f)) {
        m_pWorld->Warn(WARN_FORCE, "a force that is not finite was ignored");
        return;
    }
    if (m_pBody)
        dBodySetForce(m_pBody, f.x, f.y, f.z);
}

void Body::AddForce(const Vector& f) {
    if (!Finite(f)) {
        m_pWorld->Warn(WARN_FORCE, "a force that is not finite was ignored");
        return;
    }
    if (m_pBody)
        dBodyAddForce(m_pBody, f.x, f.y, f.z);
}

void Body::SetTorque(const Vector& t) {
    if (!Finite(t)) {
        m_pWorld->Warn(WARN_FORCE, "a torque that is not finite was ignored");
        return;
    }
    if (m_pBody)
        dBodySetTorque(m_pBody, t.x, t.y, t.z);
}

Vector Body::GetForce() const { return m_pBody ? ToVector(dBodyGetForce(m_pBody)) : Vector{}; }

void Body::SetVelocity(const Vector& v) {
    if (!Finite(v)) {
        m_pWorld->Warn(WARN_VELOCITY, "a velocity that is not finite was ignored");
        return;
    }
    // Nothing is stored for a static body: a velocity set before the mass is lost.
    if (m_pBody)
        dBodySetLinearVel(m_pBody, v.x, v.y, v.z);
}

Vector Body::GetVelocity() const {
    return m_pBody ? ToVector(dBodyGetLinearVel(m_pBody)) : Vector{};
}

void Body::SetOmega(const Vector& w) {
    if (!Finite(w)) {
        m_pWorld->Warn(WARN_VELOCITY, "a velocity that is not finite was ignored");
        return;
    }
    // Spin about x or y lasts only until the flattening at the end of the next step.
    if (m_pBody)
        dBodySetAngularVel(m_pBody, w.x, w.y, w.z);
}

Vector Body::GetOmega() const {
    return m_pBody ? ToVector(dBodyGetAngularVel(m_pBody)) : Vector{};
}

void Body::SetAutoFreeze(bool on) {
    // Stored as well as applied, because a static body has no ODE body to carry the flag until it
    // gains mass.
    m_bAutoFreeze = on;
    if (m_pBody)
        dBodySetAutoDisableFlag(m_pBody, on ? 1 : 0);
}

void Body::Unfreeze() {
    if (m_pBody)
        dBodyEnable(m_pBody);
}

// A static body never counts as frozen. Step skips the callbacks of a frozen one, so its own force
// callback cannot wake it; Unfreeze can.
bool Body::IsFrozen() const { return m_pBody && !dBodyIsEnabled(m_pBody); }

// --- World ---

World::World() {
    InitOde();
    m_pWorld = dWorldCreate();
    m_pSpace = dHashSpaceCreate(nullptr);
    m_pContacts = dJointGroupCreate(0);
    if (!m_pWorld || !m_pSpace || !m_pContacts)
        throw std::runtime_error("physics library could not make a world");
    // The game applies gravity itself, body by body.
    dWorldSetGravity(m_pWorld, 0, 0, 0);
    // Sleeping is chosen per body through SetAutoFreeze, so the world's default is off.
    dWorldSetAutoDisableFlag(m_pWorld, 0);
    dWorldSetQuickStepNumIterations(m_pWorld, kSolverIterations);
    dWorldSetContactSurfaceLayer(m_pWorld, kContactLayer);
    dWorldSetContactMaxCorrectingVel(m_pWorld, kMaxCorrectingVelocity);
    // Ball-sized cells up to the size of the field.
    dHashSpaceSetLevels(m_pSpace, 3, 10);
    dSpaceSetCleanup(m_pSpace, 0); // bodies free their own geometries
    // The solver shuffles its rows with the library's generator: start it the same every time.
    dRandSetSeed(0);
    // Group 0 exists from the start, so the table holds the one pair (0, 0), matching m_nGroups =
    // 1.
    m_Pairs.assign(1, PairParams{});
}

World::~World() {
    // Bodies go first, as their destructors release geometries and ODE bodies that belong to the
    // space and world destroyed below.
    m_Bodies.clear();
    dJointGroupDestroy(m_pContacts);
    dSpaceDestroy(m_pSpace);
    dWorldDestroy(m_pWorld);
}

int World::CreateGroup() {
    const int n = m_nGroups + 1;
    // The row length changes, so entries move: growing from 2 groups to 3 takes pair (1, 0) from
    // index 2 to index 3. The new row and column keep the defaults.
    std::vector<PairParams> pairs(size_t(n * n));
    for (int a = 0; a < m_nGroups; ++a)
        for (int b = 0; b < m_nGroups; ++b)
            pairs[size_t(a * n + b)] = m_Pairs[size_t(a * m_nGroups + b)];
    // The old table is freed here, so a reference obtained from GetPair does not outlast this
    // call.
    m_Pairs = std::move(pairs);
    m_nGroups = n;
    return n - 1;
}

// Does no range check; the setters test both groups before calling it.
PairParams& World::Pair(int a, int b) { return m_Pairs[size_t(a * m_nGroups + b)]; }

const PairParams& World::GetPair(int a, int b) const {
    // Returned for unknown groups: default parameters and no callbacks.
    static const PairParams defaults;
    if (a < 0 || b < 0 || a >= m_nGroups || b >= m_nGroups)
        return defaults;
    return m_Pairs[size_t(a * m_nGroups + b)];
}

void World::SetPairSoftness(int a, int b, float softness) {
    if (a < 0 || b < 0 || a >= m_nGroups || b >= m_nGroups)
        return;
    // Both halves are written, so a lookup gives the same answer whichever body comes first.
    Pair(a, b).softness = Pair(b, a).softness = softness;
}

void World::SetPairFriction(int a, int b, float staticFriction, float kineticFriction) {
    if (a < 0 || b < 0 || a >= m_nGroups || b >= m_nGroups)
        return;
    for (PairParams* p : {&Pair(a, b), &Pair(b, a)}) {
        p->staticFriction = staticFriction;
        p->kineticFriction = kineticFriction;
    }
}

void World::SetPairElasticity(int a, int b, float elasticity) {
    if (a < 0 || b < 0 || a >= m_nGroups || b >= m_nGroups)
        return;
    Pair(a, b).elasticity = Pair(b, a).elasticity = elasticity;
}

void World::SetPairCallbacks(int a, int b, const PairCallbacks& callbacks) {
    if (a < 0 || b < 0 || a >= m_nGroups || b >= m_nGroups)
        return;
    // The struct is copied but userData stays a plain pointer, so what it points to must live as
    // long as the pair can collide. The callbacks get the older body as body0, whatever the order
    // of the groups here.
    Pair(a, b).callbacks = Pair(b, a).callbacks = callbacks;
}

Body* World::CreateBody(const ShapeRef& shape) {
    if (!shape)
        throw std::invalid_argument("a body needs a shape");
    // Serials only rise and bodies are appended, so m_Bodies stays sorted by serial. The world
    // owns the body, and the returned pointer survives growth of the vector because only the
    // unique_ptr moves.
    m_Bodies.push_back(std::unique_ptr<Body>(new Body(this, shape, m_nNextSerial++)));
    return m_Bodies.back().get();
}

void World::DestroyBody(Body* body) {
    // A body of another world, or one already marked in this step, is left alone.
    if (!body || &body->GetWorld() != this || body->m_bDoomed)
        return;
    if (m_bInStep) {
        // Out of the step at once; freed once the step is over.
        body->m_bDoomed = true;
        m_bHasDoomed = true;
        // ODE leaves disabled geometries out of collision. The object itself must stay, since the
        // candidate list and the loops in Step may still point to it.
        dGeomDisable(body->m_pGeom);
        if (body->m_pBody)
            dBodyDisable(body->m_pBody);
        return;
    }
    auto it = std::find_if(m_Bodies.begin(), m_Bodies.end(),
                           [body](const std::unique_ptr<Body>& b) { return b.get() == body; });
    if (it != m_Bodies.end())
        m_Bodies.erase(it);
}

size_t World::GetBodyCount() const {
    // Marked bodies are left out, so the count drops at once even inside a step.
    return size_t(std::count_if(m_Bodies.begin(), m_Bodies.end(),
                                [](const std::unique_ptr<Body>& b) { return !b->m_bDoomed; }));
}

void World::Warn(int kind, std::string_view text) {
    if (m_nWarned & uint32_t(kind))
        return;
    // Marked before the sink is called and even when there is none, so a sink set later does not
    // hear of kinds that came up earlier.
    m_nWarned |= uint32_t(kind);
    if (m_fnWarn)
        m_fnWarn(text);
}

void World::NearCallback(void* data, dxGeom* g0, dxGeom* g1) {
    auto* self = static_cast<World*>(data);
    auto* a = static_cast<Body*>(dGeomGetData(g0));
    auto* b = static_cast<Body*>(dGeomGetData(g1));
    // Two static bodies cannot move apart or together, so they get neither contacts nor callbacks.
    if (!a || !b || (!a->m_pBody && !b->m_pBody))
        return;
    // The older body goes first: serials 7 and 3 are stored as 3, 7. This fixes body0 and body1
    // for the callbacks and the sign of the contact normal.
    if (a->m_nSerial > b->m_nSerial)
        std::swap(a, b);
    // Only noted here. The pair callbacks may create or destroy bodies, and a space must not
    // change while ODE walks it.
    self->m_Candidates.push_back({a, b});
}

void World::Collide() {
    m_Candidates.clear();
    dSpaceCollide(m_pSpace, this, &World::NearCallback);
    // The space hands pairs over in an order of its own; the solver's result depends on the order
    // of the contacts, so they go in creation order.
    std::sort(m_Candidates.begin(), m_Candidates.end(), [](const Candidate& x, const Candidate& y) {
        // Sorted by the first serial, then the second: (1, 5), (1, 7), (2, 3).
        return x.a->m_nSerial != y.a->m_nSerial ? x.a->m_nSerial < y.a->m_nSerial
                                                : x.b->m_nSerial < y.b->m_nSerial;
    });
    // The marks are tested at each pair, because a callback of an earlier pair may have destroyed
    // one of these bodies.
    for (const Candidate& c : m_Candidates)
        if (!c.a->m_bDoomed && !c.b->m_bDoomed)
            CollidePair(*c.a, *c.b);
}

void World::CollidePair(Body& b0, Body& b1) {
    const PairParams& pair = GetPair(b0.m_nGroup, b1.m_nGroup);
    // A copy, so that begin, process and end of one pair come from the same set even if a callback
    // installs others.
    const PairCallbacks cb = pair.callbacks;
    // A pair refused by begin gets no end call.
    if (cb.begin && !cb.begin(cb.userData, b0, b1))
        return;
    std::array<dContact, kMaxContactsPerPair> contacts{};
    // If begin destroyed a body there are no points, yet end still runs to match begin. The stride
    // of sizeof(dContact) makes dCollide write each point into its own contact.
    const int n = (b0.m_bDoomed || b1.m_bDoomed)
                      ? 0
                      : dCollide(b0.m_pGeom, b1.m_pGeom, kMaxContactsPerPair,
                                 &contacts[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        dContact& c = contacts[size_t(i)];
        const dContactGeom& g = c.geom;
        // The normal points so that moving the first body along it separates the pair: the two
        // close at (v1 - v0) . n.
        dVector3 v0 = {0, 0, 0, 0}, v1 = {0, 0, 0, 0};
        if (b0.m_pBody)
            dBodyGetPointVel(b0.m_pBody, g.pos[0], g.pos[1], g.pos[2], v0);
        if (b1.m_pBody)
            dBodyGetPointVel(b1.m_pBody, g.pos[0], g.pos[1], g.pos[2], v1);
        // With the first body at rest on the left, the normal is (-1, 0, 0); the second coming at
        // (-100, 0, 0) gives -100 * -1 = 100. The point velocities include spin.
        const dReal closing = (v1[0] - v0[0]) * g.normal[0] + (v1[1] - v0[1]) * g.normal[1] +
                              (v1[2] - v0[2]) * g.normal[2];
        if (cb.process) {
            ContactPoint point;
            point.position = ToVector(g.pos);
            point.normal = ToVector(g.normal);
            point.depth = float(g.depth);
            point.normalSpeed = float(std::max<dReal>(closing, 0));
            // Without a joint the solver does not resist at this point, so the bodies can pass
            // through each other there.
            if (!cb.process(cb.userData, point))
                continue;
        }
        // The mode bits tell ODE which of the surface fields below to use.
        c.surface.mode = dContactBounce | dContactSoftERP | dContactSoftCFM;
        // With this flag mu is a friction coefficient that scales with the normal force; without
        // it ODE would take mu as a fixed force limit.
        if (pair.kineticFriction > 0)
            c.surface.mode |= dContactApprox1;
        c.surface.mu = pair.kineticFriction > 0 ? pair.kineticFriction : 0;
        // Above 1 a bounce would add energy. At 0.4, closing at 100 units a second leaves at about
        // 40.
        c.surface.bounce = std::clamp<dReal>(pair.elasticity, 0, 1);
        c.surface.bounce_vel = kBounceThreshold;
        c.surface.soft_erp = kContactErp;
        c.surface.soft_cfm = kContactCfm;
        // ODE copies the contact into the joint, so the local array may go. The joint lives until
        // Step empties m_pContacts.
        dJointID j = dJointCreateContact(m_pWorld, m_pContacts, &c);
        // A null body stands for the fixed surroundings, which is how a static body acts on a
        // moving one.
        dJointAttach(j, b0.m_pBody, b1.m_pBody);
    }
    if (cb.end)
        cb.end(cb.userData);
}

void World::Step(float seconds) {
    // The negated test also catches NaN. A Step called from one of this world's callbacks is
    // ignored, as the contact group and candidate list are in use.
    if (!(seconds > 0) || !std::isfinite(seconds) || m_bInStep)
        return;
    m_bInStep = true;
    // Index loops: a callback may create bodies (they join from the next step on).
    const size_t count = m_Bodies.size();
    for (size_t i = 0; i < count; ++i) {
        Body& b = *m_Bodies[i];
        if (b.m_pBody && !b.m_bDoomed && b.m_pfnForce && dBodyIsEnabled(b.m_pBody))
            b.m_pfnForce(b);
    }
    // Runs on the poses before integration, after the force callbacks have had their say.
    Collide();
    dWorldQuickStep(m_pWorld, seconds);
    // Contacts hold for one step only; left in the group they would pile up and act again at old
    // points.
    dJointGroupEmpty(m_pContacts);
    // The game is flat: keep every moving body on the plane z = 0, turning only about z.
    for (size_t i = 0; i < count; ++i) {
        Body& b = *m_Bodies[i];
        if (!b.m_pBody || b.m_bDoomed)
            continue;
        const dReal* p = dBodyGetPosition(b.m_pBody);
        // Contact normals and rounding can push a body slightly off the plane, and without this
        // the drift would add up from step to step.
        dBodySetPosition(b.m_pBody, p[0], p[1], 0);
        const dReal* v = dBodyGetLinearVel(b.m_pBody);
        dBodySetLinearVel(b.m_pBody, v[0], v[1], 0);
        const dReal* w = dBodyGetAngularVel(b.m_pBody);
        dBodySetAngularVel(b.m_pBody, 0, 0, w[2]);
    }
    // A loop of its own, so that a transform callback reading another body finds it already moved
    // and flattened.
    for (size_t i = 0; i < count; ++i) {
        Body& b = *m_Bodies[i];
        if (b.m_pBody && !b.m_bDoomed && b.m_pfnTransform && dBodyIsEnabled(b.m_pBody))
            b.m_pfnTransform(b, b.GetMatrix());
    }
    // From here DestroyBody frees at once again.
    m_bInStep = false;
    if (m_bHasDoomed) {
        m_bHasDoomed = false;
        // erase_if keeps the order of the rest, so m_Bodies stays in creation order.
        std::erase_if(m_Bodies, [](const std::unique_ptr<Body>& b) { return b->m_bDoomed; });
    }
}

} // namespace plat::physics
