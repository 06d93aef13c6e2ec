#include "game/RV_NameCheck.h"

#include <cstdio>

#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_NameServer.h"
#include "game/RV_LookedUpNames.h"
#include "platform/base/AsciiCase.h"

namespace {

// The name's group type, or -1 when no group holds it; found as the name table finds names
// (ASCII case folded), without the table's own miss line.
int32_t TypeOfName(const CRV_NameServer& names, std::string_view name) {
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        for (int e = 0; e < group->GetEntryCount(); ++e)
            if (plat::AsciiEqualNoCase(group->GetEntry(e)->m_szName, name))
                return group->m_nType;
    }
    return -1;
}

void Check(const CRV_NameServer& names, std::string_view name, int32_t type,
           std::string_view user, std::vector<std::string>& out) {
    const int32_t found = TypeOfName(names, name);
    if (found < 0)
        out.push_back(std::string(name) + " is missing (" + std::string(user) + ")");
    else if (type != rv_names::kAny && found != type)
        out.push_back(std::string(name) + " is in a group of type " + std::to_string(found) +
                      ", not " + std::to_string(type) + " (" + std::string(user) + ")");
}

} // namespace

std::vector<std::string> FindMissingNames(const CRV_NameServer& names) {
    std::vector<std::string> out;
    for (const RV_LookedUpName& n : g_aLookedUpNames)
        Check(names, n.name, n.type, n.user, out);
    for (const RV_LookedUpFamily& f : g_aLookedUpFamilies) {
        const std::string pattern(f.pattern);
        for (int32_t i = f.first; i <= f.last; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, pattern.c_str(), i);
            Check(names, name, f.type, f.user, out);
        }
    }
    return out;
}

size_t CheckLookedUpNames(const CRV_NameServer& names) {
    const std::vector<std::string> problems = FindMissingNames(names);
    for (const std::string& p : problems)
        RV_GetLog().Write("ERROR: the name table: ").Write(p).Write("\n");
    return problems.size();
}
