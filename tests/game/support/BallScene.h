#pragma once
// A scene for the tests of the balls: content with the ball, special-ball and decoration
// descriptions, the real physics world with its walls, every ball automat registered, and a host
// whose pointer, button, level state, gravity, force zones and clock the test sets and whose
// sounds and mouse capture it records.
#include <memory>
#include <string>
#include <vector>

#include "Kernel/scene/RV_ObjectList.h"
#include "game/automats/RV_BallAutomat.h"
#include "game/automats/RV_EffectAutomats.h"
#include "game/automats/RV_SpawnAutomat.h"
#include "game/automats/RV_SpecialBallAutomats.h"
#include "game/physics/RV_BallHost.h"
#include "game/physics/RV_PhysicsWorld.h"
#include "platform/base/Random.h"
#include "tests/support/SceneFixture.h"

namespace balltest {

struct PlayedSound {
    ResourceID object;
    ResourceID event;
    const CRV_SoundOwner* owner;
    float factor;
};

class TestBallHost : public CRV_BallHost {
public:
    plat::physics::World* GetPhysicsWorld() override { return world; }
    int32_t GetBallMaterial() override { return ballMaterial; }
    int32_t GetWallMaterial() override { return wallMaterial; }
    CRV_NameServer* GetNameServer() override { return names; }
    CRV_GameObjectServer* GetGameObjectServer() override { return objects; }
    void GetPointer(int32_t& x, int32_t& y) override { x = mouseX, y = mouseY; }
    bool IsLeftButtonDown() override { return button; }
    void SetCapture() override { ++captures, captured = true; }
    void ReleaseCapture() override { captured = false; }
    uint8_t& BallHeld() override { return ballHeld; }
    bool IsLevelWon() override { return won; }
    bool IsLevelLost() override { return lost; }
    bool IsLevelStartPending() override { return startPending; }
    bool AreArrowsOn() override { return arrows; }
    bool IsAwaitedByTrigger(const CRV_GameObject* ball) override { return ball && ball == awaited; }
    bool IsPuzzleLevel() override { return puzzle; }
    float GetGravity() override { return gravity; }
    size_t GetForceZoneCount() override { return zones.size(); }
    RV_ForceZoneView GetForceZone(size_t i) override { return zones.at(i); }
    void PlayStateSounds(ResourceID object, ResourceID event, const CRV_SoundOwner* owner,
                         float factor) override {
        sounds.push_back({object, event, owner, factor});
    }
    CRV_ObjectList* GetBallList() override { return ballList; }
    CRV_ObjectList* GetStoneList() override { return stoneList; }
    ResourceID GetColorAutomatID() override { return colorAutomat; }
    int32_t GetLevelTimeMs() override { return levelMs; }
    int32_t GetTimeLimitSeconds() override { return limitSeconds; }
    void RewindClock(int32_t target) override { rewindTarget = target, rewinding = true; }
    ResourceID GetLevelID() override { return levelID; }
    uint8_t GetComboLength() override { return comboLength; }
    int32_t GetPuzzleTolerance() override { return tolerance; }
    std::span<const RV_PuzzlePieceView> GetPuzzlePieces() override { return pieces; }
    CRV_ObjectList* GetBall1List() override { return ball1List; }
    CRV_ObjectList* GetPrizeList() override { return prizeList; }
    int32_t& GameScore() override { return gameScore; }
    int32_t& LevelScore() override { return levelScore; }
    void SetLevelWon() override { won = true; }
    void StopPhysics() override { physicsRunning = false; }
    ResourceID GetLevelSoundKey() override { return soundKey; }
    ResourceID GetDigitID() override { return digit; }
    void ReleaseLeftButton() override { button = false, buttonReleases++; }
    CRV_IOManager* GetIOManager() override { return io; }
    CRV_PathServer* GetPathServer() override { return paths; }

    // Sounds of one event (and object, unless none).
    size_t Count(ResourceID event, ResourceID object = RV_NONE_ID) const {
        size_t n = 0;
        for (const PlayedSound& s : sounds)
            n += s.event == event && (object == RV_NONE_ID || s.object == object);
        return n;
    }

    plat::physics::World* world = nullptr;
    int32_t ballMaterial = 0, wallMaterial = 0;
    CRV_NameServer* names = nullptr;
    CRV_GameObjectServer* objects = nullptr;
    int32_t mouseX = 0, mouseY = 0;
    bool button = false, captured = false;
    int captures = 0;
    uint8_t ballHeld = 0;
    bool won = false, lost = false, startPending = false, arrows = true, puzzle = false;
    const CRV_GameObject* awaited = nullptr; // the ball a trigger waits on
    float gravity = 0;
    std::vector<RV_ForceZoneView> zones;
    std::vector<PlayedSound> sounds;
    CRV_ObjectList* ballList = nullptr;
    CRV_ObjectList* stoneList = nullptr;
    ResourceID colorAutomat = RV_NONE_ID;
    int32_t levelMs = 0, limitSeconds = 0, rewindTarget = -1;
    bool rewinding = false;
    ResourceID levelID = RV_NONE_ID, soundKey = RV_NONE_ID, digit = RV_NONE_ID;
    uint8_t comboLength = 3;
    int32_t tolerance = 4;
    std::vector<RV_PuzzlePieceView> pieces;
    CRV_ObjectList* ball1List = nullptr;
    CRV_ObjectList* prizeList = nullptr;
    int32_t gameScore = 0, levelScore = 0;
    bool physicsRunning = true;
    int buttonReleases = 0;
    CRV_IOManager* io = nullptr;
    CRV_PathServer* paths = nullptr;
};

// The star thrown by a shuriken: only its velocity block (its flight is another automat's).
class StarBlockAutomat : public CRV_Automat {
public:
    using CRV_Automat::CRV_Automat;
    void Attach(CRV_GameObject* o) override { AttachData<StarData>(o); }
};

struct BallContent : SceneContent {
    int sounds;
    ResourceID ballNation, stoneNation, effectNation;
    ResourceID aBall, aArrow, aBomb, aColor, aShuriken, aTime, aStar, aPlain;
    ResourceID blue, joker, stone, colour, bomb, shuriken, timeBall, obstacle;
    ResourceID x2, x3, x4, glow, arrows, arrow, ripple, particle, star, timeFx, explosion;
    ResourceID fuse, shade, dial, part;
    ResourceID material, shadeTexture, ballTexture;
    ResourceID knock, petrify, death, action, transform;
    int shadeFrames;
    // The rules, spawners, obstacles, flowers and effects.
    ResourceID ball1Nation, prizeNation;
    ResourceID aSpawn, aStone, aFlower, aRing, aVolna, aSmoke, aClock, aBlick, aExplosion, aEye,
        aBallStar, aColorStar;
    ResourceID combo, assembled, birth;
    ResourceID digit, flower, ring, spawner, rock, prize, ball1;
    ResourceID kindSix; // an object of kind 6 among the balls
    ResourceID mark;    // a mark over the balls with no automat of its own, as a ball's glow
    ResourceID fxVolna, fxSmoke, fxClock, fxBlick, fxExplosion, fxEye, fxBallStar, fxColorStar;
    ResourceID explosionTexture;
    ResourceID flowerPath[3];
    // Ordinary balls "B<first><second><s|v>.god" of the colours 0-3, sideways or one above the
    // other.
    ResourceID twoColour[4][4][2];
    static constexpr int kExplosionFrames = 8;
    static constexpr float kExplosionMs = 800;

    explicit BallContent(int colourFrames = 3);
    std::unique_ptr<CRV_GameObjectDesc> Desc(ResourceID nation, ResourceID automat, int32_t kind,
                                             float diameter = 40);
};

struct BallScene {
    explicit BallScene(int colourFrames = 3);
    ~BallScene();

    // A new object of the description at (x, y) as a spawner leaves it: launch angle and speed,
    // multiplier code.
    CRV_GameObject* Create(ResourceID id, float x, float y, float angle = 0, int32_t speed = 0,
                           int32_t multiplier = 0);
    // Runs the object's own handlers (no physics) until its birth is over.
    void Bear(CRV_GameObject* o);
    // A live ball at (x, y).
    CRV_GameObject* Live(ResourceID id, float x, float y);
    // One frame: a physics step when the stepping rule says so, then every list's update.
    void Frame(float ms = 10);
    // Only the physics step of `ms`.
    void Step(float ms = 10);
    BallData* Data(CRV_GameObject* o) { return static_cast<BallData*>(o->m_pAutomatData.get()); }
    void Point(float gx, float gy) {
        host.mouseX = int32_t(gx + 400);
        host.mouseY = int32_t(300 - gy);
    }

    BallContent content;
    std::unique_ptr<Scene> scene;
    TestBallHost host;
    std::unique_ptr<plat::physics::World> world;
    WallBodies walls{};
    int32_t wallMaterial = 0;
    CRV_PhysicsStepper stepper;
    std::unique_ptr<CRV_BallAutomat> ball;
    std::unique_ptr<CRV_BallArrowAutomat> arrowAutomat;
    std::unique_ptr<CRV_BombAutomat> bombAutomat;
    std::unique_ptr<CRV_ColorAutomat> colorAutomat;
    std::unique_ptr<CRV_ShurikenAutomat> shurikenAutomat;
    std::unique_ptr<CRV_TimeBallAutomat> timeAutomat;
    std::unique_ptr<StarBlockAutomat> starAutomat;
    std::unique_ptr<CountingAutomat> plainAutomat;
    std::unique_ptr<CRV_SpawnAutomat> spawnAutomat;
    std::unique_ptr<CRV_StoneAutomat> stoneAutomat;
    std::unique_ptr<CRV_FlowerAutomat> flowerAutomat;
    std::unique_ptr<CRV_FlowerKrugAutomat> ringAutomat;
    std::unique_ptr<CRV_VolnaAutomat> volnaAutomat;
    std::unique_ptr<CRV_SmokeAutomat> smokeAutomat;
    std::unique_ptr<CRV_ClockAutomat> clockAutomat;
    std::unique_ptr<CRV_BlickAutomat> blickAutomat;
    std::unique_ptr<CRV_ExplosionAutomat> explosionAutomat;
    std::unique_ptr<CRV_EyeAutomat> eyeAutomat;
    std::unique_ptr<CRV_BallStarAutomat> ballStarAutomat;
    std::unique_ptr<CRV_ColorStarAutomat> colorStarAutomat;
    std::unique_ptr<CRV_StarAutomat> flyingStarAutomat; // in place of the block-only star on demand
    // Makes "Звезда.god" fly (and kill) rather than only carry its velocity.
    void UseFlyingStars();
};

} // namespace balltest
