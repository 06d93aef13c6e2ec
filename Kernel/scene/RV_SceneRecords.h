#pragma once
// Stored records of the scene: game-object descriptions (".god"), their texture slots, spawn,
// mount and child records, the object grid's parameters and the weapon record. Each is a data
// block (size word, record type, payload) stored little-endian exactly as laid out here; none of
// them holds a pointer.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Kernel/resource/RV_NameServer.h"

static_assert(std::endian::native == std::endian::little, "stored layouts are little-endian");

// Record types of the data blocks.
enum RV_RecordType : int32_t {
    RT_GAME_OBJECT = 4,
    RT_DATA_OBJECT = 6,
    RT_SPRITE = 7,
    RT_OBJECT_DESC = 10,
    RT_TEXTURE_SLOT = 11,
    RT_WEAPON = 12,
    RT_GRID = 16,
};

// The number of texture slots of a description: one per object state 0-11.
constexpr int RV_TEXTURE_SLOTS = 12;

struct GameObjectDescHeader {
    int32_t nSize = 120;
    int32_t nType = RT_OBJECT_DESC;
    ResourceID nAutomatID = RV_NONE_ID;
    ResourceID nNationID = RV_NONE_ID;
    ResourceID nMaterialID = RV_NONE_ID;
    ResourceID nMeshID = RV_NONE_ID;
    float vSize[3] = {};
    float vPivot[3] = {};
    uint8_t aUnused48[12] = {};
    float fBoxWidth = 0;
    float fBoxHeight = 0;
    uint8_t aUnused68[4] = {};
    float fDiameter = 0;
    int32_t nDrawMode = 1;
    uint8_t aUnused80[2] = {};
    uint16_t nMountCount = 0;
    uint16_t nSpawnCount1 = 0;
    uint16_t nChildCount = 0;
    uint16_t nSpawnCount2 = 0;
    uint8_t aUnused90[2] = {};
    uint8_t nFlags = 0; // bit 0 grid filing, bit 1 cull clockwise (mode 2)
    uint8_t aUnused93[3] = {};
    uint16_t nSlotCount = 0;
    uint8_t aUnused98[6] = {};
    int32_t nColour1 = 0;
    int32_t nColour2 = 0;
    uint8_t nOrientation = 1;
    uint8_t aUnused113[3] = {};
    int32_t nBallKind = 0;
};
static_assert(sizeof(GameObjectDescHeader) == 120);
static_assert(offsetof(GameObjectDescHeader, vSize) == 24);
static_assert(offsetof(GameObjectDescHeader, vPivot) == 36);
static_assert(offsetof(GameObjectDescHeader, fBoxWidth) == 60);
static_assert(offsetof(GameObjectDescHeader, fDiameter) == 72);
static_assert(offsetof(GameObjectDescHeader, nDrawMode) == 76);
static_assert(offsetof(GameObjectDescHeader, nMountCount) == 82);
static_assert(offsetof(GameObjectDescHeader, nSpawnCount2) == 88);
static_assert(offsetof(GameObjectDescHeader, nFlags) == 92);
static_assert(offsetof(GameObjectDescHeader, nSlotCount) == 96);
static_assert(offsetof(GameObjectDescHeader, nColour1) == 104);
static_assert(offsetof(GameObjectDescHeader, nOrientation) == 112);
static_assert(offsetof(GameObjectDescHeader, nBallKind) == 116);

struct TextureSlotRecord {
    int32_t nSize = 24;
    int32_t nType = RT_TEXTURE_SLOT;
    ResourceID nTextureID = RV_NONE_ID;
    int32_t nFrameCount = 0; // always stored as 0
    float fDuration = 0;     // animation duration, ms
    uint32_t nFlags = 0;
};
static_assert(sizeof(TextureSlotRecord) == 24);

// A weapon mount, or (same layout) a child record.
struct MountRecord {
    int32_t nSize = 36;
    int32_t nType = 0;
    float vPosition[3] = {};
    float vAngles[3] = {};
    ResourceID nID = RV_NONE_ID; // weapon (mount) or object description (child)
};
static_assert(sizeof(MountRecord) == 36);
static_assert(offsetof(MountRecord, nID) == 32);

struct SpawnRecord {
    int32_t nSize = 80;
    int32_t nType = 0;
    ResourceID nObjectID = RV_NONE_ID;
    float vOffset[3] = {};
    float fPositionSpread = 0;
    uint8_t bRandomPosition = 0;
    uint8_t aUnused29[3] = {};
    float vAngles[3] = {};
    float fAngleSpread = 0;
    uint8_t bRandomAngle = 0;
    uint8_t nUnused49 = 0;
    uint16_t nInterval = 0;
    uint16_t nIntervalSpread = 0;
    uint8_t bRandomInterval = 0;
    uint8_t nUnused55 = 0;
    int32_t nParameter = 0;
    int32_t nParameterSpread = 0;
    uint8_t bRandomParameter = 0;
    uint8_t aUnused65[3] = {};
    int32_t nCount = 0;
    int32_t nCountSpread = 0;
    uint8_t bRandomCount = 0;
    uint8_t bAttach = 0;
    uint8_t aUnused78[2] = {};
};
static_assert(sizeof(SpawnRecord) == 80);
static_assert(offsetof(SpawnRecord, bRandomPosition) == 28);
static_assert(offsetof(SpawnRecord, vAngles) == 32);
static_assert(offsetof(SpawnRecord, bRandomAngle) == 48);
static_assert(offsetof(SpawnRecord, nInterval) == 50);
static_assert(offsetof(SpawnRecord, bRandomInterval) == 54);
static_assert(offsetof(SpawnRecord, nParameter) == 56);
static_assert(offsetof(SpawnRecord, bRandomParameter) == 64);
static_assert(offsetof(SpawnRecord, nCount) == 68);
static_assert(offsetof(SpawnRecord, bRandomCount) == 76);
static_assert(offsetof(SpawnRecord, bAttach) == 77);

struct GridParams {
    int32_t nSize = 44;
    int32_t nType = RT_GRID;
    float fColumns = 0;
    float fRows = 0;
    float fUnused16 = 0;
    float fCellWidth = 0;
    float fCellHeight = 0;
    float fUnused28 = 0;
    float fUnused32 = 0;
    float fOffsetX = 0;
    float fOffsetY = 0;
};
static_assert(sizeof(GridParams) == 44);
static_assert(offsetof(GridParams, fOffsetX) == 36);

struct WeaponRecord {
    int32_t nSize = 24;
    int32_t nType = RT_WEAPON;
    ResourceID nProjectileID = RV_NONE_ID;
    uint32_t nInterval = 0; // ms between two shots
    uint32_t nJitter = 0;   // ms
    uint8_t bJitter = 0;
    uint8_t bAttach = 0;
    uint8_t aReserved[2] = {};
};
static_assert(sizeof(WeaponRecord) == 24);
static_assert(offsetof(WeaponRecord, bJitter) == 20);
