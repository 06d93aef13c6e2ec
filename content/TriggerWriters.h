#pragma once
// Writers of triggers and their condition and action lists, by the engine's own record writers,
// with the names of their IDs for the side file beside them (the path with ".hde" appended) in
// the order the readers read them.
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "Kernel/scene/RV_Trigger.h"

namespace content {

// One parameter of a trigger's list: key, value and kind. A value of kind 4, 5, 6 or 8 is a
// resource ID; a comparison's value is a float stored as its bits (FloatBits).
struct TriggerParamSpec {
    int32_t key = 0;
    int32_t value = 0;
    int32_t kind = 0;
};

struct TriggerListUse {
    ResourceID list = RV_NONE_ID;
    std::vector<TriggerParamSpec> params; // one per item of the list
};

struct TriggerSpec {
    std::vector<TriggerListUse> conditions;
    std::vector<TriggerListUse> actions;
};

struct TriggerListSpec {
    ResourceID kind = RV_NONE_ID; // a trigger kind; none = no handler
    std::vector<TriggerListItem> items;
};

int32_t FloatBits(float value);

// Sets an existing entry to the trigger or list. ContentError for IDs the content does not hold
// and for a trigger whose parameter count differs from a list's item count when the content
// already holds that list.
void SetTrigger(Content& content, ResourceID id, const TriggerSpec& trigger);
ResourceID AddTrigger(Content& content, int group, std::string name, const TriggerSpec& trigger);
void SetTriggerList(Content& content, ResourceID id, const TriggerListSpec& list);
ResourceID AddTriggerList(Content& content, int group, std::string name,
                          const TriggerListSpec& list);

} // namespace content
