#pragma once
// Weapons: what a description's mount fires (a projectile description, an interval with optional
// jitter, attached or free), and the server that loads them on first use and keeps them.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_SceneRecords.h"

class CRV_GameObject;
class CRV_ResourceServers;
namespace plat {
class Clock;
}

class CRV_WeaponDesc {
public:
    CRV_WeaponDesc() = default;
    virtual ~CRV_WeaponDesc() = default;
    CRV_WeaponDesc(const CRV_WeaponDesc&) = delete;
    CRV_WeaponDesc& operator=(const CRV_WeaponDesc&) = delete;

    // The block from the binary stream's open resource; a size other than 24 or a type other
    // than 12 is a damaged resource. In loose-file mode the projectile is re-resolved from the
    // side file when it opens.
    void Read(CRV_ResourceServers* servers, ResourceID id);
    // The block (no side-file name).
    void Write(CRV_ResourceServers* servers);

    // Fires mount i of the object once its interval has passed on `clock`; the first call only
    // starts the mount's clock.
    bool Fire(CRV_GameObject* object, int32_t mount, plat::Clock& clock);
    void FireNow(CRV_GameObject* object, int32_t mount);
    // Creates the projectile and places it on the mount (attached) or in the world.
    CRV_GameObject* SpawnProjectile(CRV_GameObject* object, const MountRecord& mount);

    // interval + jitter + 1 - rand() mod (2 jitter + 1), in 64 bits and never below 0.
    uint32_t DrawInterval() const;

    WeaponRecord m_Record;
};

class CRV_WeaponServer {
public:
    explicit CRV_WeaponServer(CRV_ResourceServers* servers);
    virtual ~CRV_WeaponServer() = default;
    CRV_WeaponServer(const CRV_WeaponServer&) = delete;
    CRV_WeaponServer& operator=(const CRV_WeaponServer&) = delete;

    // Loaded once and kept; null for none or an ID that is not a weapon of the table.
    CRV_WeaponDesc* GetWeapon(ResourceID id);

private:
    CRV_ResourceServers* m_pServers;
    CRV_NameServer* m_pNameServer;
    std::vector<std::unique_ptr<CRV_WeaponDesc>> m_ppWeapons;
};
