/*
 * Turns stored game-object descriptions into live objects. A description is read in one fixed
 * order, optionally patched with IDs from a side file, then linked to the mesh, material and
 * textures those IDs select; writing uses the same order. The server caches loaded descriptions,
 * one slot per object ID of the name table, and CreateObject works from the cached entry: it
 * reuses an idle object from the nation's list or builds a new one, owned afterwards by that list
 * or by m_Unlisted. Objects keep raw pointers to their descriptions, so objects must be freed
 * before the cache is emptied.
 */
#include "Kernel/scene/RV_GameObjectServer.h"

#include <algorithm>
#include <cstring>

#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/resource/RV_MemoryWriter.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_Automat.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_SceneHost.h"

namespace {

// The memset covers the whole record, including any defaults its constructor set, so a field that
// a following read leaves unfilled is zero.
template <typename T> T ZeroedRecord() {
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    return record;
}

// Replaces the list with count records taken from the current stream position; a count of 0 just
// empties it.
template <typename T> void ReadRecords(CRV_BinaryServer* bin, std::vector<T>& out, uint16_t count) {
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        T record = ZeroedRecord<T>();
        bin->ReadBlock(record);
        out.push_back(record);
    }
}

// Stored counts are 16 bits wide: 65535 passes, but 65536 would be cut to 0 and no longer match
// the records that follow, so it is fatal instead.
uint16_t CountOf(size_t n) {
    if (n > 0xFFFF)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], "object description"), nullptr, true,
                       false);
    return static_cast<uint16_t>(n);
}

} // namespace

// The header comes first because its counts say how much of each later section to read. The
// section order must match WriteTo, since nothing in the stream marks where one list ends and the
// next begins.
void CRV_GameObjectDesc::Load(CRV_ResourceServers* servers, CRV_SceneGraphics* graphics,
                              bool resolveTextures, ResourceID id) {
    CRV_BinaryServer* bin = servers->GetBinaryServer();
    bin->ReadBlock(m_Header);
    // Slots are stored sparsely, each record preceded by its index: a count of 2 with indexes 0
    // and 5 fills those two and leaves the others null.
    for (uint32_t i = 0; i < m_Header.nSlotCount; ++i) {
        uint16_t slot = 0;
        bin->Read16(slot);
        TextureSlotRecord record = ZeroedRecord<TextureSlotRecord>();
        bin->ReadBlock(record);
        if (slot >= RV_TEXTURE_SLOTS) {
            // Read on, so the records after it stay in step.
            RV_GetLog()
                .Write("WARNING: texture slot ")
                .WriteInt(slot)
                .Write(" of object description ")
                .WriteHex(static_cast<int32_t>(id))
                .Write(" ignored\n");
            continue;
        }
        // A repeated index replaces the record read before it.
        m_pSlots[slot] = std::make_unique<TextureSlotRecord>(record);
    }
    ReadRecords(bin, m_SpawnList1, m_Header.nSpawnCount1);
    ReadRecords(bin, m_Mounts, m_Header.nMountCount);
    ReadRecords(bin, m_Children, m_Header.nChildCount);
    ReadRecords(bin, m_SpawnList2, m_Header.nSpawnCount2);

    // Has to run after the lists are read, because it patches their entries in place, and before
    // the lookups below, because it may change the mesh and material IDs they use.
    if (!servers->GetIOManager()->IsPackMode())
        ReadSideFile(servers, id);

    if (graphics) {
        // Draw modes 1 and 3 take the shared quad even when the header names a mesh.
        if (m_Header.nDrawMode == 1 || m_Header.nDrawMode == 3)
            m_pMeshRecord = graphics->GetQuad();
        else if (m_Header.nMeshID != RV_NONE_ID)
            m_pMeshRecord = graphics->GetMesh(m_Header.nMeshID);
        if (m_Header.nMaterialID != RV_NONE_ID)
            m_pMaterial = graphics->GetMaterial(m_Header.nMaterialID);
        if (resolveTextures)
            ResolveTextures(graphics);
    }
}

// Names are matched to IDs by position alone, so this sequence must stay the same as in
// SideFileIDs. It differs from the binary stream, where spawn list 1 and the mounts come before
// the children.
void CRV_GameObjectDesc::ReadSideFile(CRV_ResourceServers* servers, ResourceID id) {
    CRV_IDNameServer* side = servers->GetIDNameServer();
    // A missing side file keeps the stored IDs. The side file closes with the read.
    if (!servers->GetBinaryServer()->OpenSideFile(
            side, id, CRV_BinaryServer::SideFileName::ReplacingExtension))
        return;
    side->ReadIDName(m_Header.nMaterialID);
    side->ReadIDName(m_Header.nMeshID);
    side->ReadIDName(m_Header.nNationID);
    side->ReadIDName(m_Header.nAutomatID);
    // An empty slot has a name entry too. It is read and dropped; skipping it would shift each
    // later name onto the wrong record.
    for (auto& slot : m_pSlots) {
        ResourceID texture = RV_NONE_ID;
        side->ReadIDName(texture);
        if (slot)
            slot->nTextureID = texture;
    }
    for (auto& r : m_Children)
        side->ReadIDName(r.nID);
    for (auto& r : m_Mounts)
        side->ReadIDName(r.nID);
    for (auto& r : m_SpawnList1)
        side->ReadIDName(r.nObjectID);
    for (auto& r : m_SpawnList2)
        side->ReadIDName(r.nObjectID);
}

// Writes each texture pointer anew, with null for a slot that has no record or no texture ID.
// Calling it with null graphics therefore clears them all.
void CRV_GameObjectDesc::ResolveTextures(CRV_SceneGraphics* graphics) {
    for (size_t i = 0; i < m_pSlots.size(); ++i) {
        const TextureSlotRecord* slot = m_pSlots[i].get();
        m_pTextures[i] = slot && slot->nTextureID != RV_NONE_ID && graphics
                             ? graphics->GetTexture(slot->nTextureID)
                             : nullptr;
    }
}

std::vector<ResourceID> CRV_GameObjectDesc::SideFileIDs() const {
    std::vector<ResourceID> ids{m_Header.nMaterialID, m_Header.nMeshID, m_Header.nNationID,
                                m_Header.nAutomatID};
    // Empty slots contribute RV_NONE_ID, so the texture part has a fixed length and the children
    // start at the same position in each description.
    for (const auto& slot : m_pSlots)
        ids.push_back(slot ? slot->nTextureID : RV_NONE_ID);
    for (const auto& r : m_Children)
        ids.push_back(r.nID);
    for (const auto& r : m_Mounts)
        ids.push_back(r.nID);
    for (const auto& r : m_SpawnList1)
        ids.push_back(r.nObjectID);
    for (const auto& r : m_SpawnList2)
        ids.push_back(r.nObjectID);
    return ids;
}

// Brings the header's size and counts up to date before writing it, which is why neither this nor
// its two callers can be const. An oversized list throws in CountOf before a single byte has
// reached the sink.
template <typename Sink> void CRV_GameObjectDesc::WriteTo(Sink& sink) {
    m_Header.nSize = sizeof(GameObjectDescHeader);
    m_Header.nSlotCount = static_cast<uint16_t>(
        std::count_if(m_pSlots.begin(), m_pSlots.end(), [](const auto& s) { return bool(s); }));
    m_Header.nSpawnCount1 = CountOf(m_SpawnList1.size());
    m_Header.nMountCount = CountOf(m_Mounts.size());
    m_Header.nChildCount = CountOf(m_Children.size());
    m_Header.nSpawnCount2 = CountOf(m_SpawnList2.size());
    sink.WriteBlock(m_Header);
    for (size_t i = 0; i < m_pSlots.size(); ++i) {
        if (!m_pSlots[i])
            continue;
        const uint16_t index = static_cast<uint16_t>(i);
        sink.Write16(index);
        // The size and frame count are set on a copy, so the record held in memory keeps its own
        // values.
        TextureSlotRecord record = *m_pSlots[i];
        record.nSize = sizeof(TextureSlotRecord);
        record.nFrameCount = 0;
        sink.WriteBlock(record);
    }
    auto records = [&sink](const auto& list) {
        // Taken by value for the same reason: stamping nSize must not alter the lists.
        for (auto record : list) {
            record.nSize = sizeof(record);
            sink.WriteBlock(record);
        }
    };
    records(m_SpawnList1);
    records(m_Mounts);
    records(m_Children);
    records(m_SpawnList2);
}

void CRV_GameObjectDesc::Write(CRV_ResourceServers* servers) {
    WriteTo(*servers->GetBinaryServer());
}

// Produces the same bytes as Write but in memory, leaving the binary server alone.
std::string CRV_GameObjectDesc::Serialize() {
    CRV_MemoryWriter sink;
    WriteTo(sink);
    return sink.Take();
}

// Without a name table the count is 0 and the cache is empty, which makes CreateObject return null
// at once.
CRV_GameObjectServer::CRV_GameObjectServer(CRV_SceneHost* mainFrame, CRV_NameServer* names,
                                           CRV_ResourceServers* servers)
    : m_pMainFrame(mainFrame), m_pNameServer(names), m_pServers(servers),
      m_nCount(names ? names->CountByType(NT_OBJECT) : 0) {
    m_pCache.resize(size_t(std::max(m_nCount, 0)));
}

CRV_GameObjectServer::~CRV_GameObjectServer() {
    // At shutdown the automats may be gone: no Detach here.
    m_Unlisted.clear();
    // Descriptions go after the unlisted objects, whose m_pDesc points at them.
    m_pCache.clear();
}

// Splits the ID into group and entry, then requires the group to exist, to have the wanted type
// and to contain that entry. RV_NONE_ID and a missing name table give false.
bool CRV_GameObjectServer::IsOfType(ResourceID id, int32_t type) const {
    if (id == RV_NONE_ID || !m_pNameServer)
        return false;
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(id));
    return group && group->m_nType == type && EntryOfID(id) < group->GetEntryCount();
}

// The resolveTextures argument counts on the call that loads the description; a cached one is
// returned as it stands.
CRV_GameObjectDesc* CRV_GameObjectServer::GetDesc(ResourceID id, bool resolveTextures) {
    static const RV_ResourceKind kObjectKind{
        .nType = NT_OBJECT,
        .szWrongID = "ERROR: not an object description ID ",
        .bLogID = true,
        .szOpenError = "ERROR: Unable to open file [%s]",
        .szNoName = "",
        .szEmptyID = "ID_Object",
    };
    if (id == RV_NONE_ID)
        return nullptr;
    // Tested here because the slot lookup below dereferences the table.
    if (!m_pNameServer) {
        RV_GetLog().Write(kObjectKind.szWrongID).WriteHex(int32_t(id)).Write("\n");
        return nullptr;
    }
    // The cache holds one slot for every object description of the table.
    const int32_t index = RV_ResourceSlot(*m_pNameServer, id, kObjectKind, m_pCache.size());
    if (index < 0)
        return nullptr;
    auto& slot = m_pCache[size_t(index)];
    if (slot)
        return slot.get();

    // The reader is held until the function returns, so it spans the whole of Load, which reads
    // from the resource opened here.
    const CRV_BinaryServer::Reader read = RV_BeginResourceRead(
        *m_pServers->GetBinaryServer(), *m_pServers->GetIOManager(), id, kObjectKind);
    auto desc = std::make_unique<CRV_GameObjectDesc>();
    // A half-read description is not kept: a throw leaves the slot empty.
    desc->Load(m_pServers, m_pMainFrame ? m_pMainFrame->GetSceneGraphics() : nullptr,
               resolveTextures, id);
    slot = std::move(desc);
    return slot.get();
}

// Two checks are needed: the name table confirms that the ID is an automat, and the host's own
// table must also reach that flat index, as the two are sized separately.
CRV_Automat* CRV_GameObjectServer::GetAutomat(ResourceID automatID) {
    if (!IsOfType(automatID, NT_AUTOMAT)) {
        RV_GetLog().Write("ERROR: not an automat ID ").WriteHex(int32_t(automatID)).Write("\n");
        return nullptr;
    }
    const int32_t index = m_pNameServer->GetFlatIndex(automatID);
    if (!m_pMainFrame || index < 0 || index >= m_pMainFrame->GetAutomatCount()) {
        RV_GetLog()
            .Write("ERROR: no automat table entry for ")
            .WriteHex(int32_t(automatID))
            .Write("\n");
        return nullptr;
    }
    return m_pMainFrame->GetAutomat(index);
}

// Works like GetAutomat, with the flat index of the nation choosing the list.
CRV_ObjectList* CRV_GameObjectServer::GetObjectList(ResourceID nationID) {
    if (!IsOfType(nationID, NT_NATION)) {
        RV_GetLog().Write("ERROR: not a nation ID ").WriteHex(int32_t(nationID)).Write("\n");
        return nullptr;
    }
    const int32_t index = m_pNameServer->GetFlatIndex(nationID);
    if (!m_pMainFrame || index < 0 || index >= m_pMainFrame->GetObjectListCount()) {
        RV_GetLog()
            .Write("ERROR: no object list for nation ")
            .WriteHex(int32_t(nationID))
            .Write("\n");
        return nullptr;
    }
    return m_pMainFrame->GetObjectList(index);
}

// Gives the object its own copies of the mesh and material, so changes to them do not reach the
// shared originals. Copies already allocated are overwritten, which lets a recycled object start
// again from the description's values.
void CRV_GameObjectServer::Prepare(CRV_GameObject* o, CRV_GameObjectDesc* desc, ResourceID id) {
    o->m_pDesc = desc;
    if (desc->m_pMeshRecord) {
        if (!o->m_pMesh)
            o->m_pMesh = std::make_unique<MeshRecord>();
        *o->m_pMesh = *desc->m_pMeshRecord;
    }
    if (desc->m_pMaterial) {
        // A fresh copy: the description's alpha comes back after a fade.
        if (!o->m_pMaterial)
            o->m_pMaterial = std::make_unique<MaterialEntry>();
        *o->m_pMaterial = *desc->m_pMaterial;
    }
    const GameObjectDescHeader& h = desc->m_Header;
    o->m_vScale = {h.vSize[0], h.vSize[1], h.vSize[2]};
    o->m_vPivot = {h.vPivot[0], h.vPivot[1], h.vPivot[2]};
    o->SetBlockInt(CRV_GameObject::W_DRAW_MODE, h.nDrawMode);
}

CRV_GameObject* CRV_GameObjectServer::CreateObject(ResourceID id, CRV_ObjectGrid* grid,
                                                   CRV_GameObject* parent) {
    if (m_nCount == 0 || id == RV_NONE_ID)
        return nullptr;
    CRV_GameObjectDesc* desc = GetDesc(id, true);
    if (!desc)
        return nullptr;
    // This refers into the description's own allocation, so other cache slots being filled
    // meanwhile do not move it.
    const GameObjectDescHeader& h = desc->m_Header;
    // The list is also null when GetObjectList rejects the nation ID; such an object is then kept
    // in m_Unlisted like one without a nation.
    CRV_ObjectList* list = h.nNationID != RV_NONE_ID ? GetObjectList(h.nNationID) : nullptr;

    if (list) {
        // A match has the same description ID, so its W_DESC_ID and update function already fit
        // and are not set again.
        if (CRV_GameObject* o = list->FindFree(id)) {
            o->SetPosition({});
            o->m_pParent = parent;
            o->m_nAnimFrame = 0;
            o->SetLiveFlags(true, true, true);
            o->SetAngles({});
            // The object may have been idle across a ClearCache, so its old pointer cannot be
            // reused. It is renewed ahead of Attach, before Prepare sets it again.
            o->m_pDesc = desc;
            if (h.nAutomatID != RV_NONE_ID) {
                if (CRV_Automat* automat = GetAutomat(h.nAutomatID))
                    automat->Attach(o);
            }
            Prepare(o, desc, id);
            o->BindWeapons();
            o->InitSpawnLists();
            o->CreateChildren();
            return o;
        }
    }

    auto o = std::make_unique<CRV_GameObject>(nullptr, grid, m_pMainFrame);
    // FindFree compares this word, so without it the object could not be found for recycling.
    o->SetBlockWord(CRV_GameObject::W_DESC_ID, id);
    o->m_pParent = parent;
    o->SetLiveFlags(true, true, true);
    Prepare(o.get(), desc, id);
    if (h.nAutomatID != RV_NONE_ID) {
        if (CRV_Automat* automat = GetAutomat(h.nAutomatID))
            automat->Attach(o.get());
    }
    // Bit 0 selects the grid variant: flags 0x05 give UpdateInGrid, 0x04 plain Update.
    // CRV_ObjectList::UpdateAll calls through this pointer.
    o->m_pfnUpdate = (h.nFlags & 0x01) ? &CRV_GameObject::UpdateInGrid : &CRV_GameObject::Update;
    o->BindWeapons();
    o->InitSpawnLists();

    // Undoes a partly built object. Children and automat are dealt with while it still exists, and
    // the reset comes last.
    auto abandon = [&o]() {
        // The children made so far must not keep a pointer to the parent about to go.
        for (const auto& child : o->GetChildren())
            if (child.pObject)
                child.pObject->Retire();
        if (o->m_pAutomat)
            o->m_pAutomat->Detach(o.get());
        o.reset();
    };
    if (!o->CreateChildren()) {
        RV_GetLog()
            .Write("ERROR: a child of object description cannot be made: ")
            .WriteHex(int32_t(id))
            .Write("\n");
        abandon();
        return nullptr;
    }
    // Kept as a raw pointer because o gives up ownership in either branch below.
    CRV_GameObject* result = o.get();
    if (list) {
        // Push takes ownership only when it returns true; after a refusal o still owns the object
        // and abandon can free it.
        if (!list->Push(result)) {
            RV_GetLog()
                .Write("WARNING: object list full, object not made: ")
                .WriteHex(int32_t(id))
                .Write("\n");
            abandon();
            return nullptr;
        }
        o.release(); // the list owns it now
        result->m_pList = list;
        // Push appends, so the new object is the last one: with three objects in the list its
        // index is 2.
        result->m_nListIndex = static_cast<int32_t>(list->GetCount() - 1);
    } else {
        m_Unlisted.push_back(std::move(o));
    }
    return result;
}

// Searches m_Unlisted by address, so an object owned by a nation's list gives null. The object is
// not detached from its automat; that passes to the caller along with ownership.
std::unique_ptr<CRV_GameObject> CRV_GameObjectServer::TakeObject(CRV_GameObject* object) {
    const auto it = std::find_if(m_Unlisted.begin(), m_Unlisted.end(),
                                 [object](const auto& p) { return p.get() == object; });
    if (it == m_Unlisted.end())
        return nullptr;
    std::unique_ptr<CRV_GameObject> taken = std::move(*it);
    m_Unlisted.erase(it);
    return taken;
}

// Touches only the objects held in m_Unlisted. Those in nation lists keep their m_pDesc, which is
// dangling after this call until CreateObject recycles them.
void CRV_GameObjectServer::ClearCache() {
    for (auto& o : m_Unlisted) {
        // Detach receives the object's pointer, so it has to run before the reset.
        if (o->m_pAutomat)
            o->m_pAutomat->Detach(o.get());
        o.reset();
    }
    m_Unlisted.clear();
    for (auto& d : m_pCache)
        d.reset();
}
