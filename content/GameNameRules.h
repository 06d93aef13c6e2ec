#pragma once
// The rules of the game's own names for the content check: every name the game's code looks up
// by its text (game/RV_LookedUpNames.h, the table the start-up self-check reads too), the level
// families of the three modes that the stages and the next-level command load by consecutive
// IDs, and texts in Russian and in English. A description turns them on with "game_names".
#include "content/ContentBuilder.h"

namespace content {

// Adds the game's rules to `rules`.
void AddGameNameRules(Rules& rules);

} // namespace content
