#pragma once
// The level tables "Strategy.dat" and "Arcade.dat": one text line per level of the mode, up to
// four decimal numbers separated by ';', each line ending with a carriage return. Each number is
// kept as one byte of the level's entry: byte 0 the start-screen kind, bytes 1 and 2 the featured
// objects, byte 3 the combo hint.
#include <cstdint>
#include <string_view>

#include "game/players/RV_UserRecord.h"

class CRV_NameServer;
class CRV_IOManager;

constexpr int32_t kRV_LevelTableFields = 4;
// A number's text is cut at this many characters, so its value always fits 32 bits.
constexpr size_t kRV_LevelTableNumberLength = 9;

enum class RV_LevelTableField : int32_t { StartScreen = 0, Object1 = 1, Object2 = 2, ComboHint = 3 };

// Fills the 60 entries from the resource's bytes (entries of lines the bytes do not reach are
// 0). A line feed after a carriage return is taken as white space before the next number; a last
// line without its carriage return still counts.
void RV_ParseLevelTable(std::string_view bytes, uint32_t (&table)[kRV_LevelsPerMode]);

// Byte `field` of an entry (byte 0 is the entry's low byte).
inline uint8_t RV_LevelTableByte(uint32_t entry, RV_LevelTableField field) {
    return static_cast<uint8_t>(entry >> (8 * static_cast<int32_t>(field)));
}

// Reads the text resource `name` (found by name) into the table, never past the resource's last
// byte. A missing or unreadable resource leaves every entry 0 (an unreadable one is logged).
void RV_LoadLevelTable(const CRV_NameServer* names, const CRV_IOManager* io, const char* name,
                       uint32_t (&table)[kRV_LevelsPerMode]);
