#pragma once
// A level: one screen of the game held in memory. The resource gives the camera, the object
// grid, three sections of game-object records, the forms to open, the triggers to run, two ID
// lists nothing reads, the force zones that push the balls and, for puzzle levels, the target
// layout of the pieces. The main frame reads it (LoadLevelData) and then builds it.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_SceneRecords.h"

static_assert(std::endian::native == std::endian::little, "stored layouts are little-endian");

class CRV_GameMainFrame;
class CRV_ResourceServers;

constexpr int32_t RT_LEVEL_HEADER = 16;

// The level's header block; the values are those of a new level.
struct CRV_LevelHeader {
    int32_t nSize = 92;
    int32_t nType = RT_LEVEL_HEADER;
    float vEye[3] = {};
    float vTarget[3] = {};
    float vUp[3] = {};
    int32_t nPerspective = 0; // nonzero: perspective, 0: orthographic
    float fFieldOfView = 0;
    float fOrthoWidth = 0;
    uint8_t aUnused56[8] = {};
    uint8_t nComboLength = 3;
    uint8_t aUnused65[3] = {};
    float fGravity = -200.0f;
    int32_t nScoreTarget = 0;
    int32_t nPuzzle = 0; // 1: a puzzle level
    int32_t nUnused80 = 0;
    int32_t nTimeLimit = 0;       // seconds
    int32_t nPuzzleTolerance = 4; // game units
};
static_assert(sizeof(CRV_LevelHeader) == 92);
static_assert(offsetof(CRV_LevelHeader, vTarget) == 20);
static_assert(offsetof(CRV_LevelHeader, vUp) == 32);
static_assert(offsetof(CRV_LevelHeader, nPerspective) == 44);
static_assert(offsetof(CRV_LevelHeader, fOrthoWidth) == 52);
static_assert(offsetof(CRV_LevelHeader, nComboLength) == 64);
static_assert(offsetof(CRV_LevelHeader, fGravity) == 68);
static_assert(offsetof(CRV_LevelHeader, nPuzzle) == 76);
static_assert(offsetof(CRV_LevelHeader, nTimeLimit) == 84);
static_assert(offsetof(CRV_LevelHeader, nPuzzleTolerance) == 88);

// One entry of a spawner's list (12 bytes stored).
struct SpawnerEntry {
    ResourceID nObjectID = RV_NONE_ID;
    int32_t nWeight = 0;
    int32_t nMultiplier = 0;
};
static_assert(sizeof(SpawnerEntry) == 12);

// A game-object record of a level: the stored 128-byte block and, beside it, the spawner entries
// that follow it in the file (the block's word 27 stays the stored word: no pointer lives in it).
struct LevelRecord {
    static constexpr size_t kBlockSize = 128;
    static constexpr int kSpawnerCountWord = 26; // low 16 bits (byte 104)
    std::array<int32_t, kBlockSize / 4> block{};
    std::vector<SpawnerEntry> spawners;
};

struct ForceZone {
    float x = 0, y = 0, width = 0, height = 0; // client pixels, origin top left
    std::vector<std::array<float, 2>> forces;
};

struct PuzzlePiece {
    ResourceID nObjectID = RV_NONE_ID;
    int32_t x = 0;
    int32_t y = 0;
};
static_assert(sizeof(PuzzlePiece) == 12);

class CRV_Level {
public:
    explicit CRV_Level(CRV_GameMainFrame* mainFrame);
    virtual ~CRV_Level();
    CRV_Level(const CRV_Level&) = delete;
    CRV_Level& operator=(const CRV_Level&) = delete;

    // Reads the resource the binary server has open, in file order; in loose-file mode, when the
    // name side file is open, the records' description and path IDs and the IDs of the four lists
    // are replaced by the IDs of the stored names. A damaged resource (ending early, a block size
    // outside [8, its record]) is the stream's fatal failure.
    void Load(CRV_ResourceServers* servers);
    // Opens the level resource `id` (and in loose-file mode its side file), loads it, keeps its
    // ID and closes both again, also when the level is damaged.
    void LoadFrom(CRV_ResourceServers* servers, ResourceID id);
    // Sets the camera, creates the objects of the three sections, starts the triggers and opens
    // the forms.
    void Build();

    const CRV_LevelHeader& Header() const { return m_Header; }
    CRV_LevelHeader& Header() { return m_Header; }
    const std::vector<LevelRecord>& Records(int section) const { return m_Records.at(size_t(section)); }
    CRV_ObjectGrid& Grid() { return m_Grid; }
    const CRV_ObjectGrid& Grid() const { return m_Grid; }
    const std::vector<ForceZone>& ForceZones() const { return m_ForceZones; }
    // Null when the file has no pieces.
    const std::vector<PuzzlePiece>* PuzzlePieces() const { return m_pPuzzlePieces.get(); }

    std::vector<ResourceID> m_FormIDs;
    std::vector<ResourceID> m_TriggerIDs;
    std::vector<ResourceID> m_IDs3;
    std::vector<ResourceID> m_IDs4;
    float m_fPuzzleOriginX = 0;
    float m_fPuzzleOriginY = 0;
    float m_fPuzzleScale = 0;
    ResourceID m_nLevelID = RV_NONE_ID;

private:
    void ReadSection(CRV_ResourceServers* servers, std::vector<LevelRecord>& section, bool names);
    void ReadIDList(CRV_ResourceServers* servers, std::vector<ResourceID>& list, bool names);

    CRV_GameMainFrame* m_pMainFrame; // not owned
    CRV_LevelHeader m_Header;
    std::array<std::vector<LevelRecord>, 3> m_Records;
    CRV_ObjectGrid m_Grid;
    std::vector<ForceZone> m_ForceZones;
    std::unique_ptr<std::vector<PuzzlePiece>> m_pPuzzlePieces;
};
