// Arbitrary text as the content builder's JSON description: it may only be refused with the
// builder's own error. A description that passes the checks must build a pack and a development
// name table that the engine opens, with every entry where the description put it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/resource/RV_IOManager.h"

namespace {

void CheckOpens(const content::Content& c, content::LooseScope scope) {
    auto pack = plat::ReadOnlyFile::FromMemory(content::BuildPack(c, scope));
    CRV_NameServer names;
    if (CRV_IOManager::OpenPack(pack, names) != RV_PackOpenResult::Ok)
        std::abort();
    for (size_t g = 0; g < c.Groups().size(); ++g) {
        const auto& entries = c.Groups()[g].entries;
        for (size_t e = 0; e < entries.size(); ++e) {
            const ResourceID id = MakeResourceID(uint32_t(g), uint32_t(e));
            const bool loose = scope == content::LooseScope::All || entries[e].loose;
            if (names.GetIDByName(entries[e].name.c_str()) != id ||
                (names.GetGroup(int(g))->GetEntry(int(e))->m_nOffset == -1) != loose)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Description d;
    try {
        d = content::ParseDescription(std::string(reinterpret_cast<const char*>(data), size),
                                      "/nonexistent");
    } catch (const content::ContentError&) {
        return 0;
    }
    if (!content::CheckContent(d.content, d.rules).empty())
        return 0;
    try {
        CheckOpens(d.content, content::LooseScope::LooseOnly);
        CheckOpens(d.content, content::LooseScope::All);
    } catch (const content::ContentError&) {
        std::abort(); // the checks passed, so the builder must not refuse it
    }
    return 0;
}
