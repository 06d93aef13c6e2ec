// A damaged weapon resource: the weapon is loaded whole or refused with the fatal error.
#include <cstddef>
#include <cstdint>

#include "content/ContentBuilder.h"
#include "tests/support/ContentFixture.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/resource/RV_ResourceServers.h"

// Wraps the input as the only weapon of a pack and asks the weapon server for it, so the bytes
// pass through the pack and the server on the way to the record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Content c;
    const int weapons = c.AddGroup("Weapons", NT_WEAPON, "\\Weapons\\");
    c.AddEntry(weapons, "w.wpn", std::string(reinterpret_cast<const char*>(data), size));
    const auto mp = content::testing::OpenMemoryPack(content::BuildPack(c));
    if (!mp)
        __builtin_trap();
    CRV_IOManager& io = *mp->io;
    CRV_ResourceServers servers(nullptr, &io, 1049);
    try {
        CRV_WeaponDesc* w = servers.GetWeaponServer()->GetWeapon(0);
        // Returning null counts as a failure too: a refusal has to arrive as the fatal exception.
        if (!w || w->m_Record.nSize != 24 || w->m_Record.nType != 12)
            __builtin_trap();
    } catch (const CRV_FatalExeption&) {
    }
    return 0;
}
