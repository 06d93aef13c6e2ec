// "SoundState.dat" in either form from arbitrary bytes, against a small name table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Kernel/sound/RV_SoundStateTable.h"

// Loads the input into a fresh sound-state table and plays the states of its first eight records,
// whose object and state IDs come straight from the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and then shared by every later input, while the table itself starts
    // empty each time.
    static CRV_NameServer* names = [] {
        auto* n = new CRV_NameServer;
        n->AddGroup("Objects", "", "\\Objects\\");
        n->AddEntry("ball.god", 0, -1, 0);
        n->AddGroup("Sounds", "", "\\Sounds\\");
        n->GetGroup(1)->m_nType = NT_SOUND;
        n->AddEntry("boom.wav", 1, -1, 0);
        return n;
    }();
    CRV_SoundStateTable table(nullptr, names, nullptr, nullptr);
    table.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int i = 0; i < table.GetRecordCount() && i < 8; ++i) {
        const SoundStateRecord& r = table.GetRecord(i);
        table.PlayStateSounds(uint32_t(r.m_nObjectID), uint32_t(r.m_nStateID), nullptr, 1.f, 0);
    }
    return 0;
}
