#pragma once
// The main frame: the game's central object. It owns the window's place in the game, every engine
// server, the current level and the live values the forms show, handles the window's messages
// and drives every frame.
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Kernel/resource/RV_NameServer.h" // ResourceID
#include "Kernel/core/RV_PtrArray.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_FrameHost.h"
#include "game/players/RV_Players.h"
#include "platform/render/Mat4.h"
#include "platform/render/RenderTypes.h"
#include "platform/window/Messages.h"

class CRV_Application;
class CRV_GameWindow;
class CRV_IOManager;
class CRV_SoundServer;
class CRV_DirectInput;
class CRV_InputState;
class CRV_MusicServer;
class CRV_SoundStateTable;
class CRV_FormManager;
class CRV_DirectMusic;
class CRV_ResourceServers;
class CRV_CommandServer;
class CRV_TriggerServer;
class CRV_GameObjectServer;
class CRV_FontServer;
class CRV_Level;
class CRV_FrameTimer;
class CRV_Automat;
class CRV_Form;
class CRV_ObjectList;
class CRV_Registry;
class CRV_GameObject;
class CRV_ServerGraphics;
struct CRV_UserRecord;
struct RenderTargetEntry;
namespace plat {
class RenderDevice;
class Cursor;
class ReadOnlyFile;
} // namespace plat
namespace plat::physics {
class World;
class Body;
} // namespace plat::physics
class CRV_BallHost;
class CRV_VariableTable;
class CRV_CommandTable;
class CRV_ComboRule;
class CRV_PuzzleRule;

// The game mode (stored and shown as its number).
enum class RV_GameMode : int32_t { Strategy = 0, Puzzle = 1, Arcade = 2 };

inline constexpr int32_t kClientWidth = 800;
inline constexpr int32_t kClientHeight = 600;
inline constexpr int32_t kLanguageRussian = 1049;
inline constexpr int32_t kLanguageEnglish = 1033;
inline constexpr int kHallRows = 10;
inline constexpr int kStageCount = 9;
inline constexpr int32_t kLevelsPerMode = 60;
inline constexpr int32_t kPuzzleLevelsWon = 30; // the puzzle range of the win sequence

// The window's outer size and position for a client area of 800 x 600, centred on the screen.
struct RV_WindowGeometry {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
RV_WindowGeometry ComputeWindowGeometry(int32_t screenWidth, int32_t screenHeight,
                                        int32_t frameWidth, int32_t frameHeight,
                                        int32_t captionHeight);
// The text language: "Language.dat" in the program folder holding "419" is Russian, any other
// content English; without the file the locale (LC_ALL, then LC_MESSAGES, then LANG) beginning
// with "ru" is Russian, anything else English.
// Gathers a frame's time for the physics world: once more than 3.84 ms have gathered, the step in
// seconds (at most 10 ms of it) and the gathered time starts again; otherwise 0.
float AccumulatePhysics(float& accumMs, float ms);
// A frame's physics: its time goes to AccumulatePhysics in slices that never carry the gathered
// time past the 10 ms step, so that frames of up to kPhysicsMaxStepsPerFrame steps (a frame of a
// display's refresh among them) keep the world at real time; `step` is called with each step's
// seconds. Time beyond that many steps is dropped: after a stall the world runs slower than real
// time rather than all at once. Returns the number of steps.
inline constexpr int kPhysicsMaxStepsPerFrame = 4;
int StepPhysicsForFrame(float& accumMs, float ms, const std::function<void(float)>& step);
// "mm:ss" of the level time and "hh:mm:ss" of the total time, both held to 0..99:59:59 (NaN 0).
void FormatClockTexts(float levelSeconds, float totalSeconds, char (&level)[10], char (&total)[10]);
int32_t ChooseLanguage(const std::string& baseFolder, const char* lcAll, const char* lcMessages,
                       const char* lang);

struct RV_Point {
    int32_t x = 0;
    int32_t y = 0;
};

class CRV_GameMainFrame : public CRV_FrameHost {
public:
    explicit CRV_GameMainFrame(CRV_Application* application);
    virtual ~CRV_GameMainFrame();
    CRV_GameMainFrame(const CRV_GameMainFrame&) = delete;
    CRV_GameMainFrame& operator=(const CRV_GameMainFrame&) = delete;

    // --- window ---
    // Makes the game window: the class name is its title; `windowed` chooses a framed window of
    // the given client size or full screen. Logs and returns false when it cannot be made.
    bool CreateMainWindow(const char* className, bool windowed, int32_t x, int32_t y, int32_t width,
                          int32_t height);
    virtual bool MoveWindow(int32_t x, int32_t y, int32_t width, int32_t height);
    // Hides the window and lets go of it; the application destroys it at shutdown, after the
    // drawing device. False without a window.
    virtual bool DestroyMainWindow();
    // From then on Update does nothing; the window is hidden and the system cursor shown.
    virtual void HideWindow();

    // --- start-up, frames ---
    virtual void Init() {}
    virtual void Start() {}
    // The automat table by flat index of the automat names, and the default automat.
    virtual void RegisterAutomats();
    void ReleaseAutomats();
    // One object list and one ID list per nation; the ID lists are filled only from the loose
    // tree. Fatal when "CreateEnemyChekingData.dat" cannot be opened.
    virtual void LoadEnemyCheckingData();
    void ReleaseNationLists();

    // --- levels (RV_GameMainFrame_Level.cpp) ---
    // The one switch between screens: tears the old level down, loads and builds `id` and opens
    // the screen that belongs to it. With resetGraphics the textures are read again.
    CRV_Level* LoadLevel(ResourceID id, bool resetGraphics);
    void DestroyLevel();
    // Reads the level resource into m_pLevel.
    void LoadLevelData(ResourceID id);
    // The current level's ID, none without a level.
    ResourceID CurrentLevelID() const;
    // Whether `id` is one of the `count` levels from `first` (never for none).
    static bool InRange(ResourceID id, ResourceID first, int32_t count);
    // Any level but the main menu, the loading screen and the logo.
    bool IsGameLevel(ResourceID id) const;
    // The current player's record, or null when there is no valid current player.
    CRV_UserRecord* CurrentUserRecord();
    virtual bool CreateSoundScreen() { return true; }
    virtual void SetupRenderStates() {}
    virtual void LoadSettings() {}
    // Players, settings and level tables (game/players): the game's frame does them.
    virtual void SaveSettings() {}
    virtual void LoadUsers() {}
    virtual void SaveUsers() {}
    virtual void LoadLevelTables() {}
    // One frame; does nothing without a level, while hidden, once the loop has ended or while
    // inactive.
    virtual void Update(int32_t active, float ms);
    // The frame's work in its fixed order (RV_GameMainFrame_Frame.cpp).
    virtual void ProcessFrame(float ms);
    // Reads the pointer position from the input state and discards it.
    virtual void RefreshInput(float ms);
    // Runs the named command with no sender, as the Escape and Pause keys do.
    void RunCommand(const char* name);
    // The frame timer's update callback.
    static void UpdateThunk(CRV_GameMainFrame* frame, int32_t active, float ms);

    // --- drawing device (RV_GameMainFrame_Device.cpp) ---
    // Makes the device for the window (windowed or full screen by m_bWindowed) and the sprite;
    // 0, failures throw.
    int32_t CreateDevice();
    // The first 800 x 600 display mode of a usable format and the back buffer it allows.
    plat::Format ChooseDisplayFormat();
    void SetWindowed() override;
    void SetFullscreen() override;
    bool IsWindowed() const override { return m_bWindowed != 0; }
    virtual int32_t SetCamera(const plat::Vec3& eye, const plat::Vec3& at, const plat::Vec3& up,
                              float fovOrWidth, uint8_t perspective, float zNear, float zFar) {
        return 0;
    }
    // 0, or the code of the first failure (logged; the other entries are still made).
    virtual int32_t RestoreRenderTargets();
    virtual int32_t ReleaseRenderTargets();
    // Null when there is no list.
    RenderTargetEntry* AddRenderTarget(uint32_t width, uint32_t height) override;
    void RemoveRenderTarget(RenderTargetEntry* entry) override;
    // "v. 1.0.9" from the build's version.
    std::string FormatFileVersion();
    // The gamma ramp of a brightness of 2000..10000 (5000 = neutral); others are clamped.
    void ApplyBrightness(int32_t brightness);
    // The reset sequence of a mode switch and of a lost device.
    void ResetDevice(const plat::PresentParameters& params);
    // The current level's camera (eye, at, up, field of view); false without a level.
    virtual bool GetLevelCamera(plat::Vec3& eye, plat::Vec3& at, plat::Vec3& up, float& fov);

    // --- physics (game/physics) ---
    // The world, its four walls and the two material groups; once, during start-up.
    void CreatePhysicsWorld();

    // --- rules (game/rules) ---
    // The combo check of a frame; the assembly check of a puzzle level (true when completed now);
    // the puzzle editor's layout file (true when written). This class does none of them.
    virtual bool CheckCombos() { return false; }
    virtual bool CheckPuzzleAssembly() { return false; }
    virtual bool WritePuzzleLayout() { return true; }

    // --- named variables ---
    // Binds every variable name the table holds to its live value, with its kind: texts that
    // the player never edits ("FileVersion", the stage labels) read-only.
    virtual void BindVariables();
    // The live value of a variable ID; null for -1, an ID of another group, one beyond the
    // table or a name without a value.
    virtual void* GetVariable(ResourceID id);

    // The first object, over the object lists in order and each list in order (active or not),
    // whose level-record tag equals `tag`; null when none.
    CRV_GameObject* FindObjectByTag(int32_t tag) override;
    // Kept until level switching carries it out between frames.
    void RequestLevel(ResourceID id) override { m_idRequestedLevel = id; }
    CRV_VariableTable* GetVariables() override { return m_pVariableTable.get(); }
    int32_t GetPlayerCount() override;
    void SetCurrentPlayer(int32_t index) override { m_nCurrentUser = index; }
    void PostQuit(int32_t exitCode) override;

    // --- the servers the engine reaches through the frame ---
    CRV_NameServer* GetNameServer() override { return m_pNameServer.get(); }
    CRV_IOManager* GetIOManager() override { return m_pIOManager.get(); }
    plat::RenderDevice* GetDevice() override { return m_pDevice; }
    CRV_InputState* GetInputState() override { return m_pInputState.get(); }
    CRV_SoundServer* GetSoundServer() override { return m_pSoundServer.get(); }
    CRV_SoundStateTable* GetSoundStateTable() override { return m_pSoundStateTable.get(); }
    CRV_FontServer* GetFontServer() override { return m_pFontServer.get(); }
    CRV_FormManager* GetFormManager() override { return m_pFormManager.get(); }
    CRV_CommandServer* GetCommandServer() override { return m_pCommandServer.get(); }
    CRV_TriggerServer* GetTriggerServer() const { return m_pTriggerServer.get(); }

    // --- what the scene objects need of the frame ---
    CRV_GameObjectServer* GetGameObjectServer() override { return m_pGameObjectServer.get(); }
    CRV_ResourceServers* GetResourceServers() override { return m_pResourceServers.get(); }
    CRV_SceneGraphics* GetSceneGraphics() override;
    CRV_WeaponServer* GetWeaponServer() override;
    int32_t GetObjectListCount() override { return m_pObjectLists ? m_nObjectListCount : 0; }
    CRV_ObjectList* GetObjectList(int32_t index) override;
    int32_t GetAutomatCount() override { return m_pAutomats ? m_nAutomatCount : 0; }
    CRV_Automat* GetAutomat(int32_t index) override;

    // --- messages ---
    // The window procedure: every message of the window's queue except WM_QUIT.
    void WndProc(const plat::WinMessage& msg);
    void HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    virtual void OnChar(CRV_GameMainFrame* sender, uint8_t character) {}
    virtual void OnUserMessage(CRV_GameWindow* window, uintptr_t wParam, intptr_t lParam) {}
    virtual void OnKeyDown(CRV_GameMainFrame* sender, uint32_t key, int32_t modifiers,
                           uint32_t extended);
    virtual void OnKeyUp(CRV_GameMainFrame* sender, uint32_t key, int32_t modifiers);
    virtual void OnMouseMove(CRV_GameMainFrame* sender, int32_t modifiers, uint32_t x, uint32_t y);
    virtual void OnMouseWheel(CRV_GameMainFrame* sender, int32_t delta, uint32_t x, uint32_t y);
    virtual void OnMouseDown(CRV_GameMainFrame* sender, uint32_t flags, uint32_t x, uint32_t y);
    virtual void OnMouseUp(CRV_GameMainFrame* sender, uint32_t flags, uint32_t x, uint32_t y);
    virtual void OnActivate(CRV_GameMainFrame* sender);
    virtual void OnDeactivate(CRV_GameMainFrame* sender);
    // Shows the last picture again (the window was uncovered).
    virtual void OnPaint(CRV_GameMainFrame* sender);
    virtual void OnMoving(CRV_GameMainFrame* sender) {}
    virtual void OnMove(CRV_GameMainFrame* sender) {}
    virtual void OnWindowPosChanged(CRV_GameMainFrame* sender) {}
    virtual void OnCommand(uintptr_t wParam, intptr_t lParam) {}

    // The system cursor and mouse capture of the game window.
    plat::Cursor& GetCursor() const override;
    // Where the 800x600 picture lies in the window now: pointer positions are mapped through it,
    // and full-screen mouse movement is scaled by it so the cursor keeps its speed.
    void ApplyViewport();

    std::shared_ptr<plat::ReadOnlyFile> m_pPack; // the open pack, shared by the IO manager

    // Level tables (one entry per level of the mode)
    uint32_t m_aStrategyLevelTable[60] = {};
    uint32_t m_aArcadeLevelTable[60] = {};

    // Owner and servers: owned, released by the destructor in its fixed order. The trigger
    // server has no class yet and stays null until it comes.
    CRV_Application* m_pApplication; // not owned
    std::unique_ptr<CRV_IOManager> m_pIOManager;
    std::unique_ptr<CRV_SoundServer> m_pSoundServer;
    std::unique_ptr<CRV_DirectInput> m_pDirectInput;
    std::unique_ptr<CRV_InputState> m_pInputState;
    std::unique_ptr<CRV_MusicServer> m_pMusicServer;
    std::unique_ptr<CRV_SoundStateTable> m_pSoundStateTable;
    std::unique_ptr<CRV_FormManager> m_pFormManager;
    std::unique_ptr<CRV_DirectMusic> m_pDirectMusic;
    std::unique_ptr<CRV_NameServer> m_pNameServer;
    std::unique_ptr<CRV_ResourceServers> m_pResourceServers;
    std::unique_ptr<CRV_CommandTable> m_pCommandTable; // the game's commands
    std::unique_ptr<CRV_CommandServer> m_pCommandServer;
    std::unique_ptr<CRV_TriggerServer> m_pTriggerServer;
    std::unique_ptr<CRV_GameObjectServer> m_pGameObjectServer;
    std::unique_ptr<CRV_FontServer> m_pFontServer;
    CRV_Level* m_pLevel = nullptr;
    std::unique_ptr<CRV_FrameTimer> m_pFrameTimer;

    // Window and device
    plat::PresentParameters m_FullscreenParams;
    plat::PresentParameters m_WindowedParams;
    int32_t m_nWindowX = INT32_MIN; // INT32_MIN: centred on the screen
    int32_t m_nWindowY = INT32_MIN;
    int32_t m_nWindowWidth = plat::kPictureWidth; // client area: the window system adds the frame
    int32_t m_nWindowHeight = plat::kPictureHeight;
    uint8_t m_bCharReceived = 0;
    char m_cLastChar = 0;
    uint8_t m_bWindowAlive = 0;
    std::string m_szClassName;
    plat::RenderDevice* m_pDevice = nullptr;
    uint32_t m_nMouseFlags = 0;
    int32_t m_bWindowed = 1;
    int32_t m_nMouseX = 0;
    int32_t m_nMouseY = 0;
    plat::Format m_nDisplayModeFormat = plat::Format::Unknown; // found by ChooseDisplayFormat

    // Game state
    uint8_t m_bBallHeld = 0;
    uint8_t m_bPhysicsRunning = 0;
    uint8_t m_bPuzzleEdit = 0;
    RV_GameMode m_nMode = RV_GameMode::Strategy;
    ResourceID m_idDigit = RV_NONE_ID;
    int32_t m_nBallNation = 0;
    int32_t m_nBall1Nation = 0;
    int32_t m_nPrizeNation = 0;
    int32_t m_nStoneNation = 0;
    ResourceID m_idFitil = RV_NONE_ID;
    ResourceID m_idFirstStrategyLevel = RV_NONE_ID;
    ResourceID m_idFirstPuzzleLevel = RV_NONE_ID;
    ResourceID m_idMainMenuLevel = RV_NONE_ID;
    ResourceID m_idFirstArcadeLevel = RV_NONE_ID;
    ResourceID m_idColorBall = RV_NONE_ID;
    ResourceID m_idLoadingLevel = RV_NONE_ID;
    ResourceID m_idColorAutomat = RV_NONE_ID;
    ResourceID m_idLogoLevel = RV_NONE_ID;
    ResourceID m_idRequestedLevel = RV_NONE_ID; // asked for through RequestLevel

    // Players and hall of fame
    int32_t m_nAutScrollEnd = 0;
    int32_t m_nAutScrollStart = 0;
    int32_t m_nAutScrollVar = 0;
    RV_UserNames m_pUserNames;
    RV_UserRecords m_pUserRecords;
    int32_t m_nCurrentUser = -1;
    int32_t m_nBallMaterial = 0;
    int32_t m_nWallMaterial = 0;
    // What the balls see of this frame; made with the physics world.
    std::unique_ptr<CRV_BallHost> m_pBallHost;
    // The physics world (null before start-up) and its walls: bottom, top, left, right.
    std::unique_ptr<plat::physics::World> m_pNewtonWorld;
    std::array<plat::physics::Body*, 4> m_pWallBodies{};
    char m_szCurrentUser[128] = {};
    int32_t m_HallPlace[10] = {};
    int32_t m_HallLevel[10] = {};
    int32_t m_HallScore[10] = {};
    int32_t m_HallOld[10] = {};
    char m_HallName[10][128] = {};
    // The kept files (players, halls) found to exist but not to be readable in this run, by path:
    // each is reported once and nothing in this run writes over it.
    std::set<std::string> m_UnreadableFiles;
    // The kept files whose save failed in this run, by path: each is reported once.
    std::set<std::string> m_FailedSaves;
    // Set when the run was started at a level by "L:": such a run writes nothing the player keeps
    // (no progress, no stages, no hall rows).
    uint8_t m_bKeepsNothing = 0;

    // Scores, times and screen flags
    int32_t m_nScoreAtLevelStart = 0;
    int32_t m_nGameScore = 0;
    float m_fLevelTime = 0;
    float m_fTotalGameTime = 0;
    char m_szLevelTime[10] = {};
    char m_szTotalGameTime[10] = {};
    // "Your score: 165" in the current language, written when a level's end form opens, so that
    // the form centres the words and the number as one line.
    char m_szScoreLine[128] = {};
    uint8_t m_bClockStopped = 1;
    uint8_t m_bPauseFormShown = 0;
    // Set by each level build until the level's first frame is presented, which the log notes
    // ("INFO: Shown Level:"): the moment the player sees the level.
    uint8_t m_bLevelShownPending = 0;
    uint8_t m_bEnableGameMenu = 0;
    RV_Point m_ptLeftDown, m_ptRightDown, m_ptLeftUp, m_ptRightUp;
    int32_t m_nLastKeyUp = 0;
    int32_t m_nLastKeyExtended = 0;
    CRV_GameWindow* m_hWnd = nullptr; // the game window; null when there is none (not owned)

    // Tables and lists
    int32_t m_nAutomatCount = 0;
    CRV_Automat** m_pAutomats = nullptr;
    CRV_Automat* m_pDefaultAutomat = nullptr;
    std::unique_ptr<CRV_VariableTable> m_pVariableTable; // null before start-up binds it
    CRV_PtrArray<CRV_PtrArray<ResourceID>*>* m_pNationIDLists = nullptr;
    std::unique_ptr<CRV_PtrArray<RenderTargetEntry*>> m_pRenderTargets; // with its entries
    CRV_ObjectList** m_pObjectLists = nullptr;
    int32_t m_nObjectListCount = 0;
    // The scene's view of the hub's graphics and mesh servers, made on first use.
    std::unique_ptr<CRV_ServerGraphics> m_pSceneGraphics;
    CRV_ResourceServers* m_pSceneGraphicsHub = nullptr; // the hub the view was made over
    std::unique_ptr<CRV_Registry> m_pRegistry;
    int32_t m_nLevelScore = 0;
    int32_t m_nLevelTimeMs = 0;
    uint8_t m_bTimeRewind = 0;
    int32_t m_nTimeRewindTarget = 0;
    CRV_PtrArray<CRV_Sprite*>* m_pOverlays = nullptr; // extra drawables: the points popups' forms

    // Options
    int32_t m_nMinSoundVolume = 0, m_nMaxSoundVolume = 100, m_nSoundVolume = 100;
    int32_t m_nMinMusicVolume = 0, m_nMaxMusicVolume = 100, m_nMusicVolume = 100;
    int32_t m_nMinBrightness = 2000, m_nMaxBrightness = 10000, m_nBrightness = 5000;
    uint8_t m_bArrows = 1;
    uint8_t m_bEnableSound = 1;
    uint8_t m_bEnableMusic = 1;
    uint8_t m_bCheckFullScreen = 0;

    // Level outcome and screen texts
    uint8_t m_bLevelWon = 0;
    uint8_t m_bLevelLost = 0;
    uint8_t m_bEndFormShown = 0;
    uint8_t m_bTargetReached = 0;
    const char* m_szLevelName = nullptr;
    const char* m_szLevelHint = nullptr;
    const char* m_szCombaHint = nullptr;
    const char* m_szObject1 = nullptr;
    const char* m_szObject2 = nullptr;
    std::string m_szFileVersion;
    CRV_GameObject* m_pCursorObject = nullptr;
    // The cursor object when the frame owns it (it is in no object list); otherwise its list does.
    std::unique_ptr<CRV_GameObject> m_pOwnedCursor;
    uint8_t m_bNewPlayer = 0;
    const char* m_pStageLabels[9] = {};
    uint8_t m_bStageEnabled[9] = {};
    uint8_t m_bInsertIntoHall = 0;
    int32_t m_nLevelNumber = 0;
    uint8_t m_bShowPost = 0;
    uint8_t m_bLevelStartPending = 0;
    uint8_t m_bHidden = 0;
    uint8_t m_bExitQuestion = 0;
    float m_fLogoTime = 0;
    uint8_t m_bIsSoundCard = 1;
    uint8_t m_bShowFps = 0;
    char m_szTempString[256] = {};
    int32_t m_nScrollerVar = 0;
    uint8_t m_bCheckBoxVar = 0;
    int32_t m_nStartListPos = 0;
    int32_t m_nEndListPos = 0;

private:
    uint32_t m_nMessageKeyState = 0; // modifier keys held when the current message was queued
};

// The game's own main frame.
class CRV_GameMainFrame_Child : public CRV_GameMainFrame {
public:
    static constexpr size_t kMaxArgumentValue = 255;

    explicit CRV_GameMainFrame_Child(CRV_Application* application);
    // game/players/RV_Players.cpp
    void LoadSettings() override;
    void SaveSettings() override;
    void LoadUsers() override;
    void SaveUsers() override;
    void LoadLevelTables() override;
    // Opens the pack and makes every server in the fixed order; fatal on a missing or bad pack.
    void Init() override;
    // Loads the logo level and starts the frame timer; frames then run through UpdateThunk.
    void Start() override;
    // The program's arguments (not its own path): "P:" in one switches the puzzle-edit mode on
    // (case-sensitive), "FPS" the frame counter; "F:", "T:", "L:" and "FULL" are kept, unread.
    void ParseCommandLine(const std::vector<std::string>& args);

    std::string m_szFontArgument, m_szTextArgument, m_szLevelArgument;
    uint8_t m_bFullArgument = 0;
    void SetupRenderStates() override;
    int32_t SetCamera(const plat::Vec3& eye, const plat::Vec3& at, const plat::Vec3& up,
                      float fovOrWidth, uint8_t perspective, float zNear, float zFar) override;
    ~CRV_GameMainFrame_Child() override;

    bool CheckCombos() override;
    bool CheckPuzzleAssembly() override;
    bool WritePuzzleLayout() override;

private:
    std::unique_ptr<CRV_ComboRule> m_pComboRule;
    std::unique_ptr<CRV_PuzzleRule> m_pPuzzleRule;
};

// What the balls see of the frame: its world, input, lists and the current level's header.
std::unique_ptr<CRV_BallHost> RV_MakeFrameBallHost(CRV_GameMainFrame& frame);

// The adapter (set by CreateDevice, or beforehand by a test) and the release of the drawing
// objects at shutdown: the sprite, the device, the adapter, in that order.
namespace plat {
class RenderSystem;
}
extern plat::RenderSystem* g_pDirect3D;
void ReleaseDrawingObjects();
// The window position that centres an outer rectangle in the work area (integer halves toward
// zero).
void CenterInWorkArea(int32_t workLeft, int32_t workTop, int32_t workRight, int32_t workBottom,
                      int32_t width, int32_t height, int32_t& left, int32_t& top);

extern CRV_GameMainFrame* g_pMainFrame;
extern uint8_t g_bPaused;
extern uint8_t g_bSystemCursorShown;
extern uint8_t g_bInactive;
extern uint8_t g_bCursorShownInactive;
extern int32_t g_nLanguage;
extern std::string g_szPackPath;
extern float g_fPhysicsAccumMs;
extern float g_fEndSequenceMs;
extern uint8_t g_bLogoFading;
// The program's arguments after its own path, for ParseCommandLine.
extern std::vector<std::string> g_aProgramArgs;
