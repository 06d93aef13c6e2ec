/*
 * Finds lines of balls with matching colours, marks them as dying and adds their points to the
 * scores. Check files the list index of each ball that may take part in the grid, runs the
 * horizontal and then the vertical pass, and empties the used cells again. RunPass builds a chain
 * in m_Chain through grid lookups, and Score reads that chain, so Score needs it filled first. The
 * stored indexes hold only while the ball list keeps its order, which ties the grid's contents to
 * a single Check.
 */
#include "game/rules/RV_ComboRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "game/automats/RV_BallBase.h"
#include "game/physics/RV_BallHost.h"

namespace {

// Beyond this a cell number is far outside the grid anyway; it keeps the conversion defined.
constexpr float kFarCell = 1.0e6f;

// Adding a half before floor sends halves upward for negative values too: -1.5 gives -1. The clamp
// comes before the cast because converting a float outside the int32 range is undefined.
int32_t RoundToNearest(float v) {
    return int32_t(std::clamp(std::floor(v + 0.5f), -kFarCell, kFarCell));
}

// Used both for filing balls in the grid and for choosing chain starts, so a ball refused here can
// neither start a chain nor be found as a neighbour.
bool Takes(CRV_BallHost& host, const CRV_GameObject* o) {
    if (!o || !o->IsActive() || !o->m_pDesc || host.IsAwaitedByTrigger(o))
        return false;
    const int32_t kind = o->m_pDesc->m_Header.nBallKind;
    return kind == BALL_ORDINARY || kind == BALL_JOKER;
}

// Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3.
int32_t Truncate(float v) { return int32_t(std::clamp(std::trunc(v), -kFarCell, kFarCell)); }

} // namespace

// Position 0 falls in cell 60 and position 40 in cell 68; -300 gives cell 0, the lowest one in the
// grid.
bool CRV_ComboGrid::CellOf(float x, float y, int32_t& column, int32_t& row) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    column = RoundToNearest(x * kCellsPerUnit + kCentreCell);
    row = RoundToNearest(y * kCellsPerUnit + kCentreCell);
    return true;
}

int32_t CRV_ComboGrid::At(int32_t column, int32_t row) const {
    if (column < 0 || column >= kSize || row < 0 || row >= kSize)
        return kEmpty;
    return m_aCells[size_t(column) * kSize + size_t(row)];
}

void CRV_ComboGrid::Set(int32_t column, int32_t row, int32_t value) {
    if (column < 0 || column >= kSize || row < 0 || row >= kSize)
        return;
    m_aCells[size_t(column) * kSize + size_t(row)] = value;
}

// The block gives one cell of slack to each side: a search at column 68 also finds a ball filed in
// column 67 or 69.
int32_t CRV_ComboGrid::Lookup(int32_t column, int32_t row) const {
    for (int32_t c = column - 1; c <= column + 1; ++c)
        for (int32_t r = row - 1; r <= row + 1; ++r)
            if (const int32_t v = At(c, r); v != kEmpty)
                return v;
    return kEmpty;
}

bool CRV_ComboGrid::IsEmpty() const {
    return std::all_of(m_aCells.begin(), m_aCells.end(), [](int32_t v) { return v == kEmpty; });
}

int64_t RV_SaturatingMul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r))
        return r;
    // An overflow means that neither factor is 0, so differing signs always mean a negative
    // product.
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                              : std::numeric_limits<int64_t>::max();
}

int64_t RV_SaturatingAdd(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r))
        return r;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which end
    // was passed.
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// The sum is made in 64 bits and then clamped: 2147483600 + 100 gives 2147483647 instead of
// wrapping to a negative score.
int32_t RV_AddScore(int32_t score, int64_t add) {
    return int32_t(std::clamp<int64_t>(RV_SaturatingAdd(score, add),
                                       std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The object must not be null. Without a descriptor the kind is -1 and the ball counts as upright.
CRV_ComboRule::Ball CRV_ComboRule::Describe(const CRV_GameObject* o) {
    Ball b{};
    b.kind = o->m_pDesc ? o->m_pDesc->m_Header.nBallKind : -1;
    b.sideways = o->m_pDesc && o->m_pDesc->m_Header.nOrientation != 0;
    RV_GetBallColours(o, b.colour1, b.colour2);
    return b;
}

CRV_GameObject* CRV_ComboRule::Neighbour(int32_t column, int32_t row) const {
    const int32_t index = m_Grid.Lookup(column, row);
    return index == CRV_ComboGrid::kEmpty ? nullptr : m_pList->GetAt(size_t(index));
}

void CRV_ComboRule::Check() {
    m_pList = m_pHost->GetBallList();
    if (!m_pList)
        return;
    const size_t count = m_pList->GetCount();
    int32_t column = 0, row = 0;
    for (size_t i = 0; i < count; ++i) {
        const CRV_GameObject* o = m_pList->GetAt(i);
        const plat::Vec3 p = o->GetPosition();
        // When two balls share a cell, the later one in the list replaces the earlier.
        if (Takes(*m_pHost, o) && CRV_ComboGrid::CellOf(p.x, p.y, column, row))
            m_Grid.Set(column, row, int32_t(i));
    }
    const int32_t minimum = m_pHost->GetComboLength();
    RunPass(Pass::Horizontal, minimum);
    RunPass(Pass::Vertical, minimum);
    // Empties just the cells under the balls instead of all 14400. This works only if the balls
    // still stand where they were filed; a ball moved in between would leave its old index behind
    // for the next frame.
    for (size_t i = 0; i < count; ++i) {
        const plat::Vec3 p = m_pList->GetAt(i)->GetPosition();
        if (CRV_ComboGrid::CellOf(p.x, p.y, column, row))
            m_Grid.Set(column, row, CRV_ComboGrid::kEmpty);
    }
}

bool CRV_ComboRule::RunPass(Pass pass, int32_t minimum) {
    const bool across = pass == Pass::Horizontal;
    // Signed: a minimum of 0 gives no extension at all rather than an endless one.
    const int32_t longest = 2 * minimum - 1;
    const size_t count = m_pList->GetCount();
    for (size_t i = 0; i < count; ++i) {
        CRV_GameObject* first = m_pList->GetAt(i);
        if (!Takes(*m_pHost, first))
            continue;
        const Ball b = Describe(first);
        // The horizontal pass takes only sideways balls. The vertical pass takes upright ones, and
        // sideways ones whose halves have the same colour, since turning those changes nothing.
        if (across ? !b.sideways : (b.sideways && b.colour1 != b.colour2))
            continue;
        const plat::Vec3 start = first->GetPosition();
        int32_t column = 0, row = 0;
        if (!CRV_ComboGrid::CellOf(start.x, start.y, column, row))
            continue;

        // A ball that its left (upper) neighbour links into is no chain start.
        if (CRV_GameObject* before =
                across ? Neighbour(column - kStepCells, row) : Neighbour(column, row + kStepCells)) {
            const Ball n0 = Describe(before);
            const bool matches = n0.colour2 == b.colour1 || n0.kind == BALL_JOKER;
            const bool links = across ? n0.sideways : (!n0.sideways || n0.colour1 == n0.colour2);
            if (matches && links)
                continue;
        }

        m_Chain.assign(1, first);
        // The search position is counted from the first ball, while drift sums up how far the
        // links stray from 40 units. In the horizontal pass, two gaps of 43 give drift 3 and then
        // 6, so the third link is sought 120 / 5 + 6 / 5 = 25 columns on.
        int32_t n = 1, drift = 0, reach = int32_t(kStep);
        // With a minimum of 3, longest is 5 and the loop still runs at n = 5, so a chain holds at
        // most 6 balls.
        while (n <= longest) {
            CRV_GameObject* next =
                across ? Neighbour(column + reach / 5 + drift / 5, row)
                       : Neighbour(column, row - reach / 5 - drift / 5);
            // A ball already in the chain would die and score twice.
            if (!next || std::find(m_Chain.begin(), m_Chain.end(), next) != m_Chain.end())
                break;
            CRV_GameObject* last = m_Chain.back();
            const plat::Vec3 q = next->GetPosition(), p = last->GetPosition();
            drift = across ? Truncate(q.x - p.x - kStep + float(drift))
                           : Truncate(q.y - p.y + kStep + float(drift));
            const Ball nb = Describe(next);
            if (across ? !nb.sideways : (nb.sideways && nb.colour1 != nb.colour2))
                break;
            const Ball pb = Describe(last);
            // The second colour of the last ball must equal the first colour of the next one; a
            // joker on either side links whatever the colours are.
            if (!(pb.kind == BALL_JOKER || nb.kind == BALL_JOKER || pb.colour2 == nb.colour1))
                break;
            m_Chain.push_back(next);
            ++n;
            reach += int32_t(kStep);
        }
        // The first chain that is long enough ends the pass, so a pass scores at most one chain
        // per frame.
        if (n >= minimum) {
            Score(pass, minimum);
            return true;
        }
    }
    return false;
}

void CRV_ComboRule::Score(Pass pass, int32_t minimum) {
    const RV_BallNames& names = m_pHost->Names();
    const ResourceID key = m_pHost->GetLevelSoundKey();
    int64_t points = 0, multiplier = 1;
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (size_t k = 0; k < m_Chain.size(); ++k) {
        CRV_GameObject* c = m_Chain[k];
        // The ball is marked, not taken out of the list: Check still walks the list with a count
        // taken before the passes.
        c->m_nState = STATE_DEATH;
        // With a minimum of 3, five balls give 3 * 5 + 2 * 10 = 35 points. One ball with a
        // W_MULTIPLIER of 1 and the others at 0 make the multiplier 2 and the total 70.
        points += int64_t(k) < minimum ? kPointsInside : kPointsBeyond;
        multiplier = RV_SaturatingMul(
            multiplier, int64_t(c->GetBlockInt(CRV_GameObject::W_MULTIPLIER)) + 1);
        m_pHost->BallHeld() = 0;
        if (pass == Pass::Vertical)
            m_pHost->PlayStateSounds(key, names.idCombo, nullptr, 1.0f);
        const plat::Vec3 p = c->GetPosition();
        const float v = pass == Pass::Horizontal ? p.x : p.y;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const int64_t total = RV_SaturatingMul(points, multiplier);
    m_pHost->GameScore() = RV_AddScore(m_pHost->GameScore(), total);
    m_pHost->LevelScore() = RV_AddScore(m_pHost->LevelScore(), total);

    CRV_GameObjectServer* server = m_pHost->GetGameObjectServer();
    const ResourceID digit = m_pHost->GetDigitID();
    // The scores are already added, so a missing server, digit or popup costs only the display.
    if (CRV_GameObject* popup = server && digit != RV_NONE_ID
                                    ? server->CreateObject(digit, nullptr, nullptr)
                                    : nullptr) {
        constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
        constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
        popup->m_nPopupPoints = int32_t(std::clamp(points, kMin, kMax));
        popup->m_nPopupMultiplier = int32_t(std::clamp(multiplier, kMin, kMax));
        const plat::Vec3 c1 = m_Chain.front()->GetPosition();
        // Centres at 0, 40 and 80 give a middle of 40, and a horizontal chain's popup then stands
        // at x = 40 - 50 = -10.
        const float middle = lo + (hi - lo) * 0.5f;
        if (pass == Pass::Horizontal)
            popup->SetPosition({middle - kPopupLeft, c1.y + kPopupAbove, 0});
        else
            popup->SetPosition({c1.x - kPopupLeft, middle + kPopupBelowCentre, 0});
    }
    m_pHost->PlayStateSounds(key, names.idCombo, nullptr, 1.0f);
    m_pHost->LetGoOfBall();
}
