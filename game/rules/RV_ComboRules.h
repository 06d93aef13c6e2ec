#pragma once
// The combo rule: every frame the balls of "BallNation" are filed in a coarse grid so that a
// neighbour search is a scan of nine cells, then one horizontal and one vertical chain of balls
// whose touching colour halves match are looked for; a chain of at least the level's minimum
// length dies, scores and shows a popup.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CRV_BallHost;
class CRV_GameObject;
class CRV_ObjectList;

// 120 x 120 cells of 5 x 5 game units over the field, each holding a ball's list index.
class CRV_ComboGrid {
public:
    static constexpr int32_t kSize = 120;
    static constexpr int32_t kEmpty = -5;
    static constexpr float kCellsPerUnit = 0.2f;
    static constexpr float kCentreCell = 60;

    CRV_ComboGrid() { m_aCells.fill(kEmpty); }

    // The cell of a position, halves rounding up; false for a position that is not finite. The
    // cell may lie outside the grid.
    static bool CellOf(float x, float y, int32_t& column, int32_t& row);
    // Cells outside the grid read as empty and take no writes.
    int32_t At(int32_t column, int32_t row) const;
    void Set(int32_t column, int32_t row, int32_t value);
    // The first non-empty cell of the 3 x 3 block around (column, row), by columns, else empty.
    int32_t Lookup(int32_t column, int32_t row) const;
    // True when no cell holds a ball.
    bool IsEmpty() const;

private:
    std::array<int32_t, size_t(kSize) * kSize> m_aCells;
};

class CRV_ComboRule {
public:
    static constexpr float kStep = 40;         // units between the centres of linked balls
    static constexpr int32_t kStepCells = 8;   // the same in cells
    static constexpr int64_t kPointsInside = 5; // a ball within the minimum length
    static constexpr int64_t kPointsBeyond = 10;
    static constexpr float kPopupLeft = 50;
    static constexpr float kPopupAbove = 20;
    static constexpr float kPopupBelowCentre = 25;

    explicit CRV_ComboRule(CRV_BallHost* host) : m_pHost(host) {}

    // One frame of the rule.
    void Check();
    const CRV_ComboGrid& Grid() const { return m_Grid; }

private:
    enum class Pass { Horizontal, Vertical };
    struct Ball {
        int32_t kind, colour1, colour2;
        bool sideways; // the orientation byte
    };
    static Ball Describe(const CRV_GameObject* o);
    CRV_GameObject* Neighbour(int32_t column, int32_t row) const;
    // True when the pass scored a chain.
    bool RunPass(Pass pass, int32_t minimum);
    void Score(Pass pass, int32_t minimum);

    CRV_BallHost* m_pHost;
    CRV_ObjectList* m_pList = nullptr;
    CRV_ComboGrid m_Grid;
    std::vector<CRV_GameObject*> m_Chain;
};

// a * b and a + b held within the int64 range.
int64_t RV_SaturatingMul(int64_t a, int64_t b);
int64_t RV_SaturatingAdd(int64_t a, int64_t b);
// `score` + `add` held within the int32 range.
int32_t RV_AddScore(int32_t score, int64_t add);
