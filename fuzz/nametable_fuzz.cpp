// Arbitrary bytes as a name-table block: a damaged block may only raise the engine's fatal
// exception. The input is taken as the plain block and scrambled before loading: scrambling is a
// one-to-one map of each block length, so every stored block is still reached, while mutations
// act on the structure. What loads must write back and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/resource/RV_NameServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CRV_NameServer::kMaxBlockSize)
        return 0;
    const std::vector<uint8_t> stored = CRV_NameServer::Scramble(std::span(data, size));
    CRV_NameServer names;
    try {
        names.LoadFromMemory(stored.data(), stored.size());
    } catch (const CRV_FatalExeption&) {
        return 0;
    }
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        for (int e = 0; e < group->GetEntryCount(); ++e) {
            const ResourceID id = MakeResourceID(uint32_t(g), uint32_t(e));
            const int32_t flat = names.GetFlatIndex(id);
            if (flat < 0 || !names.GetPath(id) ||
                names.GetIDByFlatIndex(flat, group->m_nType) != id)
                std::abort();
        }
    }
    // The same table never needs more bytes than it was read from, so saving must not throw.
    const std::vector<uint8_t> again = names.SaveToBytes();
    CRV_NameServer reloaded;
    reloaded.LoadFromMemory(again.data(), again.size());
    if (reloaded.SaveToBytes() != again)
        std::abort();
    return 0;
}
