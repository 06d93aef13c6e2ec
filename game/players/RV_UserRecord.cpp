/*
 * Turns the bytes of the players file into names and records, and back again. Parsing checks the
 * count, the names, the level indexes, the stage flags and the current index, replaces what is out
 * of range and gathers the result in one damage flag; scores and game time pass as read. Reading
 * and writing name the fields in the same order, so a change to one side needs the same change to
 * the other.
 */
#include "game/players/RV_UserRecord.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"

namespace {

// The flag is set but never cleared here, so one flag can gather the damage of a whole file.
int32_t ValidLevelIndex(int32_t index, bool& damaged) {
    if (index >= 0 && index < kRV_LevelsPerMode)
        return index;
    damaged = true;
    return 0;
}

// A flag of 7 becomes 1, not 0, so the stage counts as open.
void ValidFlags(uint8_t (&flags)[kRV_StageCount], bool& damaged) {
    for (uint8_t& f : flags) {
        if (f > 1) {
            damaged = true;
            f = 1;
        }
    }
}

// The order must match WriteRecord; the fields add up to 12 + 27 + 1 + 12 + 4 + 12 = 68 bytes.
CRV_UserRecord ReadRecord(plat::ByteReader& in, bool& damaged) {
    CRV_UserRecord r{};
    r.nStrategyLevel = ValidLevelIndex(in.I32(), damaged);
    r.nPuzzleLevel = ValidLevelIndex(in.I32(), damaged);
    r.nArcadeLevel = ValidLevelIndex(in.I32(), damaged);
    in.Bytes(r.bStrategyStage, kRV_StageCount);
    in.Bytes(r.bPuzzleStage, kRV_StageCount);
    in.Bytes(r.bArcadeStage, kRV_StageCount);
    ValidFlags(r.bStrategyStage, damaged);
    ValidFlags(r.bPuzzleStage, damaged);
    ValidFlags(r.bArcadeStage, damaged);
    r.nReserved0 = in.U8();
    r.nStrategyScore = in.I32();
    r.nReserved1 = in.I32();
    r.nArcadeScore = in.I32();
    r.fTotalGameTime = in.F32();
    for (int32_t& w : r.nReserved2)
        w = in.I32();
    return r;
}

void WriteRecord(plat::ByteWriter& out, const CRV_UserRecord& r) {
    out.I32(r.nStrategyLevel);
    out.I32(r.nPuzzleLevel);
    out.I32(r.nArcadeLevel);
    out.Bytes(r.bStrategyStage, kRV_StageCount);
    out.Bytes(r.bPuzzleStage, kRV_StageCount);
    out.Bytes(r.bArcadeStage, kRV_StageCount);
    out.U8(r.nReserved0);
    out.I32(r.nStrategyScore);
    out.I32(r.nReserved1);
    out.I32(r.nArcadeScore);
    out.F32(r.fTotalGameTime);
    for (int32_t w : r.nReserved2)
        out.I32(w);
}

} // namespace

CRV_UserRecord RV_NewUserRecord() {
    CRV_UserRecord r{};
    r.bStrategyStage[0] = 1;
    r.bPuzzleStage[0] = 1;
    r.bArcadeStage[0] = 1;
    return r;
}

RV_PlayersData RV_ParsePlayersFile(std::string_view bytes, bool* damaged) {
    bool mended = false;
    RV_PlayersData data;
    plat::ByteReader in(bytes);
    const uint32_t stored = in.U32();
    const int32_t current = in.I32();
    // Empty input is no damage, but 1 to 7 bytes are.
    if (!in) {
        if (damaged)
            *damaged = !bytes.empty();
        return data;
    }
    // The header was read, so the subtraction cannot wrap. With 304 bytes, (304 - 8) / 196 gives
    // 1, and the 100 bytes after that entry are dropped.
    const size_t present = (bytes.size() - kRV_PlayersHeaderSize) / kRV_PlayerEntrySize;
    uint32_t count = stored;
    if (count > present) {
        mended = true;
        count = static_cast<uint32_t>(present);
    }
    if (count > kRV_MaxPlayers) {
        mended = true;
        count = kRV_MaxPlayers;
    }
    data.names.reserve(count);
    data.records.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        char name[kRV_StoredNameSize] = {};
        in.Bytes(name, sizeof name);
        if (std::memchr(name, 0, sizeof name) == nullptr) {
            mended = true;
            name[kRV_MaxNameLength] = 0;
        }
        data.names.emplace_back(name);
        data.records.push_back(ReadRecord(in, mended));
    }
    data.nCurrent = current;
    // The count is at most 65534 by now, so the cast keeps its value.
    if (current < -1 || current >= static_cast<int32_t>(count)) {
        mended = true;
        data.nCurrent = -1;
    }
    if (damaged)
        *damaged = mended;
    return data;
}

std::string RV_SerializePlayersFile(const RV_PlayersData& data) {
    plat::ByteWriter out;
    const size_t count = std::min(data.names.size(), data.records.size());
    out.U32(static_cast<uint32_t>(count));
    out.I32(data.nCurrent);
    for (size_t k = 0; k < count; ++k) {
        char name[kRV_StoredNameSize] = {};
        const std::string& n = data.names[k];
        // At most 127 bytes go into the zeroed buffer, so its last byte stays zero and ends the
        // name.
        std::memcpy(name, n.data(), std::min(n.size(), kRV_MaxNameLength));
        out.Bytes(name, sizeof name);
        WriteRecord(out, data.records[k]);
    }
    return out.Take();
}
