/*
 * Loads weapon descriptions on demand and lets them create projectiles at an object's mounts.
 * GetWeapon reads a description once and keeps it in its slot, so all users of an ID share it; the
 * timing of shots therefore lives in the object's mount states, not in the weapon. Fire is meant
 * to be polled and spawns when the mount's interval has passed, while FireNow spawns without
 * looking at the clock.
 */
#include "Kernel/scene/RV_WeaponServer.h"

#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_SceneHost.h"
#include "platform/base/Clock.h"
#include "platform/base/Random.h"

namespace {

const RV_ResourceKind kWeaponKind{
    .nType = NT_WEAPON,
    .szWrongID = "ERROR: not a weapon ID ",
    .bLogID = true,
    .szOpenError = "Ошибка открытия файла для чтения %s",
    .szNoName = "",
    .szEmptyID = "ID_Weapon",
};

} // namespace

// Expects the weapon's resource to be open on the binary server already, as GetWeapon arranges.
// The block is read into a local and checked for size and type, so a damaged one never reaches
// m_Record.
void CRV_WeaponDesc::Read(CRV_ResourceServers* servers, ResourceID id) {
    CRV_BinaryServer* bin = servers->GetBinaryServer();
    WeaponRecord record;
    bin->ReadBlock(record);
    if (record.nSize != int32_t(sizeof(WeaponRecord)) || record.nType != RT_WEAPON) {
        const char* name = servers->GetIOManager()->GetNameServer()->GetName(id);
        RV_THROW_FATAL(FormatString(g_aStreamErrors[4], name ? name : ""), nullptr, true, false);
    }
    m_Record = record;
    // Tolerant: without a side file the stored projectile stays.
    // The side file closes with the read.
    CRV_IDNameServer* side = servers->GetIDNameServer();
    if (!servers->GetIOManager()->IsPackMode() &&
        servers->GetBinaryServer()->OpenSideFile(side, id))
        side->ReadIDName(m_Record.nProjectileID);
}

void CRV_WeaponDesc::Write(CRV_ResourceServers* servers) {
    // Read rejects a record whose size differs, so the size is set afresh before writing.
    m_Record.nSize = sizeof(WeaponRecord);
    servers->GetBinaryServer()->WriteBlock(m_Record);
}

uint32_t CRV_WeaponDesc::DrawInterval() const {
    const int64_t jitter = m_Record.nJitter;
    // r runs from 0 to twice the jitter. With an interval of 100 and a jitter of 10 the result
    // lies between 91 and 111. With an interval of 5 and r = 20 the sum is -4, which the clamp
    // raises to 0; 64-bit arithmetic keeps it from wrapping first.
    const int64_t r = plat::EngineRandom().Next() % (2 * jitter + 1);
    return static_cast<uint32_t>(
        std::clamp<int64_t>(int64_t(m_Record.nInterval) + jitter + 1 - r, 0, UINT32_MAX));
}

bool CRV_WeaponDesc::Fire(CRV_GameObject* object, int32_t mount, plat::Clock& clock) {
    // The object's mount states and its description's mount records are separate arrays, and the
    // index must fit both.
    if (!object || !object->m_pDesc || mount < 0 || size_t(mount) >= object->GetMounts().size() ||
        size_t(mount) >= object->m_pDesc->m_Mounts.size())
        return false;
    CRV_GameObject::MountState& state = object->GetMounts()[size_t(mount)];
    const uint32_t now = clock.NowMs();
    // Zero marks a mount that has not started timing. The first call only starts the clock, so a
    // full interval passes before the first shot.
    if (state.nLastShot == 0) {
        state.nLastShot = now;
        if (m_Record.bJitter)
            state.nInterval = DrawInterval();
        return false;
    }
    const uint32_t wait = m_Record.bJitter ? state.nInterval : m_Record.nInterval;
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The wait
    // must be exceeded, so 100 ms fires at 101.
    if (now - state.nLastShot <= wait)
        return false;
    SpawnProjectile(object, object->m_pDesc->m_Mounts[size_t(mount)]);
    state.nLastShot = now;
    // Drawn once per shot and kept in the state, so the wait stays fixed while Fire is polled.
    if (m_Record.bJitter)
        state.nInterval = DrawInterval();
    return true;
}

// Leaves the mount's timing untouched, so the next timed shot is not delayed.
void CRV_WeaponDesc::FireNow(CRV_GameObject* object, int32_t mount) {
    if (object && object->m_pDesc && mount >= 0 && size_t(mount) < object->m_pDesc->m_Mounts.size())
        SpawnProjectile(object, object->m_pDesc->m_Mounts[size_t(mount)]);
}

CRV_GameObject* CRV_WeaponDesc::SpawnProjectile(CRV_GameObject* o, const MountRecord& m) {
    CRV_SceneHost* host = o->GetMainFrame();
    CRV_GameObjectServer* server = host ? host->GetGameObjectServer() : nullptr;
    CRV_GameObject* p =
        server ? server->CreateObject(m_Record.nProjectileID, o->m_pGrid, nullptr) : nullptr;
    if (!p)
        return nullptr; // not fired
    const plat::Vec3 mountAngles{m.vAngles[0], m.vAngles[1], m.vAngles[2]};
    // An attached projectile gets the mount's offset and angles unrotated, because it becomes a
    // child of the object.
    if (m_Record.bAttach) {
        p->SetPosition({m.vPosition[0], m.vPosition[1], m.vPosition[2]});
        p->m_pParent = o;
        p->SetAngles(mountAngles);
        return p;
    }
    const plat::Vec3 a = o->GetAngles();
    const float x = m.vPosition[0], y = m.vPosition[1], z = m.vPosition[2];
    // Turns the mount offset about x, then y, then z, each step using the previous result, so the
    // order matters. An object turned by pi/2 about z carries the offset (1, 0, 0) to (0, 1, 0),
    // which is then added to its world position.
    const float z1 = std::cos(a.x) * z + std::sin(a.x) * y;
    const float y1 = std::cos(a.x) * y - std::sin(a.x) * z;
    const float b = -a.y;
    const float x1 = std::cos(b) * x - std::sin(b) * z1;
    const float z2 = std::sin(b) * x + std::cos(b) * z1;
    const float x2 = std::cos(a.z) * x1 - std::sin(a.z) * y1;
    const float y2 = std::sin(a.z) * x1 + std::cos(a.z) * y1;
    const plat::Vec3 w = o->GetWorldPosition();
    p->SetPosition({x2 + w.x, y2 + w.y, z2 + w.z});
    p->SetAngles({a.x + mountAngles.x, a.y + mountAngles.y, a.z + mountAngles.z});
    return p;
}

CRV_WeaponServer::CRV_WeaponServer(CRV_ResourceServers* servers)
    : m_pServers(servers), m_pNameServer(servers->GetIOManager()->GetNameServer()) {
    // Without a name server the table is empty, and GetWeapon returns null before using it.
    m_ppWeapons.resize(
        size_t(std::max(m_pNameServer ? m_pNameServer->CountByType(NT_WEAPON) : 0, 0)));
}

CRV_WeaponDesc* CRV_WeaponServer::GetWeapon(ResourceID id) {
    if (id == RV_NONE_ID || !m_pNameServer)
        return nullptr;
    const int32_t index = RV_ResourceSlot(*m_pNameServer, id, kWeaponKind, m_ppWeapons.size());
    if (index < 0)
        return nullptr;
    auto& slot = m_ppWeapons[size_t(index)];
    if (slot)
        return slot.get();
    const CRV_BinaryServer::Reader read = RV_BeginResourceRead(
        *m_pServers->GetBinaryServer(), *m_pServers->GetIOManager(), id, kWeaponKind);
    auto weapon = std::make_unique<CRV_WeaponDesc>();
    weapon->Read(m_pServers, id);
    // The slot is filled only after a successful read, so a failed load leaves it empty. The
    // server keeps ownership; callers must not delete the result.
    slot = std::move(weapon);
    return slot.get();
}
