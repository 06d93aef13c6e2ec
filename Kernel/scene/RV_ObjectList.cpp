/*
 * Owns the objects of a nation in an append-only list and files object pointers in a grid of
 * cells. Retired objects stay in the list until Clear, so FindFree can hand them out again and
 * indexes remain stable while updates run. The grid owns nothing: its parameters are read or set
 * first, BuildCells then makes the cells, and until that succeeds Insert and Remove do nothing.
 */
#include "Kernel/scene/RV_ObjectList.h"

#include <algorithm>
#include <cmath>

#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_ResourceServers.h"

// The limit is capped at kMaxObjects. Room for up to 2047 objects is reserved at once: a limit of
// 100 reserves 100, the default 2047, and the vector grows beyond that as needed.
CRV_ObjectList::CRV_ObjectList(CRV_SceneHost* mainFrame, size_t limit)
    : m_nLimit(std::min(limit, kMaxObjects)), m_pMainFrame(mainFrame) {
    m_Objects.reserve(std::min<size_t>(m_nLimit, 2047));
}

CRV_ObjectList::~CRV_ObjectList() = default;

// A null pointer is refused as well, so the sweeps can dereference entries without a test.
bool CRV_ObjectList::Push(CRV_GameObject* object) {
    if (!object || m_Objects.size() >= m_nLimit)
        return false;
    m_Objects.emplace_back(object);
    return true;
}

CRV_GameObject* CRV_ObjectList::FindFree(ResourceID descID) const {
    for (const auto& o : m_Objects) {
        if (o->GetBlockWord(CRV_GameObject::W_DESC_ID) == descID && !o->IsActive() &&
            !o->IsReserved())
            return o.get();
    }
    return nullptr;
}

void CRV_ObjectList::UpdateAll(float dt) {
    // The count is fixed before the loop, so nothing may shrink the list during an update.
    const size_t n = m_Objects.size();
    m_nActiveCount = 0;
    for (size_t i = 0; i < n; ++i) {
        // Indexed afresh: an update may append objects and move the storage.
        CRV_GameObject* o = m_Objects[i].get();
        if (!o->IsActive())
            continue;
        if (o->m_pfnUpdate)
            (o->*(o->m_pfnUpdate))(dt);
        // Counts objects that were active at their turn, even one without an update function or
        // one whose update has just ended its activity.
        ++m_nActiveCount;
    }
}

void CRV_ObjectList::DrawAll() {
    const size_t n = m_Objects.size();
    for (size_t i = 0; i < n; ++i) {
        CRV_GameObject* o = m_Objects[i].get();
        if (o->IsVisible())
            o->Draw();
    }
}

void CRV_ObjectList::Clear() {
    // Indexed: a Detach may still append to the list.
    for (size_t i = 0; i < m_Objects.size(); ++i) {
        CRV_GameObject* o = m_Objects[i].get();
        if (o->m_pAutomat)
            o->m_pAutomat->Detach(o);
        m_Objects[i].reset();
    }
    m_Objects.clear();
}

CRV_ObjectGrid::CRV_ObjectGrid() = default;

void CRV_ObjectGrid::Read(CRV_ResourceServers* servers) {
    servers->GetBinaryServer()->ReadBlock(m_Params);
}

void CRV_ObjectGrid::Write(CRV_ResourceServers* servers) {
    m_Params.nSize = sizeof(GridParams);
    servers->GetBinaryServer()->WriteBlock(m_Params);
}

// The old cells are dropped before the check, so a refused size leaves an empty grid and CellOf
// returns -1.
bool CRV_ObjectGrid::BuildCells() {
    const float c = m_Params.fColumns, r = m_Params.fRows;
    m_Cells.clear();
    // The product is taken in double: 300 x 200 gives 60000 and passes, 300 x 220 gives 66000 and
    // is refused.
    if (!std::isfinite(c) || !std::isfinite(r) || c < 1 || r < 1 ||
        double(c) * double(r) > double(kMaxCells)) {
        RV_GetLog()
            .Write("WARNING: object grid of ")
            .WriteFloat(c)
            .Write(" x ")
            .WriteFloat(r)
            .Write(" cells is not built\n");
        return false;
    }
    m_Cells.resize(size_t(double(c) * double(r)));
    for (auto& cell : m_Cells)
        cell.reserve(159);
    return true;
}

// Positions outside the grid are clamped to the border cells. With offset 100, cell size 50 and 10
// columns, x = 30 gives column 2, while x = 900 gives 20 and is cut to 9.
int32_t CRV_ObjectGrid::CellOf(float x, float y, int32_t* columnOut, int32_t* rowOut) const {
    if (m_Cells.empty())
        return -1;
    const GridParams& p = m_Params;
    auto axis = [](float v, float offset, float cell, float count) -> int32_t {
        double i = 0;
        if (cell > 0) {
            i = std::trunc((double(v) + offset) / cell);
            // Written as a negated test so that NaN also becomes 0 before the integer cast.
            if (!(i >= 0))
                i = 0;
        }
        const double last = std::trunc(double(count) - 1);
        if (i > last)
            i = last;
        return static_cast<int32_t>(i);
    };
    const int32_t column = axis(x, p.fOffsetX, p.fCellWidth, p.fColumns);
    const int32_t row = axis(y, p.fOffsetY, p.fCellHeight, p.fRows);
    if (columnOut)
        *columnOut = column;
    if (rowOut)
        *rowOut = row;
    // Cells are numbered row by row: column 2, row 3 of 10 columns is cell 32.
    return column + row * static_cast<int32_t>(p.fColumns);
}

void CRV_ObjectGrid::Insert(CRV_GameObject* object, float x, float y, float z) {
    int32_t column = 0, row = 0;
    const int32_t cell = CellOf(x, y, &column, &row);
    if (cell < 0 || size_t(cell) >= m_Cells.size())
        return;
    m_Cells[size_t(cell)].push_back(object);
    object->SetBlockInt(CRV_GameObject::W_GRID_COLUMN, column);
    object->SetBlockInt(CRV_GameObject::W_GRID_ROW, row);
}

// The position must fall in the cell used by Insert, or the object is not found and stays filed.
void CRV_ObjectGrid::Remove(CRV_GameObject* object, float x, float y, float z) {
    const int32_t cell = CellOf(x, y);
    if (cell < 0 || size_t(cell) >= m_Cells.size())
        return;
    // The last entry fills the gap, which avoids shifting the rest but changes the order within
    // the cell.
    auto& list = m_Cells[size_t(cell)];
    const auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}
