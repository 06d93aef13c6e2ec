#pragma once
// The main frame's players: the names and progress records in list order, the current player,
// the player list's scrolling, and the writable files in the data folder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Kernel/core/RV_PtrArray.h"
#include "game/players/RV_UserRecord.h"

class CRV_GameMainFrame;

// The two player arrays own what their entries point to: freeing an array frees its names or
// records with it.
struct RV_FreeUserNames {
    void operator()(CRV_PtrArray<char*>* names) const;
};
struct RV_FreeUserRecords {
    void operator()(CRV_PtrArray<CRV_UserRecord*>* records) const;
};
using RV_UserNames = std::unique_ptr<CRV_PtrArray<char*>, RV_FreeUserNames>;
using RV_UserRecords = std::unique_ptr<CRV_PtrArray<CRV_UserRecord*>, RV_FreeUserRecords>;

// The settings key of the game (the registry stand-in).
inline constexpr const char* kRV_SettingsKey = "Software\\Brenwick\\Velmorin\\";
inline constexpr const char* kRV_PlayersFileName = "UserData.dat";
// One row of the player list is this many units high; the list shows kRV_PlayerListHeight.
constexpr int32_t kRV_PlayerRowHeight = 38;
constexpr int32_t kRV_PlayerListHeight = 182;

// A file of the data folder (players, halls), by its name.
std::string RV_DataFilePath(std::string_view name);

// The largest players file: the header and as many players as the lists can hold.
inline constexpr uint64_t kRV_MaxPlayersFileSize =
    kRV_PlayersHeaderSize + uint64_t(kRV_MaxPlayers) * kRV_PlayerEntrySize;

// A kept file that exists but cannot be read: said once per run in the log and on screen (naming
// the file and the reason), and remembered so that nothing in this run writes over it.
void RV_ReportUnreadableFile(CRV_GameMainFrame& frame, const std::string& path,
                             const std::string& reason);
// Whether the file may be written in this run: not found unreadable, and the run keeps things.
bool RV_MayWriteKeptFile(const CRV_GameMainFrame& frame, const std::string& path);
// A kept file whose save failed (a full disk, a folder the game may not write): the previous file
// stays, but what this run changed is not in it, so it is said once per file and run, in the log
// and on screen (naming the file and the reason).
void RV_ReportFailedSave(CRV_GameMainFrame& frame, const std::string& path,
                         const std::string& reason);
// The same for the settings file after a failed save of it; not for one that could not be read
// at start, which was reported then and is left alone on purpose.
void RV_ReportFailedSettingsSave(CRV_GameMainFrame& frame);
// Every kept file: the players, the three halls and the settings.
std::vector<std::string> RV_KeptFilePaths();

// The current player's record and name, or null when m_nCurrentUser names no player.
CRV_UserRecord* RV_CurrentRecord(CRV_GameMainFrame& frame);
const char* RV_CurrentName(const CRV_GameMainFrame& frame);
int32_t RV_PlayerCount(const CRV_GameMainFrame& frame);

// The player list's largest scroll position for `count` players: 38 per row less the list's
// height, not below 0.
int32_t RV_PlayerListScrollEnd(int32_t count);
// Moves the player list by `delta` units, kept within m_nAutScrollStart..m_nAutScrollEnd.
void RV_ScrollPlayerList(CRV_GameMainFrame& frame, int32_t delta);

// Makes the two arrays when the frame has none yet.
void RV_EnsurePlayerLists(CRV_GameMainFrame& frame);
// Appends a player (name cut at 127 bytes, a new record); returns its index, or -1 when the
// list is full.
int32_t RV_AddPlayer(CRV_GameMainFrame& frame, std::string_view name);
// Removes the player at `index` (name and record); an index outside the list changes nothing.
void RV_RemovePlayer(CRV_GameMainFrame& frame, int32_t index);
// Frees every name and record and both arrays.
void RV_ReleasePlayers(CRV_GameMainFrame& frame);
