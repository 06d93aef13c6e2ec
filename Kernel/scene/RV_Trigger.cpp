/*
 * Reads, writes and runs rules made of condition lists and action lists. A trigger's entries hold
 * list IDs and parameters; after reading they have no list instance, and an entry without one can
 * neither be satisfied nor run. Once the instances are in place, BindHandlers gives each a handler
 * by its kind, and Update then polls the satisfied flags to choose which group to run. Side files
 * are plain sequences of names, so reading and writing must visit the IDs in the same order.
 */
#include "Kernel/scene/RV_Trigger.h"

#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "platform/base/ByteReader.h"

namespace {

constexpr size_t kEntryMinBytes = 8; // list ID and parameter count
constexpr size_t kParamBytes = 12;   // key, value, kind

// Renames `id` from the next side-file name in loose mode (a side file is given).
void Rename(CRV_IDNameServer* side, ResourceID& id) {
    if (side)
        side->ReadIDName(id);
}

// Renames the list ID first and then the ID-valued parameters, the order in which EntrySideIDs
// lists them; a different order would give IDs the wrong names. The parameter count is checked
// against the bytes left before the resize, so a damaged count cannot cause a huge allocation.
bool ReadEntries(plat::ByteReader& in, uint32_t count, CRV_IDNameServer* side,
                 std::vector<TriggerEntry>& out) {
    out.clear();
    for (uint32_t e = 0; e < count; ++e) {
        TriggerEntry entry;
        entry.nListID = in.U32();
        const uint32_t n = in.U32();
        if (!in || n > in.Remaining() / kParamBytes)
            return false;
        Rename(side, entry.nListID);
        entry.params.resize(n);
        for (TriggerParam& p : entry.params) {
            p.nKey = in.I32();
            p.nValue = in.I32();
            p.nKind = in.I32();
            if (IsTriggerIDKind(p.nKind)) {
                ResourceID id = ResourceID(p.nValue);
                Rename(side, id);
                p.nValue = int32_t(id);
            }
        }
        if (!in)
            return false;
        out.push_back(std::move(entry));
    }
    return true;
}

void WriteEntries(plat::ByteWriter& w, const std::vector<TriggerEntry>& entries) {
    for (const TriggerEntry& e : entries) {
        w.U32(e.nListID).U32(uint32_t(e.params.size()));
        for (const TriggerParam& p : e.params)
            w.I32(p.nKey).I32(p.nValue).I32(p.nKind);
    }
}

void EntrySideIDs(const std::vector<TriggerEntry>& entries, std::vector<ResourceID>& out) {
    for (const TriggerEntry& e : entries) {
        out.push_back(e.nListID);
        for (const TriggerParam& p : e.params)
            if (IsTriggerIDKind(p.nKind))
                out.push_back(ResourceID(p.nValue));
    }
}

} // namespace

// Handlers must allow for null: object and form parameters have no value cell.
int32_t* TriggerParam::Value() {
    switch (nBinding) {
    case RV_ParamBinding::Cell:
        return &nValue;
    case RV_ParamBinding::Published:
        return pPublished;
    default:
        return nullptr;
    }
}

// ---- lists ----

std::string CRV_EventActionList::Write() const {
    plat::ByteWriter w;
    // Sizes, types and the count come from the constants and m_Items, not from m_Header, so edited
    // items need no header update. Two items take 16 + 2 * 20 = 56 bytes.
    w.I32(int32_t(sizeof(TriggerListHeader))).I32(RT_TRIGGER_LIST);
    w.U32(uint32_t(m_Items.size())).U32(m_Header.nKindID);
    for (const TriggerListItem& item : m_Items)
        w.I32(int32_t(sizeof(TriggerListItem)))
            .I32(RT_TRIGGER_ITEM)
            .I32(item.nKind)
            .I32(item.nFlag)
            .U32(item.nID);
    return w.Take();
}

// IDs equal to RV_NONE_ID are listed too, because Read takes one name for each item whatever its
// ID.
std::vector<ResourceID> CRV_EventActionList::SideIDs() const {
    std::vector<ResourceID> ids{m_Header.nKindID};
    for (const TriggerListItem& item : m_Items)
        ids.push_back(item.nID);
    return ids;
}

void CRV_EventActionList::WriteSideFile(CRV_IDNameServer& side) const {
    for (ResourceID id : SideIDs())
        side.WriteIDName(id);
}

bool CRV_EventActionList::Read(std::span<const uint8_t> bytes, CRV_IDNameServer* side) {
    plat::ByteReader in(bytes);
    TriggerListHeader header;
    header.nSize = in.I32();
    header.nType = in.I32();
    header.nItemCount = in.U32();
    header.nKindID = in.U32();
    // Dividing the bytes left, instead of multiplying the count, cannot overflow: with 50 bytes
    // left, at most 2 items of 20 are accepted.
    if (!in || header.nSize != int32_t(sizeof(TriggerListHeader)) ||
        header.nType != RT_TRIGGER_LIST ||
        header.nItemCount > in.Remaining() / sizeof(TriggerListItem))
        return false;
    std::vector<TriggerListItem> items(header.nItemCount);
    for (TriggerListItem& item : items) {
        item.nSize = in.I32();
        item.nType = in.I32();
        item.nKind = in.I32();
        item.nFlag = in.I32();
        item.nID = in.U32();
        if (item.nSize != int32_t(sizeof(TriggerListItem)) || item.nType != RT_TRIGGER_ITEM)
            return false;
    }
    if (!in)
        return false;
    // The side file is read only for a list whose structure is sound.
    Rename(side, header.nKindID);
    for (TriggerListItem& item : items)
        Rename(side, item.nID);
    m_Header = header;
    m_Items = std::move(items);
    return true;
}

// ---- triggers ----

CRV_Trigger::CRV_Trigger(CRV_TriggerServer* server) : m_pServer(server) {}

CRV_Trigger::~CRV_Trigger() {
    m_bActive = 0;
    // The server must outlive its triggers, as it is called here for each published variable.
    if (m_pServer)
        for (ResourceID id : m_Published)
            m_pServer->Unpublish(id);
}

void CRV_Trigger::BindHandlers() {
    for (auto* entries : {&m_Conditions, &m_Actions})
        for (TriggerEntry& e : *entries) {
            if (!e.pList || e.pList->m_Header.nKindID == RV_NONE_ID || !m_pServer)
                continue;
            const RV_TriggerHandler* h = m_pServer->GetHandler(e.pList->m_Header.nKindID);
            // The handler is copied into the list. A kind the server does not know gets an empty
            // one, which Update skips.
            e.pList->m_pfnHandler = h ? *h : RV_TriggerHandler();
        }
}

bool CRV_Trigger::Update(float dt) {
    if (!m_bActive)
        return true;
    // The flags are examined before any handler runs, so a condition met during this update starts
    // the actions on the next one. Until then, handlers of conditions already satisfied are called
    // again as well. A trigger without conditions runs its actions at once, while a condition
    // without a list holds them back.
    bool allSatisfied = true;
    for (const TriggerEntry& e : m_Conditions)
        if (!e.pList || !e.pList->m_bSatisfied)
            allSatisfied = false;
    std::vector<TriggerEntry>& run = allSatisfied ? m_Actions : m_Conditions;
    // Handlers only ask for a level switch; none of them changes the lists being walked.
    for (TriggerEntry& e : run)
        if (e.pList && e.pList->m_pfnHandler)
            e.pList->m_pfnHandler(dt, *this, *e.pList, e.params);
    return true;
}

std::string CRV_Trigger::Write() const {
    plat::ByteWriter w;
    w.I32(int32_t(sizeof(TriggerHeader))).I32(RT_TRIGGER);
    // The counts come from the vectors. One condition with two parameters and one action with none
    // take 16 + (8 + 24) + 8 = 56 bytes.
    w.U32(uint32_t(m_Conditions.size())).U32(uint32_t(m_Actions.size()));
    WriteEntries(w, m_Conditions);
    WriteEntries(w, m_Actions);
    return w.Take();
}

std::vector<ResourceID> CRV_Trigger::SideIDs() const {
    std::vector<ResourceID> ids;
    EntrySideIDs(m_Conditions, ids);
    EntrySideIDs(m_Actions, ids);
    return ids;
}

void CRV_Trigger::WriteSideFile(CRV_IDNameServer& side) const {
    for (ResourceID id : SideIDs())
        side.WriteIDName(id);
}

bool CRV_Trigger::Read(std::span<const uint8_t> bytes, CRV_IDNameServer* side) {
    plat::ByteReader in(bytes);
    TriggerHeader header;
    header.nSize = in.I32();
    header.nType = in.I32();
    header.nConditionCount = in.U32();
    header.nActionCount = in.U32();
    if (!in || header.nSize != int32_t(sizeof(TriggerHeader)) || header.nType != RT_TRIGGER)
        return false;
    // Every entry takes at least its list ID and count: larger counts cannot be in the bytes.
    const uint64_t entries = uint64_t(header.nConditionCount) + header.nActionCount;
    // The sum is 64-bit because counts of 0xFFFFFFFF and 1 would wrap to 0 in 32 bits and pass
    // this test.
    if (entries > in.Remaining() / kEntryMinBytes)
        return false;
    std::vector<TriggerEntry> conditions, actions;
    if (!ReadEntries(in, header.nConditionCount, side, conditions) ||
        !ReadEntries(in, header.nActionCount, side, actions))
        return false;
    // Members are replaced only after both groups were read, so a damaged trigger leaves the
    // previous contents in place.
    m_Header = header;
    m_Conditions = std::move(conditions);
    m_Actions = std::move(actions);
    return true;
}
