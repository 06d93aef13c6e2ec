/*
 * Writes triggers and their condition or action lists into content entries. A spec becomes an
 * engine object, whose own Write makes the bytes, and Store puts them into the entry together with
 * the names of the resources it refers to. Lists should be written before the triggers that use
 * them, since only then can the parameter counts be compared.
 */
#include "content/TriggerWriters.h"

#include <bit>

#include "content/SceneWriters.h"

namespace content {

namespace {

// The ID must name an existing entry. `what` serves only the error message.
Entry& EntryFor(Content& content, ResourceID id, const char* what) {
    const int group = GroupOfID(id);
    if (id == RV_NONE_ID || group >= int(content.Groups().size()) ||
        EntryOfID(id) >= content.GetGroup(group).entries.size())
        throw ContentError(std::string("no entry for the ") + what + " ID " + std::to_string(id));
    return content.GetGroup(group).entries[EntryOfID(id)];
}

// The names are gathered before the entry is touched, so a lookup that throws leaves it as it was.
void Store(Entry& entry, std::string bytes, const Content& content,
           const std::vector<ResourceID>& sideIDs) {
    std::vector<std::string> names;
    for (ResourceID id : sideIDs)
        names.push_back(NameOfID(content, id));
    entry.bytes = std::move(bytes);
    entry.sideNames = std::move(names);
    entry.sidePath = SidePath::Appended;
}

// Keeps the order of the uses and of their parameters. A list that is absent, still empty or
// unreadable passes without the count check.
std::vector<TriggerEntry> Entries(const Content& content, const std::vector<TriggerListUse>& uses) {
    std::vector<TriggerEntry> entries;
    for (const TriggerListUse& use : uses) {
        TriggerEntry e;
        e.nListID = use.list;
        for (const TriggerParamSpec& spec : use.params) {
            TriggerParam p;
            p.nKey = spec.key;
            p.nValue = spec.value;
            p.nKind = spec.kind;
            e.params.push_back(p);
        }
        // A list written already must agree with the parameters, or the game refuses the trigger.
        const int group = GroupOfID(use.list);
        if (use.list != RV_NONE_ID && group < int(content.Groups().size()) &&
            EntryOfID(use.list) < content.GetGroup(group).entries.size()) {
            const std::string& bytes = content.GetGroup(group).entries[EntryOfID(use.list)].bytes;
            CRV_EventActionList list;
            if (!bytes.empty() &&
                list.Read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                          nullptr) &&
                list.m_Items.size() != e.params.size())
                throw ContentError("the trigger gives " + std::to_string(e.params.size()) +
                                   " parameters to a list of " +
                                   std::to_string(list.m_Items.size()) + " items");
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace

// Keeps the bit pattern instead of rounding: 1.0f becomes 1065353216, not 1.
int32_t FloatBits(float value) { return std::bit_cast<int32_t>(value); }

// Replaces the entry's former bytes and side names. Both lists are checked before anything is
// stored, so a wrong parameter count leaves the entry unchanged.
void SetTrigger(Content& content, ResourceID id, const TriggerSpec& spec) {
    CRV_Trigger trigger(nullptr);
    trigger.m_Conditions = Entries(content, spec.conditions);
    trigger.m_Actions = Entries(content, spec.actions);
    Store(EntryFor(content, id, "trigger"), trigger.Write(), content, trigger.SideIDs());
}

// The entry has to exist first because SetTrigger finds it by ID. It remains in the group if
// SetTrigger then throws.
ResourceID AddTrigger(Content& content, int group, std::string name, const TriggerSpec& trigger) {
    const ResourceID id = content.AddEntry(group, std::move(name));
    SetTrigger(content, id, trigger);
    return id;
}

// Triggers already using this list are not checked again, so a changed number of items calls for
// setting them anew.
void SetTriggerList(Content& content, ResourceID id, const TriggerListSpec& spec) {
    CRV_EventActionList list;
    list.m_Header.nKindID = spec.kind;
    list.m_Items = spec.items;
    Store(EntryFor(content, id, "trigger list"), list.Write(), content, list.SideIDs());
}

ResourceID AddTriggerList(Content& content, int group, std::string name,
                          const TriggerListSpec& list) {
    const ResourceID id = content.AddEntry(group, std::move(name));
    SetTriggerList(content, id, list);
    return id;
}

} // namespace content
