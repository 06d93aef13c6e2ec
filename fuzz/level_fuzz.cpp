// A level resource on outside bytes, read from a pack as level switching reads it: every outcome
// is a level within its records or the stream's fatal failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/ContentBuilder.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "game/level/RV_Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Content c;
    const int levels = c.AddGroup("Levels", 0, "\\Levels\\");
    const ResourceID id =
        c.AddEntry(levels, "a.lvl", std::string(reinterpret_cast<const char*>(data), size));
    c.AddEntry(levels, "b.lvl", std::string(64, '\x7f'));
    const std::string bytes = content::BuildPack(c);
    auto pack = plat::ReadOnlyFile::FromMemory(bytes);
    CRV_NameServer names;
    if (CRV_IOManager::OpenPack(pack, names) != RV_PackOpenResult::Ok)
        __builtin_trap();
    CRV_IOManager io(pack, &names, nullptr, "/nonexistent");
    CRV_ResourceServers servers(nullptr, &io, 1049);
    CRV_Level level(nullptr);
    try {
        level.LoadFrom(&servers, id);
    } catch (const CRV_FatalExeption&) {
    }
    return 0;
}
