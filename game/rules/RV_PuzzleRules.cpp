#include "game/rules/RV_PuzzleRules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "game/physics/RV_BallHost.h"
#include "platform/base/Files.h"

namespace {

bool Moving(const CRV_GameObject* o) {
    // Compared as floats: a speed that is not a number never counts as moving.
    return std::fabs(std::trunc(o->m_vVelocity[0])) > float(CRV_PuzzleRule::kRestSpeed) ||
           std::fabs(std::trunc(o->m_vVelocity[1])) > float(CRV_PuzzleRule::kRestSpeed);
}

void KillAll(CRV_ObjectList* list) {
    if (!list)
        return;
    for (size_t i = 0; i < list->GetCount(); ++i) {
        CRV_GameObject* o = list->GetAt(i);
        o->m_nState = STATE_DEATH;
        // An object without an automat (a held ball's glow, a multiplier's mark) has no death to
        // go by: left on show, it would be drawn in the death state, whose picture its
        // description lacks, as a bare square. It goes at once.
        if (!o->m_pAutomat) {
            o->SetVisible(false);
            o->SetActive(false);
        }
    }
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

bool CRV_PuzzleRule::CheckAssembly() {
    const std::span<const RV_PuzzlePieceView> pieces = m_pHost->GetPuzzlePieces();
    CRV_ObjectList* list = m_pHost->GetBallList();
    if (pieces.empty() || !list)
        return false;
    const RV_PuzzlePieceView& anchor = pieces.front();
    const double tolerance = m_pHost->GetPuzzleTolerance();
    const size_t needed = pieces.size() - 1;
    std::vector<uint8_t> taken(pieces.size());
    bool complete = false;
    const size_t count = list->GetCount();
    for (size_t a = 0; a < count && !complete; ++a) {
        const CRV_GameObject* A = list->GetAt(a);
        if (A->GetBlockWord(CRV_GameObject::W_DESC_ID) != anchor.nObjectID)
            continue;
        std::fill(taken.begin(), taken.end(), 0);
        size_t matched = 0;
        const plat::Vec3 pa = A->GetPosition();
        for (size_t b = 0; b < count && !complete; ++b) {
            const CRV_GameObject* B = list->GetAt(b);
            if (B == A || !B->IsActive())
                continue;
            if (Moving(B))
                return false;
            const plat::Vec3 pb = B->GetPosition();
            const double dx = std::trunc(double(pa.x) - double(pb.x));
            const double dy = std::trunc(double(pa.y) - double(pb.y));
            const ResourceID id = B->GetBlockWord(CRV_GameObject::W_DESC_ID);
            for (size_t e = 1; e < pieces.size(); ++e) {
                if (taken[e] || pieces[e].nObjectID != id)
                    continue;
                const double ex = double(int64_t(anchor.x) - pieces[e].x);
                const double ey = double(int64_t(anchor.y) - pieces[e].y);
                if (std::fabs(ex - dx) < tolerance && std::fabs(ey - dy) < tolerance) {
                    taken[e] = 1;
                    complete = ++matched >= needed;
                    break;
                }
            }
        }
    }
    if (!complete)
        return false;

    m_pHost->StopPhysics();
    m_pHost->PlayStateSounds(m_pHost->GetLevelSoundKey(), m_pHost->Names().idAssembled, nullptr,
                             1.0f);
    m_pHost->SetLevelWon();
    // A solved figure holds no ball: one still held is let go, as a chain lets go of it, and is
    // drawn as the live ball it becomes while the level ends.
    if (m_pHost->BallHeld())
        m_pHost->LetGoOfBall();
    for (size_t i = 0; i < count; ++i) {
        CRV_GameObject* o = list->GetAt(i);
        const ResourceID id = o->GetBlockWord(CRV_GameObject::W_DESC_ID);
        if (std::none_of(pieces.begin(), pieces.end(),
                         [id](const RV_PuzzlePieceView& p) { return p.nObjectID == id; }))
            o->m_nState = STATE_DEATH;
    }
    KillAll(m_pHost->GetPrizeList());
    KillAll(m_pHost->GetBall1List());
    return true;
}

std::string RV_PuzzleLayoutBytes(const CRV_ObjectList& list) {
    const size_t n = std::min<size_t>(list.GetCount(), UINT16_MAX);
    std::string out;
    out.reserve(2 + 12 * n);
    out.push_back(char(n & 0xFF));
    out.push_back(char(n >> 8));
    for (size_t i = 0; i < n; ++i) {
        const CRV_GameObject* o = list.GetAt(i);
        const plat::Vec3 p = o->GetPosition();
        PutU32(out, o->GetBlockWord(CRV_GameObject::W_DESC_ID));
        PutU32(out, std::bit_cast<uint32_t>(p.x));
        PutU32(out, std::bit_cast<uint32_t>(p.y));
    }
    return out;
}

bool CRV_PuzzleRule::WriteLayout() {
    CRV_IOManager* io = m_pHost->GetIOManager();
    CRV_ObjectList* list = m_pHost->GetBallList();
    if (!io || !list)
        return false;
    // Only the loose level has a place beside it; in pack mode there is none.
    const std::optional<std::string> level = io->GetFullPath(m_pHost->GetLevelID());
    if (!level || *level == "None")
        return false;
    const std::string path = *level + kLayoutSuffix;
    std::string error;
    if (!plat::ReplaceFileAtomically(path, RV_PuzzleLayoutBytes(*list), 0644, &error)) {
        RV_GetLog().Write("ERROR: puzzle layout not written to ").Write(path).Write(": ")
            .Write(error).Write("\n");
        return false;
    }
    RV_GetLog().Write("INFO: puzzle layout written to ").Write(path).Write("\n");
    return true;
}
