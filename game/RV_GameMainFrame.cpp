/*
 * Keeps the game's main frame together: it records the language at start, creates and forgets the
 * window, hands out servers and level objects, and takes everything down in dependency order.
 * Window messages enter at WndProc, which stores the modifier keys and passes them to
 * HandleMessage; that unpacks the parameters and calls an On... handler, which writes keys,
 * buttons and pointer into the input state. Losing and regaining focus stops and restarts the
 * timer and sound together, using file-level flags to keep the steps paired. Servers are optional
 * almost throughout, so messages may arrive before they exist or after they are gone.
 */
#include "game/RV_GameMainFrame.h"
#include "game/rules/RV_ComboRules.h"
#include "game/rules/RV_PuzzleRules.h"

#include <cstdlib>

#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Registry.h"
#include "Kernel/core/RV_Timer.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/draw/RV_ServerGraphics.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/input/RV_Modifiers.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "Kernel/scene/RV_VariableTable.h"
#include "Kernel/sound/RV_MusicServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_Application.h"
#include "game/RV_GameWindow.h"
#include "game/RV_Program.h"
#include "game/level/RV_Level.h"
#include "game/physics/RV_BallHost.h"
#include "game/players/RV_Players.h"
#include "platform/physics/World.h"
#include "platform/render/RenderDevice.h"

// Set by the constructor and cleared by the destructor of the same frame.
CRV_GameMainFrame* g_pMainFrame = nullptr;
// Set when focus is lost during an unfinished level. Regaining focus does not clear it;
// ClickStartLevel is one place that does.
uint8_t g_bPaused = 0;
// Remembers which side of the window border the pointer was last seen on, so in windowed mode the
// cursor is switched once per crossing and not at each mouse message.
uint8_t g_bSystemCursorShown = 0;
// Guards OnDeactivate, because losing focus can be reported by WM_ACTIVATE and by WM_ACTIVATEAPP.
uint8_t g_bInactive = 0;
// Says that OnDeactivate showed the system cursor, so OnActivate hides it only when there is
// something to undo.
uint8_t g_bCursorShownInactive = 0;

namespace {

// The one message WndProc hands to OnUserMessage instead of HandleMessage.
constexpr uint32_t kUserMessage = plat::WM_USER + 1;
constexpr uint32_t kKeyF2 = 0x71;

// A client coordinate of a message word: the platform never sends negative ones (a captured
// pointer left of or above the window arrives as 0), but a word with the sign bit set would be
// one, so it reads as 0 too; beyond the picture it is held at the edge.
int32_t ClampCoordinate(uint32_t word, int32_t limit) {
    // Only the low 16 bits count, read as signed: 0xFFFF becomes -1 and ends as 0.
    const int32_t v = static_cast<int16_t>(word & 0xFFFF);
    if (v < 0)
        return 0;
    // The limit itself is a possible result: with a limit of 800, 900 gives 800 and not 799.
    return v > limit ? limit : v;
}

} // namespace

CRV_GameMainFrame::CRV_GameMainFrame(CRV_Application* application) : m_pApplication(application) {
    // Published as the first step, while the rest of the frame is still unset; code that reaches
    // the frame through this pointer must allow for members that are null.
    g_pMainFrame = this;
    m_pRenderTargets = std::make_unique<CRV_PtrArray<RenderTargetEntry*>>(10, 1);
    // The base folder must be set before the frame is made. The three variables are passed in
    // their POSIX order of precedence, LC_ALL first and LANG last, and one that is not set arrives
    // as a null pointer.
    g_nLanguage = ChooseLanguage(g_szBaseFolder, std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                 std::getenv("LANG"));
}

// The order is written out step by step because members would otherwise go in reverse order of
// declaration, which knows nothing of who uses whom. A new member needs its own place here, ahead
// of whatever it refers to.
CRV_GameMainFrame::~CRV_GameMainFrame() {
    // The application destroys the window only after the frame, so the render targets' textures
    // go while their drawing context still exists.
    ReleaseRenderTargets();
    // No frame runs from here on.
    m_pFrameTimer.reset();
    // The sound worker stops before anything it reads goes: the sound server clears the hub's
    // sound cache on its way out.
    m_pSoundServer.reset();
    m_pMusicServer.reset();
    m_pSoundStateTable.reset();
    // The triggers go before the level's objects and forms they point at, and give the named
    // variables their bindings back while the variables still exist.
    m_pTriggerServer.reset();
    // The level, the objects, the cursor and the automats go before the servers they were made
    // from.
    DestroyLevel();
    ReleaseNationLists();
    m_pOwnedCursor.reset();
    // A plain pointer, cleared together with the owned cursor so that no later step follows it to
    // a destroyed object.
    m_pCursorObject = nullptr;
    // Owned through a raw pointer, so it is deleted by hand; deleting null is harmless if it was
    // never made.
    delete m_pOverlays;
    m_pOverlays = nullptr;
    // Only the cache is emptied here. The object server itself stays until the forms and the
    // physics world are gone.
    if (m_pGameObjectServer)
        m_pGameObjectServer->ClearCache();
    ReleaseAutomats();
    // The balls' bodies went with their objects; the world and what the balls saw of the frame
    // follow them.
    m_pNewtonWorld.reset();
    m_pWallBodies = {};
    m_pBallHost.reset();
    // The forms bind commands and variables and draw with fonts: they go before all three.
    if (m_pFormManager)
        m_pFormManager->Destroy();
    m_pFormManager.reset();
    m_pCommandServer.reset();
    m_pCommandTable.reset();
    m_pVariableTable.reset();
    // Then every server before the servers it was given: the scene's views and the object and font
    // servers before the resource hub, the hub before the IO manager, the IO manager before the
    // name table.
    m_pSceneGraphics.reset();
    // GetSceneGraphics compares this address with the current hub, so it must not keep the address
    // of one that is about to go.
    m_pSceneGraphicsHub = nullptr;
    m_pGameObjectServer.reset();
    m_pFontServer.reset();
    m_pResourceServers.reset();
    m_pInputState.reset();
    m_pDirectInput.reset();
    m_pIOManager.reset();
    m_pNameServer.reset();
    m_pPack.reset();
    // Takes the whole frame, so it has to run while the frame's members can still be reached.
    RV_ReleasePlayers(*this);
    m_pRegistry.reset();
    m_pDirectMusic.reset();
    // The array holds raw pointers and does not delete what they point at here, so the entries go
    // one by one before the array does. Their textures were already released at the top.
    for (int i = 0; i < m_pRenderTargets->GetCount(); ++i)
        delete m_pRenderTargets->GetAt(i);
    m_pRenderTargets.reset();
    // Another frame may have put itself here in the meantime; its pointer is left alone.
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
}

// The derived frame adds nothing to the construction but a level score and time of 0.
CRV_GameMainFrame_Child::CRV_GameMainFrame_Child(CRV_Application* application)
    : CRV_GameMainFrame(application) {
    m_nLevelScore = 0;
    m_nLevelTimeMs = 0;
}

// Counts the list of names, so it is 0 until that list has been made.
int32_t CRV_GameMainFrame::GetPlayerCount() {
    return m_pUserNames ? m_pUserNames->GetCount() : 0;
}

// Only posts the request; the caller goes on running and the loop ends when the pump gets to the
// message.
void CRV_GameMainFrame::PostQuit(int32_t exitCode) {
    m_pApplication->GetSystem().GetPump().PostQuitMessage(exitCode);
}

plat::Cursor& CRV_GameMainFrame::GetCursor() const {
    return m_pApplication->GetSystem().GetCursor();
}

// Messages and polling must agree on the picture area, or the same pointer would give two
// positions. Nothing happens without a window. An input device made after this call has to be
// given the viewport separately.
void CRV_GameMainFrame::ApplyViewport() {
    if (!m_hWnd)
        return;
    const plat::ClientViewport vp = m_hWnd->GetViewport();
    m_pApplication->GetSystem().GetPump().SetViewport(vp);
    // The polled pointer is mapped through the same picture area as the window's messages.
    if (m_pDirectInput)
        m_pDirectInput->Device().SetViewport(vp);
}

bool CRV_GameMainFrame::CreateMainWindow(const char* className, bool windowed, int32_t x, int32_t y,
                                         int32_t width, int32_t height) {
    // The requested geometry is stored before the window exists and stays stored if creation
    // fails.
    m_nWindowX = x;
    m_nWindowY = y;
    m_nWindowWidth = width;
    m_nWindowHeight = height;
    m_szClassName = className ? className : "";

    CRV_WindowParams params;
    // The class name doubles as the window's title; a null name gives an empty one.
    params.title = m_szClassName;
    params.x = x;
    params.y = y;
    params.width = width;
    params.height = height;
    params.windowed = windowed;
    std::string error;
    std::unique_ptr<CRV_GameWindow> window =
        m_pApplication->GetSystem().CreateGameWindow(params, error);
    if (!window) {
        RV_GetLog().Write("CreateWindow failed......\n");
        if (!error.empty())
            RV_GetLog().Write("INFO: ").Write(error).Write("\n");
        return false;
    }
    // The plain pointer is taken before the move below, which empties the unique_ptr. From then on
    // the application owns the window and the frame only refers to it.
    m_hWnd = window.get();
    m_bWindowAlive = 1;
    ApplyViewport();
    m_pApplication->AdoptWindow(std::move(window));
    return true;
}

bool CRV_GameMainFrame::MoveWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!m_hWnd)
        return false;
    return m_hWnd->Move(x, y, width, height);
}

// Hides the window and lets go of it; the object still belongs to the application, which destroys
// it later. A second call finds no window and returns false.
bool CRV_GameMainFrame::DestroyMainWindow() {
    if (!m_hWnd)
        return false;
    m_hWnd->Hide();
    m_hWnd = nullptr;
    m_bWindowAlive = 0;
    return true;
}

void CRV_GameMainFrame::HideWindow() {
    m_bHidden = 1;
    if (m_hWnd)
        m_hWnd->Hide();
    // The system cursor comes back even when there is no window to hide.
    GetCursor().ShowCursor(true);
}

void CRV_GameMainFrame::RefreshInput(float ms) {
    if (!m_pInputState)
        return;
    int32_t x = 0, y = 0;
    m_pInputState->GetPointer(x, y);
}

void CRV_GameMainFrame::UpdateThunk(CRV_GameMainFrame* frame, int32_t active, float ms) {
    frame->Update(active, ms);
}

// Gives the address of the variable and not its value. It carries no type, so the caller must know
// what is stored there, and it is null for an unknown ID or before the table exists.
void* CRV_GameMainFrame::GetVariable(ResourceID id) {
    const RV_Variable* v = m_pVariableTable ? m_pVariableTable->Find(id) : nullptr;
    return v ? v->pAddress : nullptr;
}

// Searches the lists in index order and each from its start, skipping empty slots. If two objects
// share a tag, the one in the lower list wins: a match in list 1 hides one in list 3.
CRV_GameObject* CRV_GameMainFrame::FindObjectByTag(int32_t tag) {
    for (int32_t i = 0; i < GetObjectListCount(); ++i) {
        const CRV_ObjectList* list = m_pObjectLists[i];
        if (!list)
            continue;
        for (size_t k = 0; k < list->GetCount(); ++k) {
            CRV_GameObject* object = list->GetAt(k);
            if (object && object->GetBlockInt(CRV_GameObject::W_TAG) == tag)
                return object;
        }
    }
    return nullptr;
}

// Made on first request and kept. The frame owns the result, and a later call may replace it when
// the hub has changed, so callers should ask again and not store the pointer. Null without a hub.
CRV_SceneGraphics* CRV_GameMainFrame::GetSceneGraphics() {
    if (!m_pResourceServers)
        return nullptr;
    // Made again when the hub changed, so the view never outlives the servers it points at.
    if (!m_pSceneGraphics || m_pSceneGraphicsHub != m_pResourceServers.get()) {
        m_pSceneGraphics = std::make_unique<CRV_ServerGraphics>(
            m_pResourceServers->GetGraphServer(), m_pResourceServers->GetMeshServer());
        m_pSceneGraphicsHub = m_pResourceServers.get();
    }
    return m_pSceneGraphics.get();
}

CRV_WeaponServer* CRV_GameMainFrame::GetWeaponServer() {
    return m_pResourceServers ? m_pResourceServers->GetWeaponServer() : nullptr;
}

// An index outside the lists gives null, and so does an empty slot within them, so callers need
// only one check.
CRV_ObjectList* CRV_GameMainFrame::GetObjectList(int32_t index) {
    return index >= 0 && index < GetObjectListCount() ? m_pObjectLists[index] : nullptr;
}

CRV_Automat* CRV_GameMainFrame::GetAutomat(int32_t index) {
    return index >= 0 && index < GetAutomatCount() ? m_pAutomats[index] : nullptr;
}

void CRV_GameMainFrame::WndProc(const plat::WinMessage& msg) {
    // Stored before anything is dispatched, because HandleMessage derives Shift, Ctrl and Alt from
    // it.
    m_nMessageKeyState = msg.keyState;
    if (msg.message == kUserMessage) {
        OnUserMessage(m_hWnd, msg.wParam, msg.lParam);
        return;
    }
    HandleMessage(msg.message, msg.wParam, msg.lParam);
    // Closing needs no default processing: the platform follows WM_CLOSE with WM_DESTROY.
}

void CRV_GameMainFrame::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    using namespace plat;
    // Mouse messages pack x in the low word and y in the high one: 0x00C80140 gives x = 0x140 =
    // 320 and y = 0xC8 = 200. For other messages the two values mean nothing and are not used.
    const uint32_t x = LoWord(static_cast<uintptr_t>(lParam));
    const uint32_t y = HiWord(static_cast<uintptr_t>(lParam));
    const bool shift = (m_nMessageKeyState & kModShift) != 0;
    const bool ctrl = (m_nMessageKeyState & kModCtrl) != 0;
    const bool alt = (m_nMessageKeyState & kModAlt) != 0;
    switch (message) {
    // The pointer is dropped before the quit message is posted, so messages still on their way
    // find no window and the functions that check for one do nothing.
    case WM_DESTROY:
        if (m_hWnd)
            m_hWnd->Hide();
        m_bWindowAlive = 0;
        m_hWnd = nullptr;
        m_pApplication->GetSystem().GetPump().PostQuitMessage(0);
        break;
    case WM_MOVE:
        OnMove(this);
        break;
    case WM_ACTIVATE:
        // The activation state is in the low word only, so the high word has to be masked off
        // before the comparison.
        if (LoWord(wParam) == WA_INACTIVE)
            OnDeactivate(this);
        else
            OnActivate(this);
        break;
    case WM_PAINT:
        OnPaint(this);
        break;
    // Leads to the same two handlers as WM_ACTIVATE. One change of focus can therefore call a
    // handler twice, and both must bear that.
    case WM_ACTIVATEAPP:
        if (wParam == 0)
            OnDeactivate(this);
        else
            OnActivate(this);
        break;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(this);
        break;
    case WM_NCMOUSEMOVE:
        // The pointer has moved onto the frame or title bar. The system cursor is shown there, and
        // the capture is released so the window can be moved or left.
        if (m_bWindowed == 1 && !g_bSystemCursorShown) {
            g_bSystemCursorShown = 1;
            GetCursor().ShowCursor(true);
            GetCursor().ReleaseCapture();
        }
        break;
    case WM_KEYDOWN: {
        // In Windows messages this bit marks keys such as the arrows, which share scan codes with
        // the numeric pad. OnKeyDown keeps marked keys out of the key table, but the last key is
        // recorded for them too.
        const uint32_t extended = static_cast<uint32_t>(lParam) & KF_EXTENDED_BIT;
        if (m_pInputState)
            m_pInputState->SetLastKey(static_cast<uint8_t>(wParam & 0xFF));
        m_nLastKeyExtended = static_cast<int32_t>(extended);
        OnKeyDown(this, static_cast<uint32_t>(wParam), GetKeyModifiers(lParam, shift, ctrl),
                  extended);
        break;
    }
    case WM_KEYUP:
        m_nLastKeyUp = static_cast<int32_t>(wParam);
        OnKeyUp(this, static_cast<uint32_t>(wParam), GetKeyModifiers(lParam, shift, ctrl));
        break;
    case WM_CHAR:
        m_bCharReceived = 1;
        m_cLastChar = static_cast<char>(wParam);
        OnChar(this, static_cast<uint8_t>(wParam));
        break;
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        break;
    case WM_MOUSEMOVE:
        // Back inside the picture: the system cursor shown over the border is hidden again.
        if (m_bWindowed == 1 && g_bSystemCursorShown) {
            g_bSystemCursorShown = 0;
            GetCursor().ShowCursor(false);
        }
        OnMouseMove(this, GetMouseModifiers(wParam, alt), x, y);
        break;
    // Left and right share one handler, which tells them apart by the button flags in wParam and
    // not by the message.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        OnMouseDown(this, static_cast<uint32_t>(wParam), x, y);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        OnMouseUp(this, static_cast<uint32_t>(wParam), x, y);
        break;
    case WM_MOUSEWHEEL:
        // The wheel distance is the signed high word: 0xFF88 must become -120, not 65416, so the
        // cast to 16 bits comes before widening.
        OnMouseWheel(this, static_cast<int16_t>(HiWord(wParam)), x, y);
        break;
    case WM_MOVING:
        OnMoving(this);
        break;
    default:
        break;
    }
}

void CRV_GameMainFrame::OnKeyDown(CRV_GameMainFrame* sender, uint32_t key, int32_t modifiers,
                                  uint32_t extended) {
    if (!extended) {
        uint32_t code = key;
        // Key codes name letters by their capitals, while the table is indexed by character.
        // Without Shift, 'A' (0x41) is moved to 'a' (0x61); with Shift it stays. Keys below 0x41,
        // digits among them, keep their code.
        if (key >= 0x41 && key <= 0x7A && !(modifiers & RV_MOD_SHIFT))
            code = (key + 32) & 0xFF;
        if (m_pInputState)
            m_pInputState->SetKey(static_cast<int32_t>(code), 1);
    }
    // Compares the raw key, because 0x71 lies within the shifted range above and would be 0x91 in
    // the converted code.
    if (key == kKeyF2)
        m_bShowFps = !m_bShowFps;
}

void CRV_GameMainFrame::OnKeyUp(CRV_GameMainFrame* sender, uint32_t key, int32_t modifiers) {
    const uint32_t code = (modifiers & RV_MOD_SHIFT) ? key : ((key + 32) & 0xFF);
    if (m_pInputState)
        m_pInputState->SetKey(static_cast<int32_t>(code), 0);
}

void CRV_GameMainFrame::OnMouseMove(CRV_GameMainFrame* sender, int32_t modifiers, uint32_t x,
                                    uint32_t y) {
    // The frame keeps the coordinates as they came; only the input state gets them held within the
    // picture.
    m_nMouseX = static_cast<int32_t>(x);
    m_nMouseY = static_cast<int32_t>(y);
    if (m_pInputState)
        m_pInputState->SetPointer(ClampCoordinate(x, plat::kPictureWidth),
                                  ClampCoordinate(y, plat::kPictureHeight));
}

// Only the distance is passed on; the position that comes with the message is ignored.
void CRV_GameMainFrame::OnMouseWheel(CRV_GameMainFrame* sender, int32_t delta, uint32_t x,
                                     uint32_t y) {
    if (m_pInputState)
        m_pInputState->SetWheel(delta);
}

void CRV_GameMainFrame::OnMouseDown(CRV_GameMainFrame* sender, uint32_t flags, uint32_t x,
                                    uint32_t y) {
    m_nMouseX = static_cast<int32_t>(x);
    m_nMouseY = static_cast<int32_t>(y);
    m_nMouseFlags = flags;
    const RV_Point at{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    // The flags list the buttons that are held, not the one that changed. Pressing right while
    // left is down runs both branches, which also moves the left button's press point to the new
    // position.
    if (flags & plat::MK_LBUTTON) {
        m_ptLeftDown = at;
        if (m_pInputState)
            m_pInputState->SetButton(0, 1);
    }
    if (flags & plat::MK_RBUTTON) {
        m_ptRightDown = at;
        if (m_pInputState)
            m_pInputState->SetButton(1, 1);
    }
}

void CRV_GameMainFrame::OnMouseUp(CRV_GameMainFrame* sender, uint32_t flags, uint32_t x,
                                  uint32_t y) {
    m_nMouseFlags = flags;
    m_nMouseX = static_cast<int32_t>(x);
    m_nMouseY = static_cast<int32_t>(y);
    const RV_Point at{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    // Here a missing flag means the button is up. Releasing right while left is held leaves the
    // left flag set, so only the right branch runs; with nothing held any more, both do.
    if (!(flags & plat::MK_LBUTTON)) {
        m_ptLeftUp = at;
        if (m_pInputState)
            m_pInputState->SetButton(0, 0);
    }
    if (!(flags & plat::MK_RBUTTON)) {
        m_ptRightUp = at;
        if (m_pInputState)
            m_pInputState->SetButton(1, 0);
    }
}

// Presents what the device already has; no scene is drawn here.
void CRV_GameMainFrame::OnPaint(CRV_GameMainFrame* sender) {
    if (m_pDevice)
        m_pDevice->Present();
}

// Undoes OnDeactivate, but can also run without one before it, as at the first activation, so the
// cursor is hidden only if its flag is set. The global pause is left as it is: after returning to
// an unfinished level the game still waits to be resumed.
void CRV_GameMainFrame::OnActivate(CRV_GameMainFrame* sender) {
    if (g_bCursorShownInactive) {
        g_bCursorShownInactive = 0;
        GetCursor().ShowCursor(false);
    }
    g_bInactive = 0;
    m_pApplication->m_bActive = 1;
    if (m_pMusicServer)
        m_pMusicServer->SetRepeat(-1, 0, 0);
    if (m_pSoundServer)
        m_pSoundServer->ResumeAll();
    if (m_pFrameTimer)
        m_pFrameTimer->Resume();
    // A drag that was under way when focus went away is not continued: the capture and the held
    // ball are both let go.
    GetCursor().ReleaseCapture();
    m_bBallHeld = 0;
}

void CRV_GameMainFrame::OnDeactivate(CRV_GameMainFrame* sender) {
    // A second report of the same loss ends here, so the cursor, timer and sound are switched once
    // and match the single undo in OnActivate.
    if (g_bInactive)
        return;
    g_bInactive = 1;
    GetCursor().ShowCursor(true);
    g_bCursorShownInactive = 1;
    if (m_pFrameTimer)
        m_pFrameTimer->Pause();
    m_pApplication->m_bActive = 0;
    if (m_pMusicServer)
        m_pMusicServer->Stop(0);
    if (m_pSoundServer)
        m_pSoundServer->PauseAll();
    // A level that is already won or lost is not paused.
    if (!m_bLevelWon && !m_bLevelLost)
        g_bPaused = 1;
}
