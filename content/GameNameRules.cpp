/*
 * Fills the content check's rules from the game's tables of looked-up names, expanding each
 * numbered family into single names.
 */
#include "content/GameNameRules.h"

#include <algorithm>
#include <cstdio>

#include "game/RV_LookedUpNames.h"

namespace content {

namespace {

constexpr uint16_t kRussian = 1049;
constexpr uint16_t kEnglish = 1033;

} // namespace

void AddGameNameRules(Rules& rules) {
    for (const RV_LookedUpName& n : g_aLookedUpNames)
        rules.required.push_back({std::string(n.name), n.type, std::string(n.user)});
    for (const RV_LookedUpFamily& f : g_aLookedUpFamilies) {
        const std::string pattern(f.pattern);
        std::vector<std::string> names;
        // Both ends are included: first 1 and last 3 give three names.
        for (int32_t i = f.first; i <= f.last; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, pattern.c_str(), i);
            // A name looked up on its own as well is told missing once.
            if (std::none_of(rules.required.begin(), rules.required.end(),
                             [&](const RequiredName& r) { return r.name == name; }))
                rules.required.push_back({name, f.type, std::string(f.user)});
            // Added even when the name was already required, since the consecutive list needs the
            // family without gaps.
            names.push_back(name);
        }
        if (f.consecutive)
            rules.consecutive.push_back(std::move(names));
    }
    // Replaces the languages set before, while the lists above are appended to.
    rules.textLanguages = {kRussian, kEnglish};
}

} // namespace content
