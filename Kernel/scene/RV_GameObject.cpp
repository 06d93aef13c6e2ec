#include "Kernel/scene/RV_GameObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_SceneHost.h"
#include "Kernel/scene/RV_WeaponServer.h"
#include "platform/base/Random.h"

namespace {

// Truncation toward zero that stays defined for NaN and values past the int32 range.
int32_t TruncToInt(float v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

plat::Vec3 Add(const plat::Vec3& a, const plat::Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

plat::Vec3 FromArray(const float v[3]) {
    return {v[0], v[1], v[2]};
}

const CRV_GameObject* GameObjectOf(const CRV_DataObject* o) {
    return o ? o->AsGameObject() : nullptr;
}

} // namespace

int64_t RV_RandomAround(int64_t value, int64_t spread) {
    const int64_t m = 2 * spread;
    if (m <= 0)
        return value;
    return value + plat::EngineRandom().Next() % m - spread;
}

uint32_t RV_DrawSpawnInterval(const SpawnRecord& record) {
    int64_t interval = record.nInterval;
    if (record.bRandomInterval)
        interval = RV_RandomAround(interval, record.nIntervalSpread);
    return static_cast<uint32_t>(std::max<int64_t>(interval, 0));
}

float RV_RandomSpread(float spread) {
    const int32_t m = TruncToInt(200.0f * spread);
    if (m <= 0)
        return 0;
    return float((plat::EngineRandom().Next() % m) / 100) - spread;
}

CRV_GameObject::CRV_GameObject(CRV_DataObject* parent, CRV_ObjectGrid* grid,
                               CRV_SceneHost* mainFrame)
    : CRV_Sprite(parent), m_pGrid(grid), m_pMainFrame(mainFrame) {
    GrowBlock(kBlockSize, 4);
    ClearBlock();
    SetBlockInt(W_PATH_ID, -1);
    SetBlockInt(W_TAG, -1);
    SetBlockInt(W_LAUNCH_SPEED, 1);
    SetBlockInt(W_LIVE_LIMIT, -1);
    // Invisible until the factory shows it (no sound can know it yet).
    m_bVisible.store(0, std::memory_order_relaxed);
}

CRV_GameObject::~CRV_GameObject() {
    SoundOwnerGone(this);
}

int32_t* CRV_GameObject::GetWidth() {
    if (m_pDesc)
        SetBlockInt(W_WIDTH, TruncToInt(m_pDesc->m_Header.vSize[0]));
    return &BlockRef(W_WIDTH);
}

int32_t* CRV_GameObject::GetHeight() {
    if (m_pDesc)
        SetBlockInt(W_HEIGHT, TruncToInt(m_pDesc->m_Header.vSize[1]));
    return &BlockRef(W_HEIGHT);
}

int32_t* CRV_GameObject::GetFrameCount() {
    if (m_pDesc && m_nState >= 0 && m_nState < RV_TEXTURE_SLOTS) {
        if (TextureSlotRecord* slot = m_pDesc->m_pSlots[size_t(m_nState)].get())
            return &slot->nFrameCount;
    }
    m_nFrameCountFallback = 0;
    return &m_nFrameCountFallback;
}

void CRV_GameObject::Write(CRV_ResourceServers* servers) {
    // The level writer writes the names.
    CRV_DataObject::Write(servers);
}

bool CRV_GameObject::Update(float dt) {
    if (m_pAutomat)
        m_pAutomat->Dispatch(this, dt);
    return true;
}

bool CRV_GameObject::UpdateInGrid(float dt) {
    if (m_bInGrid) {
        if (m_pGrid)
            m_pGrid->Remove(this, m_vLastGridPos.x, m_vLastGridPos.y, m_vLastGridPos.z);
        m_bInGrid = false;
    }
    const plat::Vec3 p = GetAbsolutePosition();
    m_vLastGridPos = p;
    if (m_pGrid) {
        m_pGrid->Insert(this, p.x, p.y, p.z);
        m_bInGrid = true;
    }
    return CRV_GameObject::Update(dt);
}

namespace {

// out := v * b for a row vector v.
inline void RowTimes(const float v[3], const float b[3][3], float out[3]) {
    out[0] = v[0] * b[0][0] + v[1] * b[1][0] + v[2] * b[2][0];
    out[1] = v[0] * b[0][1] + v[1] * b[1][1] + v[2] * b[2][1];
    out[2] = v[0] * b[0][2] + v[1] * b[1][2] + v[2] * b[2][2];
}

inline void Multiply3(const float a[3][3], const float b[3][3], float out[3][3]) {
    RowTimes(a[0], b, out[0]);
    RowTimes(a[1], b, out[1]);
    RowTimes(a[2], b, out[2]);
}

inline bool SameVec(const float a[3], const plat::Vec3& b) {
    return a[0] == b.x && a[1] == b.y && a[2] == b.z;
}

inline void StoreVec(float a[3], const plat::Vec3& b) {
    a[0] = b.x;
    a[1] = b.y;
    a[2] = b.z;
}

// Blocks of 2^32 stamps, one per object at a time; block 0 is never handed out, so no stamp is 0.
std::atomic<uint64_t> g_nextStampBlock{1};

// out := local * up.r + up.t, skipping the zero terms when both rotations are planar.
template <typename Cache> inline void Carry(const float local[3], const Cache& up, bool planar,
                                            float out[3]) {
    const float(&b)[3][3] = up.r;
    if (planar) {
        out[0] = local[0] * b[0][0] + local[1] * b[1][0] + up.t[0];
        out[1] = local[0] * b[0][1] + local[1] * b[1][1] + up.t[1];
        out[2] = local[2] * b[2][2] + up.t[2];
        return;
    }
    RowTimes(local, b, out);
    for (int j = 0; j < 3; ++j)
        out[j] += up.t[j];
}

} // namespace

uint64_t CRV_GameObject::TransformCache::TakeStampBlock() {
    return g_nextStampBlock.fetch_add(1, std::memory_order_relaxed) << 32;
}

void CRV_GameObject::UpdateRotation(const plat::Vec3& a, bool full) const {
    TransformCache& c = m_Transform;
    // A flat mode turns about z alone: its x and y angles do not matter.
    const bool same = c.rotationMade && c.full == full && c.angles[2] == a.z &&
                      (!full || (c.angles[0] == a.x && c.angles[1] == a.y));
    StoreVec(c.angles, a);
    if (same)
        return;
    c.rotationMade = true;
    c.full = full;
    float cz = 1, sz = 0;
    if (a.z != 0) {
        cz = std::cos(a.z);
        sz = std::sin(a.z);
    }
    if (!full || (a.x == 0 && a.y == 0)) {
        // Nearly every object and chain is planar, and their products skip the zero terms.
        const float r[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
        std::copy(&r[0][0], &r[0][0] + 9, &c.rotation[0][0]);
        c.rotationPlanar = true;
        return;
    }
    const float cx = std::cos(a.x), sx = std::sin(a.x);
    const float cy = std::cos(a.y), sy = std::sin(a.y);
    const float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float rxy[3][3];
    Multiply3(rx, ry, rxy);
    Multiply3(rxy, rz, c.rotation);
    c.rotationPlanar = false;
}

const CRV_GameObject::TransformCache& CRV_GameObject::ParentTransform() const {
    TransformCache& c = m_Transform;
    const CRV_GameObject* parent = GameObjectOf(m_pParent);
    const TransformCache* up = parent ? &parent->ParentTransform() : nullptr;
    const uint64_t upStamp = up ? up->stamp : 0;
    const uint64_t upRotation = up ? up->rotationStamp : 0;
    const int32_t mode = GetDrawMode();
    const plat::Vec3 pos = GetPosition();
    const plat::Vec3 a = GetAngles();
    // P * R * T: the pivot and the position's z count only in the full modes.
    const bool full = mode == 1 || mode == 2;
    const bool sameRotation = c.stamp != 0 && c.mode == mode && SameVec(c.angles, a) &&
                              c.parentRotationStamp == upRotation;
    if (sameRotation) {
        const bool samePlace = SameVec(c.position, pos) && SameVec(c.pivot, m_vPivot);
        if (samePlace && c.parentStamp == upStamp)
            return c;
        // Only translations moved (this object's or an ancestor's): r stays, and so does the
        // rotation stamp that this object's children compare.
        if (!samePlace) {
            const float pivot[3] = {-m_vPivot.x, -m_vPivot.y, full ? -m_vPivot.z : 0.0f};
            RowTimes(pivot, c.rotation, c.local);
            c.local[0] += pos.x;
            c.local[1] += pos.y;
            c.local[2] += full ? pos.z : 0.0f;
        }
        if (up)
            Carry(c.local, *up, c.planar, c.t);
        else
            std::copy(c.local, c.local + 3, c.t);
        StoreVec(c.position, pos);
        StoreVec(c.pivot, m_vPivot);
        c.parentStamp = upStamp;
        c.stamp = c.NextStamp();
        return c;
    }

    UpdateRotation(a, full);
    const float pivot[3] = {-m_vPivot.x, -m_vPivot.y, full ? -m_vPivot.z : 0.0f};
    const float(&r)[3][3] = c.rotation;
    RowTimes(pivot, r, c.local);
    c.local[0] += pos.x;
    c.local[1] += pos.y;
    c.local[2] += full ? pos.z : 0.0f;
    bool planar = c.rotationPlanar;

    // Then the parent's transform.
    if (up) {
        if (planar && up->planar) {
            const float(&b)[3][3] = up->r;
            c.r[0][0] = r[0][0] * b[0][0] + r[0][1] * b[1][0];
            c.r[0][1] = r[0][0] * b[0][1] + r[0][1] * b[1][1];
            c.r[1][0] = r[1][0] * b[0][0] + r[1][1] * b[1][0];
            c.r[1][1] = r[1][0] * b[0][1] + r[1][1] * b[1][1];
            c.r[0][2] = c.r[1][2] = c.r[2][0] = c.r[2][1] = 0;
            c.r[2][2] = r[2][2] * b[2][2];
        } else {
            Multiply3(r, up->r, c.r);
            planar = false;
        }
        Carry(c.local, *up, planar, c.t);
    } else {
        std::copy(&r[0][0], &r[0][0] + 9, &c.r[0][0]);
        std::copy(c.local, c.local + 3, c.t);
    }
    c.planar = planar;
    StoreVec(c.position, pos);
    StoreVec(c.pivot, m_vPivot);
    c.mode = mode;
    c.parentStamp = upStamp;
    c.parentRotationStamp = upRotation;
    c.stamp = c.NextStamp();
    c.rotationStamp = c.stamp;
    return c;
}

void CRV_GameObject::BuildWorldMatrix(plat::Mat4& out, bool asParent) const {
    // S * P * R * T (the parent without its scale): D3DX's order for row vectors. S comes first,
    // so the object's own matrix is its transform as a parent with the rows scaled.
    const TransformCache& c = ParentTransform();
    const int32_t mode = GetDrawMode();
    const float scale[3] = {asParent ? 1.0f : m_vScale.x, asParent ? 1.0f : m_vScale.y,
                            asParent || mode != 2 ? 1.0f : m_vScale.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = scale[i] * c.r[i][j];
        out.m[i][3] = 0;
    }
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = c.t[j];
    out.m[3][3] = 1;
}

plat::Vec3 CRV_GameObject::RotateByAngles(const plat::Vec3& p, const plat::Vec3& a) const {
    const float y1 = p.y * std::cos(a.x) - p.z * std::sin(a.x);
    const float z1 = p.y * std::sin(a.x) + p.z * std::cos(a.x);
    const float x2 = p.x * std::cos(-a.y) - z1 * std::sin(-a.y);
    const float z2 = p.x * std::sin(-a.y) + z1 * std::cos(-a.y);
    const float x3 = x2 * std::cos(a.z) - y1 * std::sin(a.z);
    const float y3 = x2 * std::sin(a.z) + y1 * std::cos(a.z);
    return {x3, y3, z2};
}

plat::Vec3 CRV_GameObject::GetWorldPosition() const {
    const plat::Vec3 p = GetPosition();
    const plat::Vec3 a = m_pParent ? m_pParent->GetAngles() : plat::Vec3{};
    plat::Vec3 out;
    if (GetDrawMode() == 3) {
        out = {p.x * std::cos(a.z) - p.y * std::sin(a.z), p.x * std::sin(a.z) + p.y * std::cos(a.z),
               0};
    } else {
        out = RotateByAngles(p, a);
    }
    if (m_pParent) {
        const CRV_GameObject* parent = GameObjectOf(m_pParent);
        out = Add(out, parent ? parent->GetWorldPosition() : m_pParent->GetAbsolutePosition());
    }
    if (GetDrawMode() == 3)
        out.z = 0;
    return out;
}

void CRV_GameObject::Draw() {
    if (!g_pDevice)
        return;
    plat::RenderDevice& dev = *g_pDevice;
    using plat::RenderStateType;
    using plat::StageStateType;
    using plat::TransformType;
    const int32_t mode = GetDrawMode();
    const plat::Mat4 savedWorld = dev.GetTransform(TransformType::World);
    std::optional<plat::Mat4> savedView, savedProjection;
    if (mode == 3) {
        savedView = dev.GetTransform(TransformType::View);
        savedProjection = dev.GetTransform(TransformType::Projection);
    }

    BuildWorldMatrix(m_matWorld, false);
    dev.SetTransform(TransformType::World, m_matWorld);
    if (mode == 3) {
        dev.SetTransform(TransformType::Projection, plat::MatOrthoRH(800, 600, 0.0f, 1.0f));
        dev.SetTransform(TransformType::View, plat::Mat4::Identity());
    }

    auto enableBlending = [&dev] {
        dev.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
        dev.SetRenderState(RenderStateType::SrcBlend, uint32_t(plat::Blend::SrcAlpha));
        dev.SetRenderState(RenderStateType::DestBlend, uint32_t(plat::Blend::InvSrcAlpha));
    };
    // Blending is switched only here: without a material the previous draw's state stays.
    if (m_pMaterial) {
        dev.SetMaterial(m_pMaterial->material);
        if (m_pMaterial->material.diffuse.a < 1.0f)
            enableBlending();
        else
            dev.SetRenderState(RenderStateType::AlphaBlendEnable, 0);
    }

    const TextureEntry* texture = GetStateTexture();
    if (texture && texture->bBuilt && !texture->frames.empty()) {
        const int32_t last = static_cast<int32_t>(texture->frames.size()) - 1;
        // Rebinding the bound texture would only churn its reference count.
        const auto& frame = texture->Frame(std::clamp(m_nAnimFrame, 0, last));
        if (dev.GetTexture() != frame)
            dev.SetTexture(0, frame);
        if (texture->nFlags & TF_MIP_CHAIN)
            dev.SetTextureStageState(0, StageStateType::MipFilter,
                                     uint32_t(plat::TextureFilter::Point));
        if (texture->nFlags & TF_ALPHA)
            enableBlending();
    } else {
        dev.SetTexture(0, nullptr);
    }
    dev.SetTextureStageState(0, StageStateType::ColorOp, uint32_t(plat::TextureOp::Modulate));
    dev.SetTextureStageState(0, StageStateType::ColorArg1, uint32_t(plat::TextureArg::Texture));
    dev.SetTextureStageState(0, StageStateType::ColorArg2, uint32_t(plat::TextureArg::Current));
    dev.SetTextureStageState(0, StageStateType::AlphaOp, uint32_t(plat::TextureOp::Modulate));
    dev.SetTextureStageState(0, StageStateType::AlphaArg1, uint32_t(plat::TextureArg::Texture));
    dev.SetTextureStageState(0, StageStateType::AlphaArg2, uint32_t(plat::TextureArg::Current));

    if (m_pMesh) {
        const MeshRecord& mesh = *m_pMesh;
        // Objects of one kind share their vertex buffer: keep it bound rather than rebind it.
        auto bindStream = [&dev, &mesh] {
            const plat::DeviceState& state = dev.State();
            if (state.stream != mesh.pVertices || state.stride != mesh.nStride)
                dev.SetStreamSource(0, mesh.pVertices, mesh.nStride);
        };
        if (mode == 2) {
            const bool cullCW = m_pDesc && (m_pDesc->m_Header.nFlags & 0x02);
            dev.SetRenderState(RenderStateType::CullMode,
                               uint32_t(cullCW ? plat::Cull::CW : plat::Cull::None));
            dev.SetRenderState(RenderStateType::SpecularEnable, 1);
            dev.SetRenderState(RenderStateType::ZEnable, 1);
            dev.SetRenderState(RenderStateType::ZWriteEnable, 1);
            bindStream();
            dev.SetIndices(mesh.pIndices, 0);
            dev.SetVertexShader(mesh.nFVF);
            dev.DrawIndexedPrimitive(plat::PrimitiveType::TriangleList, 0, mesh.nVertexCount, 0,
                                     mesh.nFaceCount);
        } else {
            dev.SetRenderState(RenderStateType::CullMode, uint32_t(plat::Cull::None));
            dev.SetRenderState(RenderStateType::SpecularEnable, 0);
            dev.SetRenderState(RenderStateType::ZEnable, 0);
            dev.SetRenderState(RenderStateType::ZWriteEnable, 0);
            bindStream();
            dev.SetVertexShader(mesh.nFVF);
            dev.DrawPrimitive(plat::PrimitiveType::TriangleFan, 0, mesh.nFaceCount);
        }
    }

    dev.SetTransform(TransformType::World, savedWorld);
    if (mode == 3) {
        dev.SetTransform(TransformType::View, *savedView);
        dev.SetTransform(TransformType::Projection, *savedProjection);
    }
}

CRV_GameObject* CRV_GameObject::GetChild(uint16_t index) const {
    return index < m_Children.size() ? m_Children[index].pObject : nullptr;
}

void CRV_GameObject::Retire() {
    SetVisible(false);
    SetActive(false);
    m_pParent = nullptr;
}

bool CRV_GameObject::CreateChildren() {
    if (!m_pDesc)
        return false;
    const auto& records = m_pDesc->m_Children;
    if (records.empty())
        return true;
    if (m_Children.size() != records.size())
        m_Children.assign(records.size(), ChildEntry{});
    CRV_GameObjectServer* server = m_pMainFrame ? m_pMainFrame->GetGameObjectServer() : nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        const MountRecord& rec = records[i];
        CRV_GameObject* child = server ? server->CreateObject(rec.nID, m_pGrid, this) : nullptr;
        m_Children[i].pObject = child;
        if (!child) {
            if (rec.nID != RV_NONE_ID)
                return false;
            continue;
        }
        child->SetPosition(FromArray(rec.vPosition));
        child->SetAngles(FromArray(rec.vAngles));
    }
    return true;
}

void CRV_GameObject::BindWeapons() {
    if (!m_pDesc || m_pDesc->m_Mounts.empty())
        return;
    const auto& records = m_pDesc->m_Mounts;
    if (m_Mounts.size() != records.size())
        m_Mounts.assign(records.size(), MountState{});
    CRV_WeaponServer* weapons = m_pMainFrame ? m_pMainFrame->GetWeaponServer() : nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].nID != RV_NONE_ID && weapons)
            m_Mounts[i].pWeapon = weapons->GetWeapon(records[i].nID);
    }
}

void CRV_GameObject::InitSpawnLists() {
    if (!m_pDesc)
        return;
    auto init = [](std::vector<SpawnTimer>& timers, const std::vector<SpawnRecord>& records) {
        if (records.empty())
            return;
        // A reused object keeps its elapsed times.
        if (timers.size() != records.size())
            timers.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            timers[i].nInterval = RV_DrawSpawnInterval(records[i]);
    };
    init(m_SpawnTimers1, m_pDesc->m_SpawnList1);
    init(m_SpawnTimers2, m_pDesc->m_SpawnList2);
}

void CRV_GameObject::SpawnPrimary(float dt, int32_t index) {
    if (m_pDesc)
        SpawnFromList(m_SpawnTimers1, m_pDesc->m_SpawnList1, dt, index);
}

void CRV_GameObject::SpawnSecondary(float dt, int32_t index) {
    if (m_pDesc)
        SpawnFromList(m_SpawnTimers2, m_pDesc->m_SpawnList2, dt, index);
}

void CRV_GameObject::SpawnFromList(std::vector<SpawnTimer>& timers,
                                   const std::vector<SpawnRecord>& records, float dt,
                                   int32_t index) {
    if (index < 0 || size_t(index) >= records.size() || size_t(index) >= timers.size())
        return;
    const SpawnRecord& rec = records[size_t(index)];
    if (rec.nObjectID == RV_NONE_ID)
        return;
    SpawnTimer& timer = timers[size_t(index)];
    if (timer.nElapsed >= timer.nInterval) {
        // No list holds more: a damaged count must not keep the frame busy for minutes.
        const int64_t n = std::min<int64_t>(
            rec.bRandomCount ? RV_RandomAround(rec.nCount, rec.nCountSpread) : rec.nCount,
            int64_t(CRV_ObjectList::kMaxObjects));
        CRV_GameObjectServer* server = m_pMainFrame ? m_pMainFrame->GetGameObjectServer() : nullptr;
        const int32_t mode = GetDrawMode();
        const bool flat = mode == 1 || mode == 3;
        const bool anyRandom = rec.bRandomPosition || rec.bRandomAngle;
        for (int64_t k = 0; k < n && server; ++k) {
            CRV_GameObject* o = server->CreateObject(rec.nObjectID, m_pGrid, nullptr);
            if (!o)
                continue;
            if (rec.bAttach)
                o->m_pParent = this;
            o->m_pSpawner = this;
            plat::Vec3 rp, ra;
            if (rec.bRandomPosition) {
                rp.x = RV_RandomSpread(rec.fPositionSpread);
                rp.y = RV_RandomSpread(rec.fPositionSpread);
                if (!flat)
                    rp.z = RV_RandomSpread(rec.fPositionSpread);
            }
            if (rec.bRandomAngle) {
                if (!flat) {
                    ra.x = RV_RandomSpread(rec.fAngleSpread);
                    ra.y = RV_RandomSpread(rec.fAngleSpread);
                }
                ra.z = RV_RandomSpread(rec.fAngleSpread);
            }
            const plat::Vec3 offset = FromArray(rec.vOffset);
            const plat::Vec3 recAngles = FromArray(rec.vAngles);
            const plat::Vec3 myAngles = GetAngles();
            if (rec.bAttach) {
                o->SetPosition(Add(offset, rp));
                o->SetAngles(Add(recAngles, ra));
            } else if (!anyRandom) {
                const float c = std::cos(myAngles.x), s = std::sin(myAngles.x);
                const plat::Vec3 turned{offset.x, offset.y * c - offset.z * s,
                                        offset.y * s + offset.z * c};
                o->SetPosition(Add(GetWorldPosition(), turned));
                o->SetAngles(Add(myAngles, recAngles));
            } else {
                o->SetPosition(Add(GetWorldPosition(), RotateByAngles(Add(offset, rp), myAngles)));
                o->SetAngles(Add(Add(myAngles, recAngles), ra));
            }
            const int64_t parameter = rec.bRandomParameter
                                          ? RV_RandomAround(rec.nParameter, rec.nParameterSpread)
                                          : int64_t(rec.nParameter);
            o->SetBlockInt(W_SPAWN_PARAM, static_cast<int32_t>(parameter));
        }
        if (rec.bRandomInterval)
            timer.nInterval = RV_DrawSpawnInterval(rec);
        timer.nElapsed = 0;
    }
    const float step = dt >= 0 && dt < 4294967295.0f ? dt : 0.0f;
    timer.nElapsed += static_cast<uint32_t>(step);
}
