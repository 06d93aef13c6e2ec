// Writes seed inputs for the fuzz targets of the name table, the pack and the triggers, built with
// the content builder and the engine's writers so that no binary seed is kept in the source tree.
// Usage: make_fuzz_seeds CORPUS_FOLDER
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_Trigger.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "content/ContentBuilder.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

namespace {

content::Content Sample(int groups, int entries, bool someLoose) {
    content::Content c;
    for (int g = 0; g < groups; ++g) {
        const int group = c.AddGroup("Group" + std::to_string(g), g % 2 ? NT_TEXT : NT_OBJECT,
                                     "\\Folder" + std::to_string(g) + "\\", g ? "" : "second");
        for (int e = 0; e < entries; ++e)
            c.AddEntry(group, "Entry" + std::to_string(g) + "_" + std::to_string(e) + ".bin",
                       std::string(size_t(e + 1), char('a' + e)), someLoose && e == 0);
    }
    return c;
}

bool Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string error;
    if (plat::CreateFolders(folder) &&
        plat::ReplaceFileAtomically(folder + "/" + name, bytes, 0644, &error))
        return true;
    std::fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s %s\n", folder.c_str(), name.c_str(),
                 error.c_str());
    return false;
}

// A trigger in its stored form: a comparison condition (an object's tag and a float bound) and an
// action whose parameters are resource IDs of every kind the side files name.
std::string TriggerSeed() {
    CRV_Trigger t(nullptr);
    TriggerEntry condition;
    condition.nListID = MakeResourceID(0x12, 0);
    condition.params = {{0, 5, TIK_OBJECT}, {CMP_GREATER, std::bit_cast<int32_t>(100.f), 0}};
    t.m_Conditions.push_back(std::move(condition));
    TriggerEntry action;
    action.nListID = MakeResourceID(0x13, 1);
    for (const int32_t kind : {int32_t(TIK_RESOURCE_4), int32_t(TIK_RESOURCE_5),
                               int32_t(TIK_RESOURCE_6), int32_t(TIK_FORM), int32_t(3)})
        action.params.push_back({0, int32_t(MakeResourceID(0x14, uint32_t(kind))), kind});
    t.m_Actions.push_back(std::move(action));
    return t.Write();
}

// A list in its stored form: a handler kind and items of the binding kinds, one published.
std::string ListSeed() {
    CRV_EventActionList l;
    l.m_Header.nKindID = RV_TRIGGER_KIND_COMPARE;
    for (const int32_t kind : {int32_t(TIK_OBJECT), int32_t(0), int32_t(TIK_RESOURCE_6)}) {
        TriggerListItem item;
        item.nKind = kind;
        item.nFlag = kind == TIK_RESOURCE_6;
        item.nID = MakeResourceID(0x16, uint32_t(kind));
        l.m_Items.push_back(item);
    }
    return l.Write();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::string corpus = argv[1];
    const struct {
        const char* name;
        content::Content c;
    } samples[] = {{"empty", {}}, {"one", Sample(1, 1, false)}, {"small", Sample(3, 4, true)}};
    bool ok = true;
    for (const auto& s : samples) {
        // The name-table target takes the plain block; the pack target takes a pack after an odd
        // byte, or a resource count, the resources and the plain table after an even one.
        const std::string pack = content::BuildPack(s.c);
        const uint32_t at = uint32_t(uint8_t(pack[4])) | uint32_t(uint8_t(pack[5])) << 8 |
                            uint32_t(uint8_t(pack[6])) << 16 | uint32_t(uint8_t(pack[7])) << 24;
        const std::string stored = pack.substr(at);
        const auto plain = CRV_NameServer::Unscramble(
            std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
        const std::string table(plain.begin(), plain.end());
        const std::string resources = pack.substr(8, at - 8);
        ok &= Write(corpus + "/nametable_fuzz", s.name, table);
        ok &= Write(corpus + "/pack_fuzz", std::string(s.name) + "-pack", '\x01' + pack);
        if (resources.size() % 2 == 0 && resources.size() / 2 < 256)
            ok &= Write(corpus + "/pack_fuzz", std::string(s.name) + "-parts",
                        char(resources.size() / 2) + resources + table);
    }
    ok &= Write(corpus + "/trigger_fuzz", "trigger", TriggerSeed());
    ok &= Write(corpus + "/trigger_fuzz", "list", ListSeed());
    return ok ? 0 : 1;
}
