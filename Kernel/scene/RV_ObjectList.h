#pragma once
// The containers of game objects: one CRV_ObjectList per nation owns its objects and sweeps them
// every frame; CRV_ObjectGrid is a uniform bucket grid in game space that objects asking for grid
// filing move themselves into.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_SceneRecords.h"

class CRV_GameObject;
class CRV_ResourceServers;
class CRV_SceneHost;

class CRV_ObjectList {
public:
    static constexpr size_t kMaxObjects = 65534;

    explicit CRV_ObjectList(CRV_SceneHost* mainFrame, size_t limit = kMaxObjects);
    // Destroys the objects without detaching them (at shutdown the automats may be gone).
    virtual ~CRV_ObjectList();
    CRV_ObjectList(const CRV_ObjectList&) = delete;
    CRV_ObjectList& operator=(const CRV_ObjectList&) = delete;

    // Takes ownership; false (the caller keeps it) when the list is full.
    bool Push(CRV_GameObject* object);
    // The first object of the description that is neither active nor reserved.
    CRV_GameObject* FindFree(ResourceID descID) const;
    // Runs the update of every active object present when the sweep begins; objects made during
    // the sweep wait for the next one.
    void UpdateAll(float dt);
    void DrawAll();
    // Detaches every object from its automat, then destroys it.
    void Clear();

    size_t GetCount() const { return m_Objects.size(); }
    CRV_GameObject* GetAt(size_t index) const {
        return index < m_Objects.size() ? m_Objects[index].get() : nullptr;
    }
    CRV_SceneHost* GetMainFrame() const { return m_pMainFrame; }
    int32_t m_nActiveCount = 0;

private:
    std::vector<std::unique_ptr<CRV_GameObject>> m_Objects;
    size_t m_nLimit;
    CRV_SceneHost* m_pMainFrame;
};

class CRV_ObjectGrid {
public:
    static constexpr size_t kMaxCells = 65535;

    CRV_ObjectGrid();
    virtual ~CRV_ObjectGrid() = default;
    CRV_ObjectGrid(const CRV_ObjectGrid&) = delete;
    CRV_ObjectGrid& operator=(const CRV_ObjectGrid&) = delete;

    void Read(CRV_ResourceServers* servers);
    void Write(CRV_ResourceServers* servers);
    // Builds rows x columns empty cells; nothing (logged) unless both are finite, at least 1 and
    // their product at most 65535.
    bool BuildCells();
    // The cell index of a position, or -1 when the grid has no cells. Column and row are stored
    // when given.
    int32_t CellOf(float x, float y, int32_t* column = nullptr, int32_t* row = nullptr) const;
    void Insert(CRV_GameObject* object, float x, float y, float z);
    void Remove(CRV_GameObject* object, float x, float y, float z);

    GridParams& Params() { return m_Params; }
    const GridParams& Params() const { return m_Params; }
    size_t GetCellCount() const { return m_Cells.size(); }
    const std::vector<CRV_GameObject*>& GetCell(size_t index) const { return m_Cells.at(index); }

private:
    GridParams m_Params;
    std::vector<std::vector<CRV_GameObject*>> m_Cells;
};
