// The main frame as the balls see it, and the creation of its physics world.
#include <vector>

#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_GameMainFrame.h"
#include "game/level/RV_Level.h"
#include "game/physics/RV_BallHost.h"
#include "game/physics/RV_PhysicsWorld.h"
#include "platform/window/Cursor.h"

namespace {

class CRV_FrameBallHost final : public CRV_BallHost {
public:
    // Only a reference to the frame is kept, so the frame has to outlive this host.
    explicit CRV_FrameBallHost(CRV_GameMainFrame& frame) : m_Frame(frame) {}

    // The frame keeps ownership. CreatePhysicsWorld replaces the world, so a pointer fetched
    // before that call must not be used after it.
    plat::physics::World* GetPhysicsWorld() override { return m_Frame.m_pNewtonWorld.get(); }
    // This number and the wall's are the group numbers that RV_BuildPhysicsWorld writes into the
    // frame; they belong to the current world and change meaning with it.
    int32_t GetBallMaterial() override { return m_Frame.m_nBallMaterial; }
    int32_t GetWallMaterial() override { return m_Frame.m_nWallMaterial; }
    CRV_NameServer* GetNameServer() override { return m_Frame.GetNameServer(); }
    CRV_GameObjectServer* GetGameObjectServer() override { return m_Frame.GetGameObjectServer(); }

    void GetPointer(int32_t& x, int32_t& y) override {
        // Both are zeroed first, so that without an input state the caller reads (0, 0) and not
        // stale values.
        x = y = 0;
        if (CRV_InputState* input = m_Frame.GetInputState())
            input->GetPointer(x, y);
    }
    bool IsLeftButtonDown() override {
        CRV_InputState* input = m_Frame.GetInputState();
        // Without an input state the button counts as up.
        return input && input->GetButton(0) != 0;
    }
    void SetCapture() override { m_Frame.GetCursor().SetCapture(); }
    void ReleaseCapture() override { m_Frame.GetCursor().ReleaseCapture(); }

    // A reference to the frame's own flag: what a caller assigns is at once seen by everything
    // that reads the frame. GameScore and LevelScore work the same way.
    uint8_t& BallHeld() override { return m_Frame.m_bBallHeld; }
    bool IsLevelWon() override { return m_Frame.m_bLevelWon != 0; }
    bool IsLevelLost() override { return m_Frame.m_bLevelLost != 0; }
    bool IsLevelStartPending() override { return m_Frame.m_bLevelStartPending != 0; }
    bool AreArrowsOn() override { return m_Frame.m_bArrows != 0; }
    bool IsAwaitedByTrigger(const CRV_GameObject* ball) override {
        const CRV_TriggerServer* triggers = m_Frame.GetTriggerServer();
        // Without a trigger server no ball counts as awaited.
        return triggers && triggers->IsAwaiting(ball);
    }

    // The current level's header and force zones; without a level, none.
    bool IsPuzzleLevel() override { return m_Frame.m_pLevel && m_Frame.m_pLevel->Header().nPuzzle == 1; }
    float GetGravity() override { return m_Frame.m_pLevel ? m_Frame.m_pLevel->Header().fGravity : 0; }
    size_t GetForceZoneCount() override {
        return m_Frame.m_pLevel ? m_Frame.m_pLevel->ForceZones().size() : 0;
    }
    // Gives an empty view for a missing level or an index past the last zone. That one check also
    // covers m_ZoneForces, which is rebuilt with one entry per zone of the same level.
    RV_ForceZoneView GetForceZone(size_t index) override {
        const CRV_Level* level = m_Frame.m_pLevel;
        if (!level || index >= level->ForceZones().size())
            return {};
        // The zones' forces in the balls' form, made once per level.
        if (level != m_pZonesOf || level->m_nLevelID != m_idZonesOf) {
            // The rebuild is keyed on the address and the level ID together, since a different
            // level may come to lie at the same address. Without the clear, the old level's lists
            // would stay in front and shift all the indexes.
            m_ZoneForces.clear();
            for (const ForceZone& z : level->ForceZones()) {
                // A zone without forces still gets its empty list, so list i belongs to zone i.
                // The reference stays good in the inner loop because the outer vector grows only
                // at the next zone.
                std::vector<RV_ZoneForce>& forces = m_ZoneForces.emplace_back();
                for (const auto& f : z.forces)
                    forces.push_back({f[0], f[1]});
            }
            // The key is stored after the lists are complete; later calls for this level then go
            // straight to the lookup below.
            m_pZonesOf = level;
            m_idZonesOf = level->m_nLevelID;
        }
        const ForceZone& z = level->ForceZones().at(index);
        return {z.x, z.y, z.width, z.height, m_ZoneForces.at(index)};
    }
    int32_t GetTimeLimitSeconds() override {
        return m_Frame.m_pLevel ? m_Frame.m_pLevel->Header().nTimeLimit : 0;
    }

    void PlayStateSounds(ResourceID object, ResourceID event, const CRV_SoundOwner* owner,
                         float factor) override {
        // Without a sound state table the call is silent.
        if (CRV_SoundStateTable* table = m_Frame.GetSoundStateTable())
            table->PlayStateSounds(object, event, owner, factor, 0);
    }

    // The list is looked up by the nation number at each call, so a change of m_nBallNation in the
    // frame takes effect at once.
    CRV_ObjectList* GetBallList() override { return m_Frame.GetObjectList(m_Frame.m_nBallNation); }
    CRV_ObjectList* GetStoneList() override {
        return m_Frame.GetObjectList(m_Frame.m_nStoneNation);
    }
    ResourceID GetColorAutomatID() override { return m_Frame.m_idColorAutomat; }

    int32_t GetLevelTimeMs() override { return m_Frame.m_nLevelTimeMs; }
    // Only records the request, target first and then the flag. The level time that GetLevelTimeMs
    // returns is not changed here.
    void RewindClock(int32_t targetMs) override {
        m_Frame.m_nTimeRewindTarget = targetMs;
        m_Frame.m_bTimeRewind = 1;
    }

    ResourceID GetLevelID() override {
        return m_Frame.m_pLevel ? m_Frame.m_pLevel->m_nLevelID : RV_NONE_ID;
    }
    uint8_t GetComboLength() override {
        return m_Frame.m_pLevel ? m_Frame.m_pLevel->Header().nComboLength : 0;
    }
    int32_t GetPuzzleTolerance() override {
        return m_Frame.m_pLevel ? m_Frame.m_pLevel->Header().nPuzzleTolerance : 0;
    }
    std::span<const RV_PuzzlePieceView> GetPuzzlePieces() override {
        const std::vector<PuzzlePiece>* pieces =
            m_Frame.m_pLevel ? m_Frame.m_pLevel->PuzzlePieces() : nullptr;
        // Null stands for no level as well as for a level without pieces; both give an empty span.
        if (!pieces)
            return {};
        // The span looks into the level's own vector and must not be kept beyond the level's life
        // or a change of its pieces.
        return {pieces->data(), pieces->size()};
    }
    CRV_ObjectList* GetBall1List() override { return m_Frame.GetObjectList(m_Frame.m_nBall1Nation); }
    CRV_ObjectList* GetPrizeList() override { return m_Frame.GetObjectList(m_Frame.m_nPrizeNation); }
    int32_t& GameScore() override { return m_Frame.m_nGameScore; }
    int32_t& LevelScore() override { return m_Frame.m_nLevelScore; }
    void SetLevelWon() override { m_Frame.m_bLevelWon = 1; }
    // Clears the running flag only; the world and its bodies stay.
    void StopPhysics() override { m_Frame.m_bPhysicsRunning = 0; }
    // The same ID is returned whichever level is current, unlike GetLevelID.
    ResourceID GetLevelSoundKey() override { return m_Frame.m_idFirstStrategyLevel; }
    ResourceID GetDigitID() override { return m_Frame.m_idDigit; }
    void ReleaseLeftButton() override {
        // Writes 0 to the same button 0 that IsLeftButtonDown reads.
        if (CRV_InputState* input = m_Frame.GetInputState())
            input->SetButton(0, 0);
    }
    CRV_IOManager* GetIOManager() override { return m_Frame.GetIOManager(); }
    CRV_PathServer* GetPathServer() override {
        CRV_ResourceServers* servers = m_Frame.GetResourceServers();
        return servers ? servers->GetPathServer() : nullptr;
    }

private:
    CRV_GameMainFrame& m_Frame;
    std::vector<std::vector<RV_ZoneForce>> m_ZoneForces;
    // The level last converted. It is compared but not dereferenced, so it does no harm once that
    // level is gone.
    const CRV_Level* m_pZonesOf = nullptr;
    ResourceID m_idZonesOf = RV_NONE_ID;
};

} // namespace

// Callers see only the CRV_BallHost interface; the class itself stays private to these lines.
std::unique_ptr<CRV_BallHost> RV_MakeFrameBallHost(CRV_GameMainFrame& frame) {
    return std::make_unique<CRV_FrameBallHost>(frame);
}

// May be called again for a fresh world: the host is made once and kept, while the world is new
// each time.
void CRV_GameMainFrame::CreatePhysicsWorld() {
    if (!m_pBallHost)
        m_pBallHost = RV_MakeFrameBallHost(*this);
    // The new world is built before the assignment destroys the old one. From here until the next
    // call returns, m_pWallBodies and the two group numbers still describe the old world.
    m_pNewtonWorld = std::make_unique<plat::physics::World>();
    // Refills the walls and group numbers in the frame. The raw host pointer goes into the contact
    // callbacks, so the host must live as long as the world can step.
    RV_BuildPhysicsWorld(*m_pNewtonWorld, m_pBallHost.get(), m_pWallBodies, m_nBallMaterial,
                         m_nWallMaterial);
}
