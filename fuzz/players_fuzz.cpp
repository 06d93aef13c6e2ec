// Reading the players file: any bytes give players whose names are terminated, whose level
// indexes are level indexes and whose current index names one of them or none; what is written
// back reads the same again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/players/RV_UserRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const RV_PlayersData players = RV_ParsePlayersFile(bytes);
    if (players.names.size() != players.records.size() ||
        players.names.size() > (size < 8 ? 0 : (size - 8) / kRV_PlayerEntrySize))
        __builtin_trap();
    if (players.nCurrent < -1 || players.nCurrent >= static_cast<int32_t>(players.names.size()))
        __builtin_trap();
    for (size_t k = 0; k < players.names.size(); ++k) {
        const CRV_UserRecord& r = players.records[k];
        if (players.names[k].size() > kRV_MaxNameLength || r.nStrategyLevel < 0 ||
            r.nStrategyLevel >= kRV_LevelsPerMode || r.nPuzzleLevel < 0 ||
            r.nPuzzleLevel >= kRV_LevelsPerMode || r.nArcadeLevel < 0 ||
            r.nArcadeLevel >= kRV_LevelsPerMode)
            __builtin_trap();
    }
    bool damaged = true;
    const std::string again = RV_SerializePlayersFile(players);
    const RV_PlayersData reread = RV_ParsePlayersFile(again, &damaged);
    if (damaged || RV_SerializePlayersFile(reread) != again)
        __builtin_trap();
    return 0;
}
