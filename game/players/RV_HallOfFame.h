#pragma once
// The hall of fame of each mode: ten rows, best first, kept in "Strategy.hof", "Arcade.hof" and
// "Puzzle.hof" (little-endian, no header: ten levels, ten scores (not in the Puzzle hall), ten
// 128-byte zero-padded names). The old-row flags are not stored.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/players/RV_UserRecord.h"

class CRV_GameMainFrame;
enum class RV_GameMode : int32_t;

constexpr int32_t kRV_HallRows = 10;
constexpr size_t kRV_HallNameSize = 128;
constexpr size_t kRV_HallFileSize = 1360;       // Strategy and Arcade
constexpr size_t kRV_PuzzleHallFileSize = 1320; // no scores

struct RV_HallRow {
    int32_t nLevel = 0;
    int32_t nScore = 0;
    int32_t bOld = 1; // 0: the row just inserted
    char szName[kRV_HallNameSize] = {};
};
using RV_Hall = std::array<RV_HallRow, kRV_HallRows>;

// The hall's file name: "Strategy.hof", "Puzzle.hof" or "Arcade.hof".
const char* RV_HallFileName(RV_GameMode mode);
// Whether the mode's hall keeps scores (the Puzzle hall ranks by level alone).
bool RV_HallHasScores(RV_GameMode mode);
// The size of the mode's hall file; a larger file is no hall of this game.
size_t RV_HallFileSize(RV_GameMode mode);

// Reads the file's bytes over the rows as far as they go (a short file leaves the rest of the
// rows as they were); names are cut at 127 bytes; the old flags are not touched.
void RV_ParseHallFile(std::string_view bytes, RV_GameMode mode, RV_Hall& rows);
std::string RV_SerializeHallFile(const RV_Hall& rows, RV_GameMode mode);

// Inserts a result below every row that is as good or better: the first row whose key (the
// level for Puzzle, else the score) is less than `key` takes it, the rows below move down one
// and the last row is dropped. The new row gets `level`, `score` (ignored for Puzzle), the name
// (at most 127 bytes) and old flag 0. Returns the row, or -1 when the result is below all ten.
int32_t RV_InsertIntoHall(RV_Hall& rows, RV_GameMode mode, int32_t key, int32_t level,
                          int32_t score, std::string_view name);

// --- the main frame's rows (m_HallPlace, m_HallLevel, m_HallScore, m_HallOld, m_HallName) ---
RV_Hall RV_GetHallRows(const CRV_GameMainFrame& frame);
void RV_SetHallRows(CRV_GameMainFrame& frame, const RV_Hall& rows);
// Places 1 to 10.
void RV_SetHallPlaces(CRV_GameMainFrame& frame);
// Every row old.
void RV_MarkHallOld(CRV_GameMainFrame& frame);

// Reads the mode's hall file in the data folder into the frame's rows; rows the file does not
// hold are empty. Without the file, or with one that cannot be read (which is reported once and
// then kept as it is for the run), every row is empty, zero and old.
void RV_LoadHall(CRV_GameMainFrame& frame, RV_GameMode mode);
// Replaces the mode's hall file with the frame's rows; a failure keeps the old file and is
// reported (once per run). False when it failed, or when the file may not be written in this run.
bool RV_WriteHall(CRV_GameMainFrame& frame, RV_GameMode mode);

// The insertion the per-frame work carries out after leaving a game (the caller shows the mode's
// hall form): every row old, the mode's hall read, the current player's result inserted and the
// file written at once, so that nothing is lost if the game ends while the form is open.
// Without a valid current player nothing is inserted. Sets m_bShowPost to whether a row was
// inserted and clears m_bInsertIntoHall; returns the row or -1.
int32_t RV_InsertResultIntoHall(CRV_GameMainFrame& frame);
