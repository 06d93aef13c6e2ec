#pragma once
// A player's progress in the three modes, stored as it is in memory (68 bytes) in the players
// file, and the players file "UserData.dat" itself: a uint32 count, an int32 current index, then
// per player a 128-byte zero-padded name and the record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t kRV_LevelsPerMode = 60;
constexpr int32_t kRV_StageCount = 9;
constexpr int32_t kRV_LevelsPerStage = 6;
// Name buffers: 128 bytes as stored, 256 for players added during play; a name is at most 127
// characters either way.
constexpr size_t kRV_StoredNameSize = 128;
constexpr size_t kRV_NewNameSize = 256;
constexpr size_t kRV_MaxNameLength = kRV_StoredNameSize - 1;

struct CRV_UserRecord {
    int32_t nStrategyLevel;              // index 0..59 of the strategy level last started
    int32_t nPuzzleLevel;                // index of the puzzle level last started
    int32_t nArcadeLevel;                // index of the arcade level last started
    uint8_t bStrategyStage[kRV_StageCount]; // 1: stage s + 1 is open
    uint8_t bPuzzleStage[kRV_StageCount];
    uint8_t bArcadeStage[kRV_StageCount];
    uint8_t nReserved0;
    int32_t nStrategyScore; // the game score when the last strategy level started
    int32_t nReserved1;
    int32_t nArcadeScore;
    float fTotalGameTime; // seconds
    int32_t nReserved2[3];
};
static_assert(sizeof(CRV_UserRecord) == 68);
static_assert(offsetof(CRV_UserRecord, bStrategyStage) == 12);
static_assert(offsetof(CRV_UserRecord, bPuzzleStage) == 21);
static_assert(offsetof(CRV_UserRecord, bArcadeStage) == 30);
static_assert(offsetof(CRV_UserRecord, nStrategyScore) == 40);
static_assert(offsetof(CRV_UserRecord, nArcadeScore) == 48);
static_assert(offsetof(CRV_UserRecord, fTotalGameTime) == 52);

// A new player: everything 0 but the first stage of each mode, which is open.
CRV_UserRecord RV_NewUserRecord();

// The players file's contents.
struct RV_PlayersData {
    std::vector<std::string> names; // each at most 127 bytes, no zero inside
    std::vector<CRV_UserRecord> records; // as many as names
    int32_t nCurrent = -1;
};

constexpr size_t kRV_PlayersHeaderSize = 8;
constexpr size_t kRV_PlayerEntrySize = kRV_StoredNameSize + sizeof(CRV_UserRecord);
constexpr uint32_t kRV_MaxPlayers = 65534; // what the frame's arrays can hold

// Reads the file's bytes. A damaged file gives what can be trusted of it: the count is limited
// by the bytes present (a partial entry is dropped) and by kRV_MaxPlayers, a name is cut at its
// 127th byte, a level index outside 0..59 reads as 0, a stage flag as 0 or 1, and a current index
// that names no player as -1. `damaged` (when given) tells whether anything had to be mended.
RV_PlayersData RV_ParsePlayersFile(std::string_view bytes, bool* damaged = nullptr);
// The file's bytes: 8 + 196 per player. Names longer than 127 bytes are cut.
std::string RV_SerializePlayersFile(const RV_PlayersData& data);
