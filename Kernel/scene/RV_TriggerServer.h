#pragma once
// The trigger server: loads a level's triggers with their lists, binds the lists to the handlers
// registered for their kinds and the parameters to level objects, forms and named variables, runs
// the loaded triggers every frame and lets them all go at a level switch. It registers two kinds
// itself: a comparison and a one-time reload of the level "Tmp.lvl".
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_Trigger.h"
#include "Kernel/scene/RV_VariableTable.h"

class CRV_FrameHost;

// The kinds the server handles itself.
constexpr ResourceID RV_TRIGGER_KIND_COMPARE = 0x1E0000;
constexpr ResourceID RV_TRIGGER_KIND_RELOAD = 0x1E0001;

// Comparison operators (the key of a comparison's second parameter).
enum RV_CompareOp : int32_t {
    CMP_EQUAL = 1,
    CMP_LESS_EQUAL = 2,
    CMP_GREATER_EQUAL = 4,
    CMP_EQUAL_TOO = 8,
    CMP_GREATER = 16,
    CMP_LESS = 32,
};

// Assignment operations of AssignValue.
enum RV_AssignOp : int32_t {
    ASSIGN_ONE = 64,
    ASSIGN_ZERO = 128,
    ASSIGN_VALUE = 256,
    ASSIGN_SUBTRACT = 512,
    ASSIGN_ADD = 1024,
};

// The reload action acts once per program run; 1 at start.
extern uint8_t g_bReloadAllowed;

class CRV_TriggerServer {
public:
    // The frame gives the name table, the IO manager, the variable table, the form manager and
    // the objects; tables are sized by the name counts of their kinds.
    explicit CRV_TriggerServer(CRV_FrameHost* mainFrame);
    virtual ~CRV_TriggerServer();
    CRV_TriggerServer(const CRV_TriggerServer&) = delete;
    CRV_TriggerServer& operator=(const CRV_TriggerServer&) = delete;

    virtual void RegisterBuiltins();
    // The handler of a kind ID of the trigger-kind group; null for other IDs, past the table, or
    // a kind without one.
    virtual const RV_TriggerHandler* GetHandler(ResourceID kind) const;
    // False for an ID that is not a trigger kind of the table; else stores it (replacing).
    virtual bool SetHandler(ResourceID kind, RV_TriggerHandler handler);

    // Loads the trigger (its lists read again for it), binds it and activates it; it replaces one
    // loaded before under the same ID. Null for none and an ID that is not a trigger's (logged).
    // A resource that cannot be opened, is empty or is damaged is fatal.
    CRV_Trigger* GetTrigger(ResourceID id);
    // Deletes every loaded trigger; the variables they published get their bindings back.
    void UnloadAll();
    // Updates every loaded trigger in table order.
    void Update(float dt);
    // The loaded trigger in a slot of the table (null when empty).
    size_t GetSlotCount() const { return m_ppTriggers.size(); }
    CRV_Trigger* GetSlot(size_t i) const { return m_ppTriggers[i].get(); }
    // True while a loaded trigger waits on `object`: one of its unsatisfied conditions compares
    // it, and one of its actions can still act (a reload that this run has not used yet). The
    // game keeps such an object in play, so that what the trigger waits for stays possible.
    bool IsAwaiting(const CRV_DataObject* object) const;

    // The built-in handlers.
    void CompareHandler(float dt, CRV_Trigger& trigger, CRV_EventActionList& list,
                        std::span<TriggerParam> params);
    void ReloadHandler(float dt, CRV_Trigger& trigger, CRV_EventActionList& list,
                       std::span<TriggerParam> params);
    // a op b by RV_CompareOp; unknown codes and NaN are false.
    static bool CompareValues(float a, int32_t op, float b);
    // Changes `target` by RV_AssignOp; other codes change nothing.
    static void AssignValue(float& target, int32_t op, float value);

    // Points the named variable at the server's cell for it, holding `value`; the cell lives as
    // long as the server, so controls that bound it never see freed storage. Only a variable with
    // no value or a 32-bit integer takes it; null (with a WARNING) otherwise.
    int32_t* Publish(ResourceID variable, int32_t value);
    // One publisher of the variable fewer; after the last, the variable gets its earlier binding
    // back (unless something rebound it meanwhile).
    void Unpublish(ResourceID variable);

private:
    std::unique_ptr<CRV_EventActionList> LoadList(ResourceID id, bool condition);
    void BindParams(ResourceID triggerID, CRV_Trigger& trigger, TriggerEntry& entry);
    [[noreturn]] void ThrowDamaged(ResourceID id) const;

    struct Publication {
        std::unique_ptr<int32_t> pCell;
        RV_Variable previous;
        int32_t nUsers = 0;
    };

    CRV_FrameHost* m_pMainFrame; // not owned
    CRV_NameServer* m_pNameServer;
    std::vector<RV_TriggerHandler> m_Handlers;               // by trigger-kind flat index
    std::vector<std::unique_ptr<CRV_Trigger>> m_ppTriggers; // by trigger flat index
    std::vector<Publication> m_Publications;                 // by variable flat index
};
