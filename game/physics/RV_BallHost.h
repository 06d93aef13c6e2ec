#pragma once
// What the balls and their contacts need of the game: the physics world, the pointer, the mouse
// capture, the level's state, gravity and force zones, the object lists, sounds and the level
// clock. The main frame answers through an adapter; tests answer with tables of their own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Kernel/resource/RV_NameServer.h" // ResourceID
#include "game/level/RV_Level.h"

class CRV_GameObject;
class CRV_GameObjectServer;
class CRV_IOManager;
class CRV_ObjectList;
class CRV_PathServer;
class CRV_SoundOwner;
namespace plat::physics {
class World;
}

// One force vector of a zone, game units.
struct RV_ZoneForce {
    float x = 0;
    float y = 0;
};

// A force zone of the level: a rectangle in client pixels (origin top left, y down) and the
// forces it adds to every ball strictly inside it.
struct RV_ForceZoneView {
    float x = 0, y = 0, width = 0, height = 0;
    std::span<const RV_ZoneForce> forces;
};

// One piece of a puzzle level's target layout: a description and its place, game units.
using RV_PuzzlePieceView = PuzzlePiece;

// The resource IDs the balls look up by name, resolved once per host.
struct RV_BallNames {
    ResourceID idBlue = RV_NONE_ID;       // "Синий.god"
    ResourceID idStone = RV_NONE_ID;      // "Каменный.god"
    ResourceID idColour = RV_NONE_ID;     // "Цветной.god"
    ResourceID idKnock = RV_NONE_ID;      // "sСтуканье"
    ResourceID idPetrify = RV_NONE_ID;    // "sОкаменение"
    ResourceID idDeath = RV_NONE_ID;      // "sСмерть"
    ResourceID idAction = RV_NONE_ID;     // "sДействие"
    ResourceID idTransform = RV_NONE_ID;  // "sПревращение"
    ResourceID idRipple = RV_NONE_ID;     // "volna.god"
    ResourceID idParticle = RV_NONE_ID;   // "BallStar.god"
    ResourceID idGlow = RV_NONE_ID;       // "BallsGlow.god"
    ResourceID idArrows = RV_NONE_ID;     // "BallArrow.god"
    ResourceID idOverlay[3] = {RV_NONE_ID, RV_NONE_ID, RV_NONE_ID}; // "X2.god", "X3.god", "X4.god"
    ResourceID idExplosion = RV_NONE_ID;  // "BombExplosion.god"
    ResourceID idStar = RV_NONE_ID;       // "Звезда.god"
    ResourceID idTimeEffect = RV_NONE_ID; // "_Time.god"
    ResourceID idCombo = RV_NONE_ID;      // "sКомба"
    ResourceID idAssembled = RV_NONE_ID;  // "sСборкаЗадания"
    ResourceID idBirth = RV_NONE_ID;      // "sРождение"
    ResourceID idBomb = RV_NONE_ID;       // "Бомба.god"
    ResourceID idShuriken = RV_NONE_ID;   // "Шурикен.god"
    ResourceID idFlower = RV_NONE_ID;     // "Flower.god"
    ResourceID idFlowerRing = RV_NONE_ID; // "FlowerKrug.god"
    ResourceID idFlowerPath[3] = {RV_NONE_ID, RV_NONE_ID, RV_NONE_ID}; // "FlowerPath1-3.pth"
};
RV_BallNames RV_ResolveBallNames(CRV_NameServer* names);

class CRV_BallHost {
public:
    virtual ~CRV_BallHost() = default;

    virtual plat::physics::World* GetPhysicsWorld() = 0;
    virtual int32_t GetBallMaterial() = 0;
    // The group of the walls and obstacles.
    virtual int32_t GetWallMaterial() = 0;
    virtual CRV_NameServer* GetNameServer() = 0;
    virtual CRV_GameObjectServer* GetGameObjectServer() = 0;

    // The pointer in client pixels and whether the left button is down.
    virtual void GetPointer(int32_t& x, int32_t& y) = 0;
    virtual bool IsLeftButtonDown() = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;

    // A ball is held by the mouse (the combo rule clears it to let go).
    virtual uint8_t& BallHeld() = 0;
    virtual bool IsLevelWon() = 0;
    virtual bool IsLevelLost() = 0;
    // A level-start form is up: the level has not begun.
    virtual bool IsLevelStartPending() = 0;
    // The hint-arrows setting.
    virtual bool AreArrowsOn() = 0;
    // A level trigger still waits on this ball (the tutorial's ball until its page has
    // turned): chains leave it alone.
    virtual bool IsAwaitedByTrigger(const CRV_GameObject* ball) = 0;
    virtual bool IsPuzzleLevel() = 0;

    // The current level's gravity and force zones (none without a level).
    virtual float GetGravity() = 0;
    virtual size_t GetForceZoneCount() = 0;
    virtual RV_ForceZoneView GetForceZone(size_t index) = 0;

    // Plays the sound-state record of (object, event); no record plays nothing.
    virtual void PlayStateSounds(ResourceID object, ResourceID event, const CRV_SoundOwner* owner,
                                 float factor) = 0;

    // The lists of the nations "BallNation" and "StoneNation"; null when there is none.
    virtual CRV_ObjectList* GetBallList() = 0;
    virtual CRV_ObjectList* GetStoneList() = 0;
    virtual ResourceID GetColorAutomatID() = 0;

    // The level clock (ms), the level's time limit (s), and winding the clock back to `targetMs`.
    virtual int32_t GetLevelTimeMs() = 0;
    virtual int32_t GetTimeLimitSeconds() = 0;
    virtual void RewindClock(int32_t targetMs) = 0;

    // --- what the rules need of the level and the frame ---
    // The current level's resource ID (none without a level), its minimum combo length, puzzle
    // tolerance and target layout (none without a piece list).
    virtual ResourceID GetLevelID() = 0;
    virtual uint8_t GetComboLength() = 0;
    virtual int32_t GetPuzzleTolerance() = 0;
    virtual std::span<const RV_PuzzlePieceView> GetPuzzlePieces() = 0;
    // The lists of the nations "Ball1Nation" and "PrizeNation"; null when there is none.
    virtual CRV_ObjectList* GetBall1List() = 0;
    virtual CRV_ObjectList* GetPrizeList() = 0;
    // The game and level scores; the rules add to them.
    virtual int32_t& GameScore() = 0;
    virtual int32_t& LevelScore() = 0;
    virtual void SetLevelWon() = 0;
    virtual void StopPhysics() = 0;
    // The key the level sounds are filed under ("s_Level01.lvl") and the popup ("Digit.god").
    virtual ResourceID GetLevelSoundKey() = 0;
    virtual ResourceID GetDigitID() = 0;
    // Lets go of the message-driven left button, as if it had been released.
    virtual void ReleaseLeftButton() = 0;
    // Lets go of the ball the player holds: no hold, the left button up, the capture released.
    void LetGoOfBall() {
        BallHeld() = 0;
        ReleaseLeftButton();
        ReleaseCapture();
    }
    virtual CRV_IOManager* GetIOManager() = 0;
    virtual CRV_PathServer* GetPathServer() = 0;

    const RV_BallNames& Names() {
        if (!m_bNamesResolved) {
            m_Names = RV_ResolveBallNames(GetNameServer());
            m_bNamesResolved = true;
        }
        return m_Names;
    }

private:
    RV_BallNames m_Names;
    bool m_bNamesResolved = false;
};
