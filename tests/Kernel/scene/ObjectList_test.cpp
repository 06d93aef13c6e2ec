/*
 * Checks the list that owns and sweeps scene objects, and the grid that files objects by position.
 * The list tests make objects by hand and follow them through updating, reuse, clearing and
 * drawing, mostly with a counting automat attached. The grid tests set the parameters, call
 * BuildCells and then map positions to cells; before BuildCells has succeeded there are no cells
 * to file into. The list takes ownership of what it accepts, while the grid just points to objects
 * owned elsewhere.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/ResourceTestHelpers.h"
#include "tests/support/SceneFixture.h"

namespace {

// Objects of description 1 pushed into a list; the automat attached to every one.
struct ListFixture {
    // Declared before the list, so it is destroyed after it and the listed objects do not outlive
    // their automat.
    CountingAutomat automat{nullptr};
    CRV_ObjectList list{nullptr};
    // The list owns the object once Push accepts it; the returned pointer is for the test to look
    // at. The object starts reserved, whatever the argument says, so a test must clear that flag
    // before FindFree can return it.
    CRV_GameObject* Add(bool active = true) {
        auto* o = new CRV_GameObject(nullptr, nullptr, nullptr);
        o->SetBlockWord(CRV_GameObject::W_DESC_ID, 1);
        o->SetLiveFlags(active, active, true);
        o->m_pfnUpdate = &CRV_GameObject::Update;
        automat.Attach(o);
        EXPECT_TRUE(list.Push(o));
        return o;
    }
};

} // namespace

TEST(ObjectList, SweepGrowingDuringTheSweepUpdatesOnlyTheFirstObjects) {
    ListFixture f;
    f.Add();
    f.Add(false);
    f.Add();
    // Every update appends a new object, forcing the storage to move.
    f.automat.onLive = [&f](CRV_GameObject*, float) {
        for (int i = 0; i < 3000; ++i)
            f.Add();
    };
    // The sweep covers the three objects present when it starts. Two are active and each adds
    // 3000, so the list ends at 3 + 6000 objects after just two updates.
    f.list.UpdateAll(16);
    EXPECT_EQ(f.automat.updates, 2);
    EXPECT_EQ(f.list.m_nActiveCount, 2);
    EXPECT_EQ(f.list.GetCount(), 3u + 6000u);
    // With the callback gone the second sweep adds nothing and reaches the new objects as well: 2
    // + 6000 are active, and the inactive one is left out.
    f.automat.onLive = nullptr;
    f.list.UpdateAll(16);
    EXPECT_EQ(f.list.m_nActiveCount, 6002);
}

TEST(ObjectList, FindFreeSkipsReservedAndOtherDescriptions) {
    ListFixture f;
    CRV_GameObject* reserved = f.Add(false);
    CRV_GameObject* other = f.Add(false);
    other->SetReserved(false);
    other->SetBlockWord(CRV_GameObject::W_DESC_ID, 2);
    CRV_GameObject* active = f.Add();
    active->SetReserved(false);
    // Each of the three is ruled out for ID 1 by one thing: the first is reserved, the second has
    // ID 2, the third is active.
    EXPECT_EQ(f.list.FindFree(1), nullptr);
    CRV_GameObject* free = f.Add(false);
    free->SetReserved(false);
    EXPECT_EQ(f.list.FindFree(1), free);
    EXPECT_EQ(f.list.FindFree(2), other);
    reserved->SetReserved(false);
    // Two objects now qualify for ID 1, and the earlier one in the list wins.
    EXPECT_EQ(f.list.FindFree(1), reserved);
}

TEST(ObjectList, ClearDetachesAndEmptiesDestructorDoesNotDetach) {
    {
        ListFixture f;
        f.list.Clear();
        EXPECT_EQ(f.list.GetCount(), 0u);
        f.Add();
        f.Add(false);
        f.list.Clear();
        EXPECT_EQ(f.automat.detaches, 2);
        EXPECT_EQ(f.list.GetCount(), 0u);
    }
    // Lives outside the inner block so that its counter can still be read after the list has been
    // destroyed.
    CountingAutomat automat(nullptr);
    {
        CRV_ObjectList list(nullptr);
        auto* o = new CRV_GameObject(nullptr, nullptr, nullptr);
        automat.Attach(o);
        list.Push(o);
    }
    EXPECT_EQ(automat.detaches, 0);
}

TEST(ObjectList, PushRefusedAtTheLimitAndDrawSweepsVisibleObjects) {
    CRV_ObjectList list(nullptr, 2);
    auto a = std::make_unique<CRV_GameObject>(nullptr, nullptr, nullptr);
    auto b = std::make_unique<CRV_GameObject>(nullptr, nullptr, nullptr);
    auto c = std::make_unique<CRV_GameObject>(nullptr, nullptr, nullptr);
    EXPECT_TRUE(list.Push(a.release()));
    EXPECT_TRUE(list.Push(b.release()));
    // Push takes over the pointer when it returns true, hence release() above. A refused object
    // stays with the caller, so get() leaves c to free it.
    EXPECT_FALSE(list.Push(c.get()));
    EXPECT_EQ(list.GetCount(), 2u);

    FakeGraphics graphics;
    plat::NullRenderDevice device;
    g_pDevice = &device;
    for (size_t i = 0; i < 2; ++i)
        list.GetAt(i)->m_pMesh = std::make_unique<MeshRecord>(graphics.quad);
    // Both objects have a mesh but one is made visible, so one draw is expected.
    list.GetAt(1)->SetVisible(true);
    list.DrawAll();
    EXPECT_EQ(device.draws.size(), 1u);
    // The device is a local of this test, so the global must not go on pointing to it.
    g_pDevice = nullptr;
}

TEST(ObjectGrid, CellOfPosition) {
    CRV_ObjectGrid grid;
    GridParams& p = grid.Params();
    p.fColumns = 4;
    p.fRows = 3;
    p.fCellWidth = 10;
    p.fCellHeight = 20;
    p.fOffsetX = 5;
    ASSERT_TRUE(grid.BuildCells());
    ASSERT_EQ(grid.GetCellCount(), 12u);
    struct Case {
        float x, y;
        int32_t column, row;
    } cases[] = {
        {0, 0, 0, 0},
        {4.9f, 19.9f, 0, 0},
        {5, 20, 1, 1},
        {-100, -100, 0, 0},
        {1000, 1000, 3, 2},
        {34.9f, 59.9f, 3, 2},
        {std::nanf(""), 25, 0, 1},
    };
    // The offset is added before dividing: x = 5 gives (5 + 5) / 10 = column 1, and 4.9 stays in
    // column 0. Results outside the grid are held at its edge, so x = 1000 gives column 3 and not
    // 100, and a NaN goes to column 0. The cell index counts along the rows: column 3, row 2 is 3
    // + 2 * 4 = 11.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        int32_t column = -1, row = -1;
        EXPECT_EQ(grid.CellOf(k.x, k.y, &column, &row), k.column + k.row * 4);
        EXPECT_EQ(column, k.column);
        EXPECT_EQ(row, k.row);
    }
    // A cell size of zero files everything into column (or row) 0.
    p.fCellWidth = 0;
    p.fCellHeight = 0;
    EXPECT_EQ(grid.CellOf(999, 999), 0);
}

TEST(ObjectGrid, BuildCellsRefusesBadShapes) {
    ScopedLog log;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float columns, rows;
        size_t cells;
    } cases[] = {{0, 5, 0},     {5, -1, 0},        {std::nanf(""), 2, 0}, {inf, 1, 0},
                 {256, 256, 0}, {255, 257, 65535}, {2.5f, 2, 5},          {1, 1, 1}};
    // 65535 cells is the most accepted: 255 * 257 just fits and 256 * 256 is one too many. The
    // count is the product of the unrounded values, so 2.5 by 2 gives 5 cells, not 4. The five
    // refused shapes account for the five warnings below.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.columns << " x " << k.rows);
        CRV_ObjectGrid grid;
        grid.Params().fColumns = k.columns;
        grid.Params().fRows = k.rows;
        EXPECT_EQ(grid.BuildCells(), k.cells > 0);
        EXPECT_EQ(grid.GetCellCount(), k.cells);
    }
    EXPECT_EQ(log.Count("WARNING: object grid"), 5);
}

TEST(ObjectGrid, InsertRemoveAndGridFiling) {
    CRV_ObjectGrid grid;
    // The grid is declared first and so outlives the objects that hold its address.
    CRV_GameObject a(nullptr, &grid, nullptr), b(nullptr, &grid, nullptr),
        c(nullptr, &grid, nullptr);
    // Without cells nothing is filed.
    grid.Insert(&a, 0, 0, 0);
    a.UpdateInGrid(16);
    EXPECT_EQ(grid.GetCellCount(), 0u);

    grid.Params().fColumns = 2;
    grid.Params().fRows = 2;
    grid.Params().fCellWidth = 10;
    grid.Params().fCellHeight = 10;
    ASSERT_TRUE(grid.BuildCells());
    for (CRV_GameObject* o : {&a, &b, &c})
        grid.Insert(o, 15, 5, 0);
    // Insert also writes the cell into the object's block: x = 15 is column 1 and y = 5 is row 0,
    // which is cell 1.
    EXPECT_EQ(a.GetBlockInt(CRV_GameObject::W_GRID_COLUMN), 1);
    EXPECT_EQ(a.GetBlockInt(CRV_GameObject::W_GRID_ROW), 0);
    grid.Remove(&a, 15, 5, 0); // the last takes its place
    // The cell held a, b, c. Moving c into the gap avoids shifting the rest but does not keep the
    // order.
    EXPECT_EQ(grid.GetCell(1), (std::vector<CRV_GameObject*>{&c, &b}));
    grid.Remove(&a, 15, 5, 0); // absent: unchanged
    EXPECT_EQ(grid.GetCell(1).size(), 2u);

    // Grid filing moves the object from the cell of its last position to its new one.
    CRV_GameObject d(nullptr, &grid, nullptr);
    // Column 0, row 1 in a grid two columns wide is cell 0 + 1 * 2 = 2; the move to x = 15 below
    // makes it cell 3.
    d.SetPosition({5, 15, 0});
    d.UpdateInGrid(16);
    EXPECT_EQ(grid.GetCell(2), std::vector<CRV_GameObject*>{&d});
    d.SetPosition({15, 15, 0});
    d.UpdateInGrid(16);
    EXPECT_TRUE(grid.GetCell(2).empty());
    EXPECT_EQ(grid.GetCell(3), std::vector<CRV_GameObject*>{&d});
}
