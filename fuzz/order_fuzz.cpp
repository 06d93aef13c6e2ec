// A damaged order resource: Load refuses it or reads exactly its points.
#include <cstddef>
#include <cstdint>

#include "Kernel/scene/RV_OrderServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRV_OrderList list;
    if (list.Load({data, size}) && list.Write().size() > size)
        __builtin_trap();
    return 0;
}
