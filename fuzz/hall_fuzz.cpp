// Reading a hall-of-fame file: any bytes, in either layout, leave ten rows with terminated names,
// and the rows written back read the same again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/RV_GameMainFrame.h" // RV_GameMode
#include "game/players/RV_HallOfFame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const RV_GameMode mode = data[0] & 1 ? RV_GameMode::Puzzle : RV_GameMode::Arcade;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    RV_Hall rows;
    RV_ParseHallFile(bytes, mode, rows);
    for (const RV_HallRow& row : rows)
        if (std::memchr(row.szName, 0, sizeof row.szName) == nullptr)
            __builtin_trap();
    const std::string written = RV_SerializeHallFile(rows, mode);
    if (written.size() != (mode == RV_GameMode::Puzzle ? kRV_PuzzleHallFileSize : kRV_HallFileSize))
        __builtin_trap();
    RV_Hall reread;
    RV_ParseHallFile(written, mode, reread);
    if (RV_SerializeHallFile(reread, mode) != written)
        __builtin_trap();
    // An insertion of anything keeps the rows whole.
    RV_InsertIntoHall(rows, mode, static_cast<int32_t>(size), 1, 1, bytes);
    for (const RV_HallRow& row : rows)
        if (std::memchr(row.szName, 0, sizeof row.szName) == nullptr)
            __builtin_trap();
    return 0;
}
