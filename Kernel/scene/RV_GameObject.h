#pragma once
// The scene object that the automats drive. Created only by the game-object server from a
// description, it lives in one object list, is updated and drawn every frame, and carries the
// description's children, weapon mounts and spawn lists.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/scene/RV_Automat.h"
#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_SceneRecords.h"

class CRV_ObjectGrid;
class CRV_ObjectList;
class CRV_Path;
class CRV_SceneHost;
class CRV_WeaponDesc;

class CRV_GameObject : public CRV_Sprite {
public:
    // Words of the type-4 block (128 bytes, the level record).
    enum : int {
        W_DESC_ID = 14,
        W_PATH_ID = 15,
        W_SPEED = 16, // the colour word; the travel speed (float) of an object on a path
        W_SPAWN_PARAM = 17,
        W_FLAGS = 18, // bit 0 half a turn on the path, bit 1 face along it, bit 2 start hidden
        W_DRAW_MODE = 19,
        W_TAG = 20,
        W_MULTIPLIER = 21,
        W_POPUP = 22, // 0 in files
        W_GRID_COLUMN = 23,
        W_GRID_ROW = 24,
        W_SPAWNER_INTERVAL = 25,
        W_SPAWNER_COUNT = 26,   // low 16 bits
        W_SPAWNER_ENTRIES = 27, // ignored stored word
        W_LAUNCH_ANGLE = 28,
        W_LAUNCH_SPEED = 29,
        W_SPAWNER_SPREAD = 30,
        W_LIVE_LIMIT = 31,
    };
    static constexpr size_t kBlockSize = 128;

    struct ChildEntry {
        uint8_t bWanted = 0;
        uint8_t bLive = 0;
        CRV_GameObject* pObject = nullptr; // not owned: it lives in its own list
    };
    struct MountState {
        uint32_t nLastShot = 0; // ms of the system clock, 0 = never
        uint32_t nInterval = 0; // ms
        CRV_WeaponDesc* pWeapon = nullptr;
    };
    struct SpawnTimer {
        uint32_t nElapsed = 0;  // ms
        uint32_t nInterval = 0; // ms
    };
    using UpdateFunction = bool (CRV_GameObject::*)(float dt);

    CRV_GameObject(CRV_DataObject* parent, CRV_ObjectGrid* grid, CRV_SceneHost* mainFrame);
    ~CRV_GameObject() override;

    // Width and height from the description's size, truncated toward zero.
    int32_t* GetWidth() override;
    int32_t* GetHeight() override;
    // The frame-count word of the current state's texture-slot record (the block's own word
    // without one).
    int32_t* GetFrameCount() override;
    void Write(CRV_ResourceServers* servers) override;
    // Dispatches to the automat.
    bool Update(float dt) override;
    const CRV_GameObject* AsGameObject() const override { return this; }
    // Files the object in the grid cell of its position, then dispatches.
    bool UpdateInGrid(float dt);
    void Draw() override;

    // The world matrix (row vectors): S * P * R * T, then the parent's matrix without its scale.
    // Kept between calls (main thread): the rotation while the angles stay, and the matrix as a
    // parent while the object and its ancestors stay, so children reuse their parent's.
    void BuildWorldMatrix(plat::Mat4& out, bool asParent) const;
    plat::Vec3 GetWorldPosition() const;
    // Null past the child records or for a child that was not made.
    CRV_GameObject* GetChild(uint16_t index) const;

    bool CreateChildren();
    void BindWeapons();
    void InitSpawnLists();
    void SpawnPrimary(float dt, int32_t index);
    void SpawnSecondary(float dt, int32_t index);
    // Clears visible and active and forgets the parent (a child of a parent that failed).
    void Retire();

    int32_t GetDrawMode() const { return GetBlockInt(W_DRAW_MODE); }
    float GetSpeed() const { return GetBlockFloat(W_SPEED); }
    void SetSpeed(float v) { SetBlockFloat(W_SPEED, v); }
    uint32_t GetFlags() const { return GetBlockWord(W_FLAGS); }
    // The description's texture entry for the current state (null when untextured). Inline:
    // every object asks for it in every frame.
    const TextureEntry* GetStateTexture() const {
        if (!m_pDesc || m_nState < 0 || m_nState >= RV_TEXTURE_SLOTS)
            return nullptr;
        return m_pDesc->m_pTextures[size_t(m_nState)];
    }
    // The description's texture-slot record for the current state, or null.
    const TextureSlotRecord* GetStateSlot() const {
        if (!m_pDesc || m_nState < 0 || m_nState >= RV_TEXTURE_SLOTS)
            return nullptr;
        return m_pDesc->m_pSlots[size_t(m_nState)].get();
    }

    CRV_SceneHost* GetMainFrame() const { return m_pMainFrame; }
    const std::vector<ChildEntry>& GetChildren() const { return m_Children; }
    const std::vector<MountState>& GetMounts() const { return m_Mounts; }
    std::vector<MountState>& GetMounts() { return m_Mounts; }
    const std::vector<SpawnTimer>& GetSpawnTimers(int list) const {
        return list == 1 ? m_SpawnTimers1 : m_SpawnTimers2;
    }

    plat::Mat4 m_matWorld;
    int32_t m_nAnimFrame = 0;
    const CRV_GameObjectDesc* m_pDesc = nullptr;
    std::unique_ptr<AutomatData> m_pAutomatData;
    CRV_ObjectGrid* m_pGrid;
    int32_t m_nState = 0;
    bool m_bInGrid = false;
    CRV_Automat* m_pAutomat = nullptr;
    UpdateFunction m_pfnUpdate = nullptr;
    CRV_ObjectList* m_pList = nullptr;
    int32_t m_nListIndex = -1;
    plat::Vec3 m_vScale{1, 1, 1};
    plat::Vec3 m_vPivot;
    std::unique_ptr<MaterialEntry> m_pMaterial; // own copy: behaviours fade and tint it
    std::unique_ptr<MeshRecord> m_pMesh;        // own copy; the buffers stay the server's
    CRV_Path* m_pPath = nullptr;
    plat::Vec3 m_vLastGridPos;
    // Path travel state.
    float m_fPathDist = 0;
    float m_fPathDist2 = 0;
    int32_t m_nPathSegment = 0;
    float m_fPathSumX = 0;
    float m_fPathSumArc = 0;
    float m_fPathOriginX = 0;
    float m_fPathOriginY = 0;
    float m_vVelocity[2] = {};
    bool m_bPetrified = false;
    int32_t m_nPopupPoints = 0;
    int32_t m_nPopupMultiplier = 0;
    int32_t m_nArrowMode = 0;
    CRV_GameObject* m_pSpawner = nullptr;
    // Run-time meanings of block words 22 and 27 (the stored words are kept as they are).
    void* m_pPopupForm = nullptr;
    const void* m_pSpawnerEntries = nullptr;

private:
    // This object's transform as a parent (P * R * T, then its ancestors'), with what it was made
    // from. An affine map in the row-vector convention: p' = p * r + t.
    struct TransformCache {
        // The rotation of `angles` (only their z for a flat draw mode).
        float angles[3] = {};
        bool full = false;
        bool rotationMade = false;
        bool rotationPlanar = true;
        float rotation[3][3] = {};
        // The transform of position, angles, pivot and mode under the parent transform of stamp
        // parentStamp (0: no parent); stamp 0 = not made yet. Stamps are never reused, so a
        // parent that was remade or replaced never matches. rotationStamp changes only with r:
        // when a parent merely moves, its children keep their rotation and move along.
        float position[3] = {};
        float pivot[3] = {};
        int32_t mode = 0;
        uint64_t parentStamp = 0;
        uint64_t parentRotationStamp = 0;
        uint64_t stamp = 0;
        uint64_t rotationStamp = 0;
        float local[3] = {}; // the translation of P * R * T alone
        float r[3][3] = {};
        float t[3] = {};
        bool planar = true;
        // Each object draws its stamps from its own block, so that making one costs no atomic.
        uint64_t stampBlock = TakeStampBlock();
        uint32_t stampCount = 0;
        uint64_t NextStamp() {
            if (++stampCount == 0) {
                stampBlock = TakeStampBlock();
                stampCount = 1;
            }
            return stampBlock | stampCount;
        }
        static uint64_t TakeStampBlock();
    };
    const TransformCache& ParentTransform() const;
    void UpdateRotation(const plat::Vec3& angles, bool full) const;

    void SpawnFromList(std::vector<SpawnTimer>& timers, const std::vector<SpawnRecord>& records,
                       float dt, int32_t index);
    // Where an offset of this object lands in the world with its rotation (as the world position
    // rotates by the parent's angles).
    plat::Vec3 RotateByAngles(const plat::Vec3& p, const plat::Vec3& a) const;

    CRV_SceneHost* m_pMainFrame;
    std::vector<ChildEntry> m_Children;
    std::vector<MountState> m_Mounts;
    std::vector<SpawnTimer> m_SpawnTimers1;
    std::vector<SpawnTimer> m_SpawnTimers2;
    int32_t m_nFrameCountFallback = 0;
    mutable TransformCache m_Transform;
};

// A drawn interval of a spawn record: interval + rand() mod (2 spread) - spread with the random
// flag (no random part when the modulus is not positive), never below 0.
uint32_t RV_DrawSpawnInterval(const SpawnRecord& record);
// ((rand() mod m) div 100) - s with m = 200 s truncated: whole units in [-s, s); 0 for m <= 0.
float RV_RandomSpread(float spread);
// value + rand() mod (2 spread) - spread, computed in 64 bits; value itself when 2 spread <= 0.
int64_t RV_RandomAround(int64_t value, int64_t spread);
