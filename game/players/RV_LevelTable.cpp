/*
 * Turns a text table into one packed 32-bit entry per level. RV_LoadLevelTable fetches the whole
 * resource as bytes and hands them to RV_ParseLevelTable, which splits lines and fields and packs
 * each number into its byte.
 */
#include "game/players/RV_LevelTable.h"

#include <string>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, an optional sign, decimal digits; 0 without digits. The text is at most nine
// characters long, so the value cannot overflow.
int32_t ParseTableNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int32_t value = 0;
    // Stops at the first character that is no digit, so "12x" gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

} // namespace

void RV_ParseLevelTable(std::string_view bytes, uint32_t (&table)[kRV_LevelsPerMode]) {
    constexpr char kSeparator = ';';
    constexpr char kLineEnd = '\r';
    for (uint32_t& entry : table)
        entry = 0;
    size_t pos = 0;
    for (int32_t level = 0; level < kRV_LevelsPerMode && pos < bytes.size(); ++level) {
        uint32_t entry = 0;
        std::string number;
        int32_t field = 0;
        // Closes the current field. Fields past the fourth are counted but not stored, so extra
        // numbers on a line do no harm.
        auto endNumber = [&] {
            if (field < kRV_LevelTableFields) {
                // Keeps the low eight bits: 300 becomes 44 and -1 becomes 255.
                const auto byte = static_cast<uint8_t>(ParseTableNumber(number));
                // The line "1;5;7;2" gives 0x02070501, the first number lowest.
                entry |= static_cast<uint32_t>(byte) << (8 * field);
            }
            number.clear();
            ++field;
        };
        bool lineEnded = false;
        while (pos < bytes.size()) {
            const char c = bytes[pos++];
            if (c == kSeparator || c == kLineEnd) {
                endNumber();
                if (c == kLineEnd) {
                    lineEnded = true;
                    break;
                }
            } else if (number.size() < kRV_LevelTableNumberLength) {
                // Characters past the ninth are dropped; leading white space counts towards the
                // nine.
                number.push_back(c);
            }
        }
        // A line feed left after the last carriage return also arrives here as a line of its own,
        // and its entry is 0.
        if (!lineEnded)
            endNumber();
        table[level] = entry;
    }
}

void RV_LoadLevelTable(const CRV_NameServer* names, const CRV_IOManager* io, const char* name,
                       uint32_t (&table)[kRV_LevelsPerMode]) {
    std::string bytes;
    if (names && io) {
        try {
            if (plat::ResourceReader reader = io->OpenRead(names->GetIDByName(name)))
                bytes = reader.ReadAll();
        } catch (const CRV_Exeption&) {
            RV_GetLog().Write("WARNING: The level table ").Write(name).Write(
                " could not be read; its levels show the plain start screen\n");
        }
    }
    // Runs in each case: with no bytes it just clears the table, so old entries do not survive a
    // failed load.
    RV_ParseLevelTable(bytes, table);
}
