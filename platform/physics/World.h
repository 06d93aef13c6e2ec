#pragma once
// The rigid-body world the balls move in. A small facade over ODE that offers what the game
// relies on: material groups with a symmetric table of pair parameters and per-step contact
// callbacks (begin, then process for each contact point, then end, on every step for every pair
// whose bounds overlap), force-and-torque callbacks before collision and integration, transform
// callbacks after, mass 0 meaning a static body, shape descriptors shared by many bodies, and a
// plane of play: after every step each dynamic body has z = 0, no z velocity and no spin about x
// or y. Runs repeat bit for bit: bodies and pairs are handled in creation order.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct dxWorld;
struct dxSpace;
struct dxJointGroup;
struct dxBody;
struct dxGeom;

namespace plat::physics {

struct Vector {
    float x = 0, y = 0, z = 0;
};

// A 4 x 4 transform in row-vector form: the rotation in the upper 3 x 3 block, the position in
// elements 12-14.
struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix Translation(float x, float y, float z);
    // A turn about the z axis, counter-clockwise for a positive angle (radians).
    static Matrix RotationZ(float angle);
    Vector Position() const { return {m[12], m[13], m[14]}; }
};

// What a body collides as. A descriptor: every body makes its own geometry from it, so one
// descriptor may serve any number of bodies and may be dropped once they are made.
class Shape {
public:
    enum class Kind { Sphere, Box };
    static std::shared_ptr<const Shape> Sphere(float radius);
    // Sizes must be positive.
    static std::shared_ptr<const Shape> Box(float x, float y, float z);

    Kind GetKind() const { return m_kind; }
    float Radius() const { return m_size[0]; }
    Vector Size() const { return {m_size[0], m_size[1], m_size[2]}; }

private:
    Shape(Kind kind, float a, float b, float c) : m_kind(kind), m_size{a, b, c} {}
    Kind m_kind;
    float m_size[3];
};
using ShapeRef = std::shared_ptr<const Shape>;

class World;
class Body;

// One contact point of a pair, as the process callback sees it. The normal speed is how fast
// the two bodies close along the normal at that point (game units per second, never negative:
// separating bodies give 0).
struct ContactPoint {
    Vector position;
    Vector normal;
    float depth = 0;
    float normalSpeed = 0;
};

// The callbacks of a material pair; any may be null. begin returning 0 drops the pair for this
// step; process returning 0 drops that contact point.
struct PairCallbacks {
    void* userData = nullptr;
    int (*begin)(void* userData, Body& body0, Body& body1) = nullptr;
    int (*process)(void* userData, const ContactPoint& contact) = nullptr;
    void (*end)(void* userData) = nullptr;
};

using ForceCallback = void (*)(Body& body);
using TransformCallback = void (*)(Body& body, const Matrix& matrix);

class Body {
public:
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body();

    World& GetWorld() const { return *m_pWorld; }
    // Place (and turn) the body. Ignored when the position is not finite.
    void SetMatrix(const Matrix& matrix);
    Matrix GetMatrix() const;
    Vector GetPosition() const;

    // Mass above 0 with its diagonal inertia makes the body dynamic; mass 0 makes it static
    // (where it stands, at rest). Values that are not finite, or inertia not above 0 on a dynamic
    // body, are ignored.
    void SetMassMatrix(float mass, float ixx, float iyy, float izz);
    float GetMass() const { return m_fMass; }
    bool IsDynamic() const { return m_pBody != nullptr; }

    // Replaces what the body collides as; it keeps its place, mass and velocity.
    void SetShape(const ShapeRef& shape);
    const ShapeRef& GetShape() const { return m_pShape; }

    void SetUserData(void* data) { m_pUserData = data; }
    void* GetUserData() const { return m_pUserData; }
    void SetForceCallback(ForceCallback cb) { m_pfnForce = cb; }
    void SetTransformCallback(TransformCallback cb) { m_pfnTransform = cb; }
    void SetMaterialGroup(int group);
    int GetMaterialGroup() const { return m_nGroup; }

    // The force (torque) of the coming step; it does not carry over to the next one. No effect on
    // a static body; values that are not finite are ignored.
    void SetForce(const Vector& f);
    void AddForce(const Vector& f);
    void SetTorque(const Vector& t);
    Vector GetForce() const;
    void SetVelocity(const Vector& v);
    Vector GetVelocity() const;
    void SetOmega(const Vector& w);
    Vector GetOmega() const;
    // A body with auto-freeze on may fall asleep when it comes to rest; bodies start with it off.
    void SetAutoFreeze(bool on);
    void Unfreeze();
    bool IsFrozen() const;

private:
    friend class World;
    Body(World* world, const ShapeRef& shape, uint64_t serial);
    dxGeom* MakeGeom(const ShapeRef& shape);

    World* m_pWorld;
    uint64_t m_nSerial; // creation order
    ShapeRef m_pShape;
    dxGeom* m_pGeom = nullptr;
    dxBody* m_pBody = nullptr;
    float m_fMass = 0;
    float m_aInertia[3] = {};
    void* m_pUserData = nullptr;
    ForceCallback m_pfnForce = nullptr;
    TransformCallback m_pfnTransform = nullptr;
    int m_nGroup = 0;
    bool m_bAutoFreeze = false;
    bool m_bDoomed = false; // destroyed inside a step; freed after it
};

struct PairParams {
    float softness = 0.1f;
    float staticFriction = 0.9f;
    float kineticFriction = 0.5f;
    float elasticity = 0.4f;
    PairCallbacks callbacks;
};

class World {
public:
    static constexpr int kDefaultGroup = 0;

    World();
    ~World(); // frees every body still in it
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A new material group; the pairs it forms start with the defaults.
    int CreateGroup();
    int GetGroupCount() const { return m_nGroups; }
    // The pair's parameters, the same for (a, b) and (b, a). Unknown groups are ignored.
    void SetPairSoftness(int a, int b, float softness);
    void SetPairFriction(int a, int b, float staticFriction, float kineticFriction);
    void SetPairElasticity(int a, int b, float elasticity);
    void SetPairCallbacks(int a, int b, const PairCallbacks& callbacks);
    const PairParams& GetPair(int a, int b) const;

    // A static body of the shape in the default group, at the origin.
    Body* CreateBody(const ShapeRef& shape);
    // Null does nothing. Inside a step the body stops taking part at once and is freed after the
    // step.
    void DestroyBody(Body* body);
    size_t GetBodyCount() const;

    // One step of `seconds`: force callbacks, collision with the pair callbacks, integration, the
    // plane fix-up, transform callbacks, then the bodies destroyed meanwhile are freed.
    void Step(float seconds);
    bool IsInStep() const { return m_bInStep; }

    // Where warnings go (values refused at the facade); each kind is reported once per world.
    void SetWarningSink(std::function<void(std::string_view)> sink) { m_fnWarn = std::move(sink); }
    void SetUserData(void* data) { m_pUserData = data; }
    void* GetUserData() const { return m_pUserData; }

private:
    friend class Body;
    struct Candidate {
        Body* a;
        Body* b;
    };
    static void NearCallback(void* data, dxGeom* g0, dxGeom* g1);
    void Collide();
    void CollidePair(Body& b0, Body& b1);
    PairParams& Pair(int a, int b);
    void Warn(int kind, std::string_view text);

    dxWorld* m_pWorld = nullptr;
    dxSpace* m_pSpace = nullptr;
    dxJointGroup* m_pContacts = nullptr;
    std::vector<std::unique_ptr<Body>> m_Bodies; // creation order
    std::vector<Candidate> m_Candidates;
    std::vector<PairParams> m_Pairs; // m_nGroups x m_nGroups
    int m_nGroups = 1;
    uint64_t m_nNextSerial = 0;
    bool m_bInStep = false;
    bool m_bHasDoomed = false;
    uint32_t m_nWarned = 0;
    std::function<void(std::string_view)> m_fnWarn;
    void* m_pUserData = nullptr;
};

} // namespace plat::physics
