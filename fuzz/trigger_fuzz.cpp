// A damaged trigger or trigger list: Read refuses it or gives entries whose counts match what it
// read, and the written form of what it kept reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Kernel/scene/RV_Trigger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRV_Trigger trigger(nullptr);
    if (trigger.Read({data, size}, nullptr)) {
        if (trigger.m_Conditions.size() != trigger.m_Header.nConditionCount ||
            trigger.m_Actions.size() != trigger.m_Header.nActionCount)
            std::abort();
        const std::string again = trigger.Write();
        CRV_Trigger copy(nullptr);
        if (!copy.Read({reinterpret_cast<const uint8_t*>(again.data()), again.size()}, nullptr) ||
            copy.Write() != again)
            std::abort();
        trigger.Update(20); // no lists bound: nothing runs
    }
    CRV_EventActionList list;
    if (list.Read({data, size}, nullptr) && list.m_Items.size() != list.m_Header.nItemCount)
        std::abort();
    return 0;
}
