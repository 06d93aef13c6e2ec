/*
 * Loads triggers from their resources and runs them. GetTrigger reads a trigger, then the
 * condition and action lists it names, binds each list's parameters, has the handlers resolved,
 * and only then marks the trigger active and stores it by flat index. A bound parameter points at
 * an object, at a form, or at a cell that Publish has put into the frame's variable table; a user
 * count per variable tells Unpublish when to undo that. The comparison handler latches its result
 * in its own list, where IsAwaiting reads it. The tables are sized once, in the constructor, so an
 * ID beyond them has no slot.
 */
#include "Kernel/scene/RV_TriggerServer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_FrameHost.h"
#include "Kernel/scene/RV_GameObject.h"

uint8_t g_bReloadAllowed = 1;

namespace {

const char* const kOpenError = "Попытка чтения из неоткрытого для чтения файла";
const char* const kReloadLevel = "Tmp.lvl";

const RV_ResourceKind kTriggerKind{
    .nType = NT_TRIGGER,
    .szWrongID = "ERROR: not a trigger ID ",
    .bLogID = true,
    .szOpenError = kOpenError,
    .szNoName = "",
    .szEmptyID = "IDTrigger",
};

RV_ResourceKind ListKind(bool condition) {
    return {
        .nType = condition ? NT_CONDITION_LIST : NT_ACTION_LIST,
        .szWrongID = condition ? "ERROR: not a condition list ID " : "ERROR: not an action list ID ",
        .bLogID = true,
        .szOpenError = kOpenError,
        .szNoName = "",
        .szEmptyID = "IDEvent_Action",
    };
}

// The slots a table of `type` needs.
size_t NameCountOf(const CRV_NameServer* names, int32_t type) {
    // A negative count becomes 0, because size_t(-1) would ask resize for an enormous table.
    const int32_t n = names ? names->CountByType(type) : 0;
    return size_t(n > 0 ? n : 0);
}

// The flat index of an ID of the group type below `count`, or -1.
int32_t IndexOf(const CRV_NameServer* names, ResourceID id, int32_t type, size_t count) {
    if (!names || id == RV_NONE_ID)
        return -1;
    // The group's type is checked before the flat index is used, so an ID of another type cannot
    // pick a slot merely because its number fits. With a count of 3, flat indices 0 to 2 pass and
    // 3 gives -1.
    const CRV_NameGroup* group = names->GetGroup(GroupOfID(id));
    if (!group || group->m_nType != type)
        return -1;
    const int32_t flat = names->GetFlatIndex(id);
    return flat >= 0 && size_t(flat) < count ? flat : -1;
}

// The resource's bytes, through the kind's open and empty-resource errors.
std::string ReadAllOf(CRV_IOManager& io, ResourceID id, const RV_ResourceKind& kind) {
    plat::ResourceReader reader = RV_OpenResource(io, id, kind);
    return reader.ReadAll();
}

// The span only views the string, so the string must outlive the read; both loaders keep it in a
// local for that.
std::span<const uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Runs `read` with the resource's side file in loose mode (null in pack mode, where the stored
// IDs stand), and closes it again. A side file that cannot be opened fails at the first name read.
template <class F> bool WithSideFile(CRV_IOManager& io, CRV_NameServer* names, ResourceID id, F read) {
    if (io.IsPackMode())
        return read(nullptr);
    CRV_IDNameServer side(&io, names);
    side.OpenRead(id);
    // The result is kept so that the side file is closed whether the read returned true or false.
    const bool ok = read(&side);
    side.Close();
    return ok;
}

} // namespace

CRV_TriggerServer::CRV_TriggerServer(CRV_FrameHost* mainFrame)
    : m_pMainFrame(mainFrame), m_pNameServer(mainFrame ? mainFrame->GetNameServer() : nullptr) {
    m_Handlers.resize(NameCountOf(m_pNameServer, NT_TRIGGER_KIND));
    m_ppTriggers.resize(NameCountOf(m_pNameServer, NT_TRIGGER));
    m_Publications.resize(NameCountOf(m_pNameServer, NT_VARIABLE));
    // Registration follows the resize because SetHandler refuses an index past the table. The call
    // is virtual, but from a constructor it reaches this class's version, not an override.
    RegisterBuiltins();
}

// The triggers must go while the publications still exist, since they give their variables back
// through Unpublish. Left to member destruction, m_Publications would die first, being declared
// after m_ppTriggers.
CRV_TriggerServer::~CRV_TriggerServer() { UnloadAll(); }

// The lambdas keep a bare `this`; that holds because the server cannot be copied and owns the
// table they sit in.
void CRV_TriggerServer::RegisterBuiltins() {
    SetHandler(RV_TRIGGER_KIND_COMPARE,
               [this](float dt, CRV_Trigger& t, CRV_EventActionList& l,
                      std::span<TriggerParam> p) { CompareHandler(dt, t, l, p); });
    SetHandler(RV_TRIGGER_KIND_RELOAD,
               [this](float dt, CRV_Trigger& t, CRV_EventActionList& l,
                      std::span<TriggerParam> p) { ReloadHandler(dt, t, l, p); });
}

const RV_TriggerHandler* CRV_TriggerServer::GetHandler(ResourceID kind) const {
    const int32_t i = IndexOf(m_pNameServer, kind, NT_TRIGGER_KIND, m_Handlers.size());
    // A slot never filled, or filled with an empty handler, counts as having none. The returned
    // pointer leads into the table, so a later SetHandler for the same kind changes what it points
    // to.
    if (i < 0 || !m_Handlers[size_t(i)])
        return nullptr;
    return &m_Handlers[size_t(i)];
}

bool CRV_TriggerServer::SetHandler(ResourceID kind, RV_TriggerHandler handler) {
    const int32_t i = IndexOf(m_pNameServer, kind, NT_TRIGGER_KIND, m_Handlers.size());
    if (i < 0)
        return false;
    m_Handlers[size_t(i)] = std::move(handler);
    return true;
}

void CRV_TriggerServer::ThrowDamaged(ResourceID id) const {
    const char* name = m_pNameServer ? m_pNameServer->GetName(id) : nullptr;
    RV_THROW_FATAL(FormatString(g_aStreamErrors[4], name ? name : ""), nullptr, true, false);
}

// Reads a fresh list on every call instead of sharing one, so the satisfied and warned marks
// belong to one entry of one trigger. The slot look-up serves only to validate the ID. A null
// result is allowed: the entry then stays without a list, and BindParams and IsAwaiting pass over
// it.
std::unique_ptr<CRV_EventActionList> CRV_TriggerServer::LoadList(ResourceID id, bool condition) {
    if (id == RV_NONE_ID)
        return nullptr;
    const RV_ResourceKind kind = ListKind(condition);
    const int32_t type = condition ? NT_CONDITION_LIST : NT_ACTION_LIST;
    if (RV_ResourceSlot(*m_pNameServer, id, kind, NameCountOf(m_pNameServer, type)) < 0)
        return nullptr;
    CRV_IOManager& io = *m_pMainFrame->GetIOManager();
    const std::string bytes = ReadAllOf(io, id, kind);
    auto list = std::make_unique<CRV_EventActionList>();
    if (!WithSideFile(io, m_pNameServer, id,
                      [&](CRV_IDNameServer* side) { return list->Read(AsBytes(bytes), side); }))
        ThrowDamaged(id);
    return list;
}

// Every call loads anew. The new trigger publishes its variables before the old one is dropped, so
// a variable used by both goes from 1 user to 2 and back to 1 and does not fall back to its
// earlier binding in between.
CRV_Trigger* CRV_TriggerServer::GetTrigger(ResourceID id) {
    // These checks also serve LoadList and BindParams, which use the name server, the frame and
    // the IO manager without testing them.
    if (id == RV_NONE_ID || !m_pNameServer || !m_pMainFrame || !m_pMainFrame->GetIOManager())
        return nullptr;
    const int32_t slot = RV_ResourceSlot(*m_pNameServer, id, kTriggerKind, m_ppTriggers.size());
    if (slot < 0)
        return nullptr;
    CRV_IOManager& io = *m_pMainFrame->GetIOManager();
    const std::string bytes = ReadAllOf(io, id, kTriggerKind);
    auto trigger = std::make_unique<CRV_Trigger>(this);
    if (!WithSideFile(io, m_pNameServer, id,
                      [&](CRV_IDNameServer* side) { return trigger->Read(AsBytes(bytes), side); }))
        ThrowDamaged(id);
    for (TriggerEntry& e : trigger->m_Conditions) {
        e.pList = LoadList(e.nListID, true);
        BindParams(id, *trigger, e);
    }
    for (TriggerEntry& e : trigger->m_Actions) {
        e.pList = LoadList(e.nListID, false);
        BindParams(id, *trigger, e);
    }
    // Handlers are bound once the lists are in place. An exception anywhere before the final move
    // drops the local trigger and leaves the slot as it was.
    trigger->BindHandlers();
    trigger->m_bActive = 1;
    // A trigger loaded twice replaces the first, which gives its variables back.
    m_ppTriggers[size_t(slot)] = std::move(trigger);
    return m_ppTriggers[size_t(slot)].get();
}

// Pairs parameter i with list item i and decides from the item what the parameter's number means:
// a flagged item publishes it under the item's variable, an unflagged one may use it as an object
// tag or a form ID. Other parameters keep the binding they were read with.
void CRV_TriggerServer::BindParams(ResourceID triggerID, CRV_Trigger& trigger, TriggerEntry& entry) {
    if (!entry.pList)
        return;
    // One parameter per item: a trigger that disagrees with its list is damaged.
    if (entry.pList->m_Items.size() != entry.params.size())
        ThrowDamaged(triggerID);
    for (size_t i = 0; i < entry.params.size(); ++i) {
        const TriggerListItem& item = entry.pList->m_Items[i];
        TriggerParam& p = entry.params[i];
        if (item.nID == RV_NONE_ID)
            continue;
        if (item.nFlag) {
            if (item.nKind == TIK_RESOURCE_4 || item.nKind == TIK_RESOURCE_5)
                continue;
            // Only a successful publication is recorded in m_Published, so that each entry there
            // stands for exactly one user to be given back.
            if (int32_t* cell = Publish(item.nID, p.nValue)) {
                p.nBinding = RV_ParamBinding::Published;
                p.pPublished = cell;
                trigger.m_Published.push_back(item.nID);
            }
        } else if (item.nKind == TIK_OBJECT) {
            p.nBinding = RV_ParamBinding::Object;
            // The target is looked up once, at load, and kept as a plain pointer; the handlers do
            // not search again.
            p.pTarget = m_pMainFrame->FindObjectByTag(p.nValue);
        } else if (item.nKind == TIK_FORM) {
            p.nBinding = RV_ParamBinding::Form;
            CRV_FormManager* forms = m_pMainFrame->GetFormManager();
            // The form is fetched through ShowForm so that there is something to point at, then
            // marked invisible, so binding a trigger does not leave it on screen. Without a form
            // manager the target is null, which CompareHandler reports.
            CRV_Form* form = forms ? forms->ShowForm(ResourceID(p.nValue), false, false) : nullptr;
            if (form)
                form->m_bFormVisible = false;
            p.pTarget = form;
        }
    }
}

// All publishers of a variable share one cell, so the latest value wins: after publishing 5 and
// then 8, both hold a pointer to 8.
int32_t* CRV_TriggerServer::Publish(ResourceID variable, int32_t value) {
    CRV_VariableTable* table = m_pMainFrame ? m_pMainFrame->GetVariables() : nullptr;
    const RV_Variable* slot = table ? table->Find(variable) : nullptr;
    const int32_t i = IndexOf(m_pNameServer, variable, NT_VARIABLE, m_Publications.size());
    CRV_Log& log = RV_GetLog();
    if (!slot || i < 0) {
        log.Write("WARNING: trigger value not published, no variable ").WriteHex(int32_t(variable));
        log.Write("\n");
        return nullptr;
    }
    Publication& pub = m_Publications[size_t(i)];
    // True when the variable already points at this server's cell, as it does for a second
    // publisher.
    const bool ours = pub.pCell && slot->pAddress == pub.pCell.get();
    // Only a 32-bit number fits the cell; a control bound to a text or a byte would overrun it.
    if (!ours && slot->kind != RV_VariableKind::None && slot->kind != RV_VariableKind::Int32) {
        log.Write("WARNING: trigger value not published, variable is not a 32-bit number ");
        log.WriteHex(int32_t(variable)).Write("\n");
        return nullptr;
    }
    if (!pub.pCell)
        pub.pCell = std::make_unique<int32_t>(0);
    // The first user saves the binding, and must do so before SetInt overwrites the slot. The
    // server's own cell is never saved as the earlier binding, or Unpublish would restore the
    // variable to that same cell.
    if (pub.nUsers == 0)
        pub.previous = ours ? RV_Variable{} : *slot;
    ++pub.nUsers;
    *pub.pCell = value;
    table->SetInt(variable, pub.pCell.get());
    return pub.pCell.get();
}

void CRV_TriggerServer::Unpublish(ResourceID variable) {
    const int32_t i = IndexOf(m_pNameServer, variable, NT_VARIABLE, m_Publications.size());
    if (i < 0)
        return;
    Publication& pub = m_Publications[size_t(i)];
    // With two users the first call leaves 1 and returns, and the second reaches 0 and goes on to
    // restore. A surplus call stops at the first test, so the count cannot turn negative.
    if (pub.nUsers <= 0 || --pub.nUsers > 0)
        return;
    CRV_VariableTable* table = m_pMainFrame ? m_pMainFrame->GetVariables() : nullptr;
    const RV_Variable* slot = table ? table->Find(variable) : nullptr;
    // The address tells whether the binding is still the server's; a newer one from elsewhere is
    // left alone. The cell is kept for later publications.
    if (slot && slot->pAddress == pub.pCell.get())
        table->Restore(variable, pub.previous);
}

// The table keeps its size, so triggers can be loaded into the same slots afterwards.
void CRV_TriggerServer::UnloadAll() {
    for (auto& slot : m_ppTriggers) {
        if (!slot)
            continue;
        slot->m_bActive = 0;
        slot.reset();
    }
}

void CRV_TriggerServer::Update(float dt) {
    // The slot is looked at again for each trigger: a handler may have changed the table.
    for (size_t i = 0; i < m_ppTriggers.size(); ++i)
        if (CRV_Trigger* t = m_ppTriggers[i].get())
            t->Update(dt);
}

// Both tests must hold for the same trigger. If its first condition watches A and is satisfied
// while its second watches B and is not, the answer is false for A and true for B, provided an
// action can still act.
bool CRV_TriggerServer::IsAwaiting(const CRV_DataObject* object) const {
    if (!object)
        return false;
    // A reload that has been used up no longer counts, so a trigger with no other action stops
    // holding its objects.
    auto canAct = [](const TriggerEntry& e) {
        return e.pList && e.pList->m_pfnHandler &&
               (e.pList->m_Header.nKindID != RV_TRIGGER_KIND_RELOAD || g_bReloadAllowed);
    };
    auto watches = [object](const TriggerEntry& e) {
        if (!e.pList || e.pList->m_bSatisfied)
            return false;
        return std::any_of(e.params.begin(), e.params.end(), [object](const TriggerParam& p) {
            return p.nBinding == RV_ParamBinding::Object && p.pTarget == object;
        });
    };
    for (const auto& slot : m_ppTriggers) {
        const CRV_Trigger* t = slot.get();
        if (t && t->m_bActive && std::any_of(t->m_Actions.begin(), t->m_Actions.end(), canAct) &&
            std::any_of(t->m_Conditions.begin(), t->m_Conditions.end(), watches))
            return true;
    }
    return false;
}

// The operator is matched as a whole number, not as a set of bits: 1 + 16 is no "greater or equal"
// but an unknown code, hence false. Equality is exact, with no tolerance.
bool CRV_TriggerServer::CompareValues(float a, int32_t op, float b) {
    switch (op) {
    case CMP_EQUAL:
    case CMP_EQUAL_TOO:
        return a == b;
    case CMP_LESS_EQUAL:
        return a <= b;
    case CMP_GREATER_EQUAL:
        return a >= b;
    case CMP_GREATER:
        return a > b;
    case CMP_LESS:
        return a < b;
    default:
        return false;
    }
}

// ASSIGN_ONE and ASSIGN_ZERO ignore `value`. With a target of 10 and a value of 3, subtracting
// leaves 7 and adding leaves 13.
void CRV_TriggerServer::AssignValue(float& target, int32_t op, float value) {
    switch (op) {
    case ASSIGN_ONE:
        target = 1;
        break;
    case ASSIGN_ZERO:
        target = 0;
        break;
    case ASSIGN_VALUE:
        target = value;
        break;
    case ASSIGN_SUBTRACT:
        target -= value;
        break;
    case ASSIGN_ADD:
        target += value;
        break;
    default:
        break;
    }
}

void CRV_TriggerServer::CompareHandler(float, CRV_Trigger&, CRV_EventActionList& list,
                                       std::span<TriggerParam> params) {
    // The list compares its own object with its own value, so a trigger may hold several
    // comparisons of different objects.
    const char* problem = nullptr;
    // The size test comes first because the later branches index params[0] and params[1].
    if (params.size() < 2)
        problem = "fewer than two parameters";
    else if ((params[0].nBinding != RV_ParamBinding::Object &&
              params[0].nBinding != RV_ParamBinding::Form) ||
             !params[0].pTarget)
        problem = "no object or form to compare";
    else if (!params[1].Value())
        problem = "no value to compare with";
    if (problem) {
        // The handler can run every frame, so the list remembers that it has warned and the log
        // gets one line per list.
        if (!list.m_bWarned) {
            list.m_bWarned = true;
            RV_GetLog().Write("WARNING: trigger comparison never holds: ").Write(problem).Write("\n");
        }
        return;
    }
    const float a = params[0].pTarget->GetBlockFloat(CRV_DataObject::W_POSITION);
    // The parameter stores the float's bit pattern in an int32: 0x3F800000 means 1.0, whereas a
    // numeric conversion would give 1065353216.
    const float b = std::bit_cast<float>(*params[1].Value());
    // The mark is only ever set here, so a comparison that held once stays satisfied even if the
    // object moves back.
    if (CompareValues(a, params[1].nKey, b))
        list.m_bSatisfied = 1;
}

void CRV_TriggerServer::ReloadHandler(float, CRV_Trigger&, CRV_EventActionList&,
                                      std::span<TriggerParam>) {
    if (!g_bReloadAllowed)
        return;
    // Cleared before the look-up, so a missing level also uses up the one reload and is logged
    // once, not on every pass.
    g_bReloadAllowed = 0;
    const ResourceID level = m_pNameServer ? m_pNameServer->GetIDByName(kReloadLevel) : RV_NONE_ID;
    if (level == RV_NONE_ID) {
        RV_GetLog().Write("WARNING: trigger reload: no level ").Write(kReloadLevel).Write("\n");
        return;
    }
    // Only asked for: the frame switches after the trigger pass, which the switch would end.
    m_pMainFrame->RequestLevel(level);
}
