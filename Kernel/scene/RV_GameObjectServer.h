#pragma once
// Game-object descriptions (".god") and the only factory of game objects: descriptions are loaded
// on first use and cached by flat index until the cache is cleared; CreateObject recycles a
// retired object of the same description from its nation's list or builds a new one.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_SceneRecords.h"

class CRV_GameObject;
class CRV_ObjectGrid;
class CRV_ObjectList;
class CRV_ResourceServers;
class CRV_SceneHost;
class CRV_Automat;

class CRV_GameObjectDesc {
public:
    CRV_GameObjectDesc() = default;
    virtual ~CRV_GameObjectDesc() = default;
    CRV_GameObjectDesc(const CRV_GameObjectDesc&) = delete;
    CRV_GameObjectDesc& operator=(const CRV_GameObjectDesc&) = delete;

    // Reads the description from the binary stream's open resource `id`; in loose-file mode the
    // IDs are then re-resolved from the side file (".god" replaced by ".hde") when it exists.
    // Then the mesh, material and (with resolveTextures) the slots' textures from `graphics`
    // (which may be null). A damaged resource is fatal; the description is then incomplete.
    void Load(CRV_ResourceServers* servers, CRV_SceneGraphics* graphics, bool resolveTextures,
              ResourceID id);
    void ResolveTextures(CRV_SceneGraphics* graphics);

    // The stored form: header, the slots that have records (u16 index, record with frame-count
    // word 0), spawn list 1, mounts, children, spawn list 2. Sets the header's counts from what
    // it holds. Names go to no side file.
    void Write(CRV_ResourceServers* servers);
    std::string Serialize();

    // The IDs a side file holds, in its order: material, mesh, nation, automat, 12 textures,
    // children, mounts, spawn list 1, spawn list 2.
    std::vector<ResourceID> SideFileIDs() const;

    GameObjectDescHeader m_Header;
    std::array<const TextureEntry*, RV_TEXTURE_SLOTS> m_pTextures{};
    const MaterialEntry* m_pMaterial = nullptr;
    const MeshRecord* m_pMeshRecord = nullptr;
    std::array<std::unique_ptr<TextureSlotRecord>, RV_TEXTURE_SLOTS> m_pSlots;
    std::vector<SpawnRecord> m_SpawnList1;
    std::vector<MountRecord> m_Mounts;
    std::vector<MountRecord> m_Children;
    std::vector<SpawnRecord> m_SpawnList2;

private:
    template <typename Sink> void WriteTo(Sink& sink);
    void ReadSideFile(CRV_ResourceServers* servers, ResourceID id);
};

class CRV_GameObjectServer {
public:
    CRV_GameObjectServer(CRV_SceneHost* mainFrame, CRV_NameServer* names,
                         CRV_ResourceServers* servers);
    virtual ~CRV_GameObjectServer();
    CRV_GameObjectServer(const CRV_GameObjectServer&) = delete;
    CRV_GameObjectServer& operator=(const CRV_GameObjectServer&) = delete;

    // The cached description, loaded on first use; null (logged) for an ID that is not a
    // description of the table.
    CRV_GameObjectDesc* GetDesc(ResourceID id, bool resolveTextures);
    // A recycled or new object, or null: for none, an unknown description, a full list or a child
    // that cannot be made. Objects whose description has no nation are kept by the server until
    // ClearCache, unless the caller takes one with TakeObject.
    CRV_GameObject* CreateObject(ResourceID id, CRV_ObjectGrid* grid, CRV_GameObject* parent);
    // Hands an object without a nation over to the caller (the cursor); null when the server
    // does not hold it.
    std::unique_ptr<CRV_GameObject> TakeObject(CRV_GameObject* object);
    // The automat table's entry of an automat ID; null (logged) for another type or past the
    // table.
    CRV_Automat* GetAutomat(ResourceID automatID);
    // The nation's object list; null (logged) for another type or past the lists.
    CRV_ObjectList* GetObjectList(ResourceID nationID);
    // Detaches and frees the objects without a nation, then forgets every description.
    void ClearCache();

    int32_t GetCount() const { return m_nCount; }
    size_t GetUnlistedCount() const { return m_Unlisted.size(); }

private:
    bool IsOfType(ResourceID id, int32_t type) const;
    void Prepare(CRV_GameObject* o, CRV_GameObjectDesc* desc, ResourceID id);

    CRV_SceneHost* m_pMainFrame;
    CRV_NameServer* m_pNameServer;
    CRV_ResourceServers* m_pServers;
    int32_t m_nCount;
    std::vector<std::unique_ptr<CRV_GameObjectDesc>> m_pCache;
    std::vector<std::unique_ptr<CRV_GameObject>> m_Unlisted;
};
