/*
 * Ranks finished games in a table for each mode and keeps each table in its own file. An RV_Hall
 * is the working copy between the file's bytes and the frame's parallel arrays: loading parses the
 * file into it and copies it to the frame, writing goes the other way. After a game,
 * RV_InsertResultIntoHall reads the file into fresh rows, inserts the result, updates the frame
 * and saves. Files that were found unreadable are not written again in the same run.
 */
#include "game/players/RV_HallOfFame.h"

#include <algorithm>
#include <cstring>

#include "game/RV_GameMainFrame.h"
#include "game/players/RV_Players.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

namespace {

// Readable and writable by the owner alone.
constexpr unsigned kHallFileMode = 0600;

// Works for a fixed field that may have no terminator as well as for a normal string. The memset
// pads the rest, so the result is terminated and carries no leftover bytes.
void CopyName(char (&dst)[kRV_HallNameSize], std::string_view name) {
    std::memset(dst, 0, sizeof dst);
    // Without a zero, find gives npos, the largest size_t, which min then ignores.
    const size_t end = std::min({name.find('\0'), name.size(), kRV_HallNameSize - 1});
    std::memcpy(dst, name.data(), end);
}

} // namespace

const char* RV_HallFileName(RV_GameMode mode) {
    switch (mode) {
    case RV_GameMode::Puzzle:
        return "Puzzle.hof";
    case RV_GameMode::Arcade:
        return "Arcade.hof";
    case RV_GameMode::Strategy:
        break;
    }
    // Strategy and any value outside the list end here, so the result is never null.
    return "Strategy.hof";
}

bool RV_HallHasScores(RV_GameMode mode) {
    return mode != RV_GameMode::Puzzle;
}

size_t RV_HallFileSize(RV_GameMode mode) {
    // Ten levels and ten scores of 4 bytes plus ten names of 128 make 1360; without the scores it
    // is 1320.
    return RV_HallHasScores(mode) ? kRV_HallFileSize : kRV_PuzzleHallFileSize;
}

// The file holds whole columns, not rows, hence a loop for each. The order must match
// RV_SerializeHallFile.
void RV_ParseHallFile(std::string_view bytes, RV_GameMode mode, RV_Hall& rows) {
    plat::ByteReader in(bytes);
    for (RV_HallRow& row : rows) {
        // Read into a local and checked before it is stored, so that a file ending in the middle
        // of a number does not spoil the row.
        const int32_t level = in.I32();
        if (!in)
            return;
        row.nLevel = level;
    }
    if (RV_HallHasScores(mode)) {
        for (RV_HallRow& row : rows) {
            const int32_t score = in.I32();
            if (!in)
                return;
            row.nScore = score;
        }
    }
    for (RV_HallRow& row : rows) {
        char name[kRV_HallNameSize];
        if (!in.Bytes(name, sizeof name))
            return;
        // A name in the file may fill all 128 bytes without a zero; CopyName cuts it and
        // terminates it.
        CopyName(row.szName, std::string_view(name, sizeof name));
    }
}

std::string RV_SerializeHallFile(const RV_Hall& rows, RV_GameMode mode) {
    plat::ByteWriter out;
    for (const RV_HallRow& row : rows)
        out.I32(row.nLevel);
    if (RV_HallHasScores(mode))
        for (const RV_HallRow& row : rows)
            out.I32(row.nScore);
    for (const RV_HallRow& row : rows) {
        char name[kRV_HallNameSize];
        // Copied afresh so that bytes behind a name's terminator do not reach the file.
        CopyName(name, std::string_view(row.szName, sizeof row.szName));
        out.Bytes(name, sizeof name);
    }
    return out.Take();
}

int32_t RV_InsertIntoHall(RV_Hall& rows, RV_GameMode mode, int32_t key, int32_t level,
                          int32_t score, std::string_view name) {
    const bool byLevel = !RV_HallHasScores(mode);
    int32_t at = -1;
    for (int32_t i = 0; i < kRV_HallRows; ++i) {
        const int32_t rowKey = byLevel ? rows[i].nLevel : rows[i].nScore;
        // Strictly less, so an equal result that was there first stays above. With scores 500,
        // 300, 300, 100, a new 300 takes index 3.
        if (rowKey < key) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return -1;
    // Runs from the bottom up, so that each row is copied down before it is overwritten.
    for (int32_t i = kRV_HallRows - 1; i > at; --i) {
        // Level, score and name move, but bOld stays in its place. Callers that want only the new
        // row marked must pass rows whose flags are all 1.
        rows[i].nLevel = rows[i - 1].nLevel;
        if (!byLevel)
            rows[i].nScore = rows[i - 1].nScore;
        std::memcpy(rows[i].szName, rows[i - 1].szName, kRV_HallNameSize);
    }
    RV_HallRow& row = rows[at];
    row.nLevel = level;
    if (!byLevel)
        row.nScore = score;
    CopyName(row.szName, name);
    row.bOld = 0;
    return at;
}

// Gathers the frame's separate arrays into rows. The places are not part of a row;
// RV_SetHallPlaces fills those.
RV_Hall RV_GetHallRows(const CRV_GameMainFrame& frame) {
    RV_Hall rows;
    for (int32_t i = 0; i < kRV_HallRows; ++i) {
        rows[i].nLevel = frame.m_HallLevel[i];
        rows[i].nScore = frame.m_HallScore[i];
        rows[i].bOld = frame.m_HallOld[i];
        CopyName(rows[i].szName, std::string_view(frame.m_HallName[i], kRV_HallNameSize));
    }
    return rows;
}

void RV_SetHallRows(CRV_GameMainFrame& frame, const RV_Hall& rows) {
    for (int32_t i = 0; i < kRV_HallRows; ++i) {
        frame.m_HallLevel[i] = rows[i].nLevel;
        frame.m_HallScore[i] = rows[i].nScore;
        frame.m_HallOld[i] = rows[i].bOld;
        // Copies the full field, so the rows passed in must already have terminated names.
        std::memcpy(frame.m_HallName[i], rows[i].szName, kRV_HallNameSize);
    }
}

void RV_SetHallPlaces(CRV_GameMainFrame& frame) {
    for (int32_t i = 0; i < kRV_HallRows; ++i)
        frame.m_HallPlace[i] = i + 1;
}

void RV_MarkHallOld(CRV_GameMainFrame& frame) {
    for (int32_t& old : frame.m_HallOld)
        old = 1;
}

namespace {

// Reads the mode's hall file over `rows`: levels, scores and names start empty, the old flags stay
// as they are unless the file is missing or unreadable, which makes every row old.
void ReadHallRows(CRV_GameMainFrame& frame, RV_GameMode mode, RV_Hall& rows) {
    // Rows the file does not hold are empty, never what another hall left in them.
    for (RV_HallRow& row : rows) {
        row.nLevel = 0;
        row.nScore = 0;
        std::memset(row.szName, 0, sizeof row.szName);
    }
    const std::string path = RV_DataFilePath(RV_HallFileName(mode));
    const plat::KeptFile file = plat::ReadKeptFile(path, RV_HallFileSize(mode));
    // Three outcomes: read, unreadable and missing. The last two both make the rows old, but only
    // an unreadable file is reported; a missing one is normal before the first save.
    if (file.state == plat::KeptFileState::Read) {
        RV_ParseHallFile(file.bytes, mode, rows);
    } else {
        if (file.state == plat::KeptFileState::Unreadable)
            RV_ReportUnreadableFile(frame, path, file.reason);
        for (RV_HallRow& row : rows)
            row.bOld = 1;
    }
}

bool WriteHallRows(CRV_GameMainFrame& frame, RV_GameMode mode, const RV_Hall& rows) {
    const std::string path = RV_DataFilePath(RV_HallFileName(mode));
    // Asked before anything is touched, so a refused write does not even create the folder.
    if (!RV_MayWriteKeptFile(frame, path))
        return false;
    plat::CreateFolders(plat::DataFolder(), true);
    std::string error;
    if (plat::ReplaceFileAtomically(path, RV_SerializeHallFile(rows, mode), kHallFileMode, &error))
        return true;
    RV_ReportFailedSave(frame, path, error);
    return false;
}

} // namespace

void RV_LoadHall(CRV_GameMainFrame& frame, RV_GameMode mode) {
    RV_SetHallPlaces(frame);
    // The frame's rows are fetched first for the sake of their old flags, which a successful read
    // leaves alone. This keeps the newly inserted row marked when the hall is loaded again.
    RV_Hall rows = RV_GetHallRows(frame);
    ReadHallRows(frame, mode, rows);
    RV_SetHallRows(frame, rows);
}

bool RV_WriteHall(CRV_GameMainFrame& frame, RV_GameMode mode) {
    return WriteHallRows(frame, mode, RV_GetHallRows(frame));
}

int32_t RV_InsertResultIntoHall(CRV_GameMainFrame& frame) {
    // Cleared first, so that the request is done with on each way out.
    frame.m_bInsertIntoHall = 0;
    const RV_GameMode mode = frame.m_nMode;
    // Every row old but the one inserted: the file is read into fresh rows, the result inserted
    // there, and the frame's rows set once.
    RV_SetHallPlaces(frame);
    // Default rows have bOld 1, which is what leaves the inserted row as the only new one.
    RV_Hall rows;
    ReadHallRows(frame, mode, rows);
    frame.m_bShowPost = 0;
    const CRV_UserRecord* record = RV_CurrentRecord(frame);
    const char* name = RV_CurrentName(frame);
    // A run started at a level by "L:" shows the hall as it is.
    if (!record || !name || frame.m_bKeepsNothing) {
        // The frame still gets what the file holds, so the hall can be shown without an insertion.
        RV_SetHallRows(frame, rows);
        return -1;
    }
    // The score is the key for Arcade and Strategy; the Puzzle case replaces it with the level.
    int32_t key = frame.m_nGameScore;
    int32_t level = 0;
    switch (mode) {
    case RV_GameMode::Puzzle:
        // The hall shows the level one above the record's number: a record with 4 is entered and
        // ranked as 5.
        key = level = record->nPuzzleLevel + 1;
        break;
    case RV_GameMode::Arcade:
        level = record->nArcadeLevel + 1;
        break;
    case RV_GameMode::Strategy:
        level = record->nStrategyLevel + 1;
        break;
    }
    const int32_t row = RV_InsertIntoHall(rows, mode, key, level, frame.m_nGameScore, name);
    RV_SetHallRows(frame, rows);
    if (row < 0)
        return -1;
    frame.m_bShowPost = 1;
    // The outcome does not change the return value: after a failed save, which WriteHallRows
    // reports, the row is still shown.
    WriteHallRows(frame, mode, rows);
    return row;
}
