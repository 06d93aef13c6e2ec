// A damaged path resource: Load refuses it or gives nodes that Travel walks without a fault.
#include <cstddef>
#include <cstdint>

#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_PathServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRV_Path path;
    if (!path.Load({data, size}))
        return 0;
    CRV_GameObject o(nullptr, nullptr, nullptr);
    o.SetSpeed(0.05f);
    o.SetBlockWord(CRV_GameObject::W_FLAGS, 3);
    for (int i = 0; i < 64 && path.Travel(&o, 20); ++i) {
    }
    return 0;
}
