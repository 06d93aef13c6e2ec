#pragma once
// Triggers: small rules a level carries. A trigger resource names condition lists and action
// lists and gives each list's parameters; a list resource names the kind of its handler and says
// how each parameter is bound (a plain value, a level object by tag, a form, a published named
// variable). Once every condition list of a trigger is satisfied, its action lists run on every
// update for as long as the trigger lives.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"

class CRV_DataObject;
class CRV_EventActionList;
class CRV_IDNameServer;
class CRV_Trigger;
class CRV_TriggerServer;

// Record types of the trigger data blocks.
enum RV_TriggerRecordType : int32_t {
    RT_TRIGGER = 90,
    RT_TRIGGER_LIST = 91,
    RT_TRIGGER_ITEM = 93,
};

// Item kinds the binding and the side files know; other kinds are plain values.
enum RV_TriggerItemKind : int32_t {
    TIK_RESOURCE_4 = 4, // a resource ID; publishes nothing
    TIK_RESOURCE_5 = 5, // a resource ID; publishes nothing
    TIK_RESOURCE_6 = 6, // a resource ID
    TIK_OBJECT = 7,     // a level object's tag
    TIK_FORM = 8,       // a form ID
};

// True for the kinds whose values are resource IDs (named in the side files).
constexpr bool IsTriggerIDKind(int32_t kind) {
    return kind == TIK_RESOURCE_4 || kind == TIK_RESOURCE_5 || kind == TIK_RESOURCE_6 ||
           kind == TIK_FORM;
}

struct TriggerHeader {
    int32_t nSize = 16;
    int32_t nType = RT_TRIGGER;
    uint32_t nConditionCount = 0;
    uint32_t nActionCount = 0;
};
static_assert(sizeof(TriggerHeader) == 16);

struct TriggerListHeader {
    int32_t nSize = 16;
    int32_t nType = RT_TRIGGER_LIST;
    uint32_t nItemCount = 0;
    ResourceID nKindID = RV_NONE_ID; // of the trigger-kind group; none = no handler
};
static_assert(sizeof(TriggerListHeader) == 16);

struct TriggerListItem {
    int32_t nSize = 20;
    int32_t nType = RT_TRIGGER_ITEM;
    int32_t nKind = 0;
    int32_t nFlag = 0;               // set: publish the value as the named variable nID
    ResourceID nID = RV_NONE_ID;     // none: the parameter stays a plain value
};
static_assert(sizeof(TriggerListItem) == 20);

// What a parameter's value is after binding, which also says who owns it.
enum class RV_ParamBinding : uint8_t {
    Cell,      // the parameter's own value
    Object,    // a level object found by tag (the object list owns it; null when none was found)
    Form,      // a form shown for the trigger (the form manager owns it; null without one)
    Published, // a cell of the trigger server that a named variable points at
};

struct TriggerParam {
    int32_t nKey = 0;
    int32_t nValue = 0; // as stored (a float is kept as its bits)
    int32_t nKind = 0;
    RV_ParamBinding nBinding = RV_ParamBinding::Cell;
    int32_t* pPublished = nullptr;     // server-owned, when Published
    CRV_DataObject* pTarget = nullptr; // not owned, when Object or Form

    // The value cell, or null when the parameter is bound to an object or a form.
    int32_t* Value();
};

// Called with (elapsed ms, the trigger, the list, the list's parameters). A condition handler
// reports success by setting the list's m_bSatisfied.
using RV_TriggerHandler =
    std::function<void(float, CRV_Trigger&, CRV_EventActionList&, std::span<TriggerParam>)>;

class CRV_EventActionList {
public:
    CRV_EventActionList() = default;
    virtual ~CRV_EventActionList() = default;
    CRV_EventActionList(const CRV_EventActionList&) = delete;
    CRV_EventActionList& operator=(const CRV_EventActionList&) = delete;

    // Editor side: the stored form, and the IDs its side file names, in order (the kind, then
    // every item's ID).
    std::string Write() const;
    std::vector<ResourceID> SideIDs() const;
    void WriteSideFile(CRV_IDNameServer& side) const;
    // The stored form; `side` (loose mode, open) renames the kind and item IDs. False for a
    // damaged list: a header or item block of another size or type, or fewer bytes than the item
    // count needs. Nothing is kept then.
    bool Read(std::span<const uint8_t> bytes, CRV_IDNameServer* side);

    TriggerListHeader m_Header;
    std::vector<TriggerListItem> m_Items;
    uint8_t m_bSatisfied = 0;
    RV_TriggerHandler m_pfnHandler; // empty until bound: never satisfied, does nothing
    bool m_bWarned = false;         // a handler's complaint about this list is logged once
};

// One list of a trigger with the trigger's parameters for it (one per item of the list).
struct TriggerEntry {
    ResourceID nListID = RV_NONE_ID;
    std::vector<TriggerParam> params;
    // The trigger's own instance of the list, so each trigger has its own satisfied flag; null
    // when the ID names no list.
    std::unique_ptr<CRV_EventActionList> pList;
};

class CRV_Trigger {
public:
    explicit CRV_Trigger(CRV_TriggerServer* server);
    // Gives back the named variables the trigger published.
    virtual ~CRV_Trigger();
    CRV_Trigger(const CRV_Trigger&) = delete;
    CRV_Trigger& operator=(const CRV_Trigger&) = delete;

    // Each list with a kind gets the server's handler for it (none when the kind has none).
    virtual void BindHandlers();
    // Inactive: nothing. While some condition list is unsatisfied: every condition handler;
    // otherwise every action handler. Satisfied flags are never cleared.
    virtual bool Update(float dt);

    // Editor side: the stored form, and the IDs its side file names, in order (each list ID,
    // then the values of kinds 4, 5, 6 and 8 of its parameters).
    std::string Write() const;
    std::vector<ResourceID> SideIDs() const;
    void WriteSideFile(CRV_IDNameServer& side) const;
    // The stored form; `side` (loose mode, open) renames list IDs and ID values. False for a
    // damaged trigger: a header of another size or type, or counts the bytes cannot hold.
    bool Read(std::span<const uint8_t> bytes, CRV_IDNameServer* side);

    TriggerHeader m_Header;
    std::vector<TriggerEntry> m_Conditions;
    std::vector<TriggerEntry> m_Actions;
    uint8_t m_bActive = 0;
    // Named variables this trigger published, to give back when it goes.
    std::vector<ResourceID> m_Published;

private:
    CRV_TriggerServer* m_pServer; // not owned
};
