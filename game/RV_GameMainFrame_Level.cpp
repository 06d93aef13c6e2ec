// Level switching and the screen that belongs to each level.
#include <cstdio>
#include <cstdlib>

#include "Kernel/core/RV_Log.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_GameMainFrame.h"
#include "game/level/RV_Level.h"
#include "platform/window/Cursor.h"

namespace {

void LogLevelLine(const char* what, CRV_NameServer* names, ResourceID id) {
    const char* name = names ? names->GetName(id) : nullptr;
    RV_GetLog().Write(what).Write(name ? name : "None").Write("\n");
}

} // namespace

ResourceID CRV_GameMainFrame::CurrentLevelID() const {
    return m_pLevel ? m_pLevel->m_nLevelID : RV_NONE_ID;
}

bool CRV_GameMainFrame::InRange(ResourceID id, ResourceID first, int32_t count) {
    // A missing first level is none: nothing lies in its range.
    if (id == RV_NONE_ID || first == RV_NONE_ID)
        return false;
    return id >= first && uint64_t(id) < uint64_t(first) + uint64_t(count);
}

bool CRV_GameMainFrame::IsGameLevel(ResourceID id) const {
    return id != m_idMainMenuLevel && id != m_idLoadingLevel && id != m_idLogoLevel;
}

CRV_UserRecord* CRV_GameMainFrame::CurrentUserRecord() {
    if (!m_pUserRecords || m_nCurrentUser < 0 || m_nCurrentUser >= m_pUserRecords->GetCount())
        return nullptr;
    return m_pUserRecords->GetAt(m_nCurrentUser);
}

void CRV_GameMainFrame::DestroyLevel() {
    delete m_pLevel;
    m_pLevel = nullptr;
}

void CRV_GameMainFrame::LoadLevelData(ResourceID id) {
    if (m_pLevel && GetResourceServers())
        m_pLevel->LoadFrom(GetResourceServers(), id);
}

CRV_Level* CRV_GameMainFrame::LoadLevel(ResourceID id, bool resetGraphics) {
    CRV_NameServer* names = GetNameServer();
    LogLevelLine("INFO: Loading Level:", names, id);

    // Tear-down.
    GetCursor().ReleaseCapture();
    m_bBallHeld = 0;
    g_bPaused = 1;
    m_bTargetReached = 0;
    m_bEndFormShown = 0;
    m_bPhysicsRunning = 1;
    m_fLevelTime = 0;
    // Every form closed below, so no pause form is open any more.
    m_bPauseFormShown = 0;
    // The open forms are closed here once the form manager exists (forms issue).
    DestroyLevel();
    // The cursor object lives in a list only when its description names a nation: the list
    // frees it now.
    if (m_pCursorObject && !m_pOwnedCursor)
        m_pCursorObject = nullptr;
    for (int32_t i = 0; i < GetObjectListCount(); ++i)
        if (m_pObjectLists[i])
            m_pObjectLists[i]->Clear();
    CRV_ResourceServers* servers = GetResourceServers();
    if (resetGraphics && servers && servers->GetGraphServer())
        servers->GetGraphServer()->Reset();
    if (CRV_SoundServer* sound = GetSoundServer())
        sound->StopEffects();
    if (CRV_GameObjectServer* objects = GetGameObjectServer())
        objects->ClearCache();
    // The triggers are unloaded here once the trigger server exists (triggers issue).
    if (CRV_InputState* input = GetInputState())
        input->ClearKeys();
    m_nScoreAtLevelStart = m_nGameScore;
    // The overlays belong to their object lists; only the list of them is emptied.
    while (m_pOverlays && m_pOverlays->GetCount() > 0)
        m_pOverlays->RemoveAt(m_pOverlays->GetCount() - 1);

    // Loading.
    m_pLevel = new CRV_Level(this);
    LoadLevelData(id);
    LogLevelLine("INFO: loaded Level:", names, id);
    m_pLevel->Build();
    LogLevelLine("INFO: Build Level:", names, id);
    if (CRV_FontServer* fonts = GetFontServer())
        fonts->ResolveAll(servers);
    m_fLogoTime = 0;
    g_bLogoFading = 0;

    // The screen of the level.
    const ResourceID levelID = m_pLevel->m_nLevelID;
    CRV_SoundStateTable* states = GetSoundStateTable();
    auto startSound = [&](ResourceID object) {
        if (states && names)
            states->PlayStateSounds(object, names->GetIDByName("sНачалоУровня"), nullptr, 1.0f, 0);
    };
    if (levelID == m_idMainMenuLevel) {
        // "MainScreen.frm" opens here once the form manager exists (forms issue).
        startSound(m_idMainMenuLevel);
        g_bPaused = 0;
    } else if (levelID == m_idLogoLevel) {
        // "Logo.frm" fades in here once the form manager exists (forms issue).
    } else if (InRange(levelID, m_idFirstStrategyLevel, kLevelsPerMode) ||
               InRange(levelID, m_idFirstArcadeLevel, kLevelsPerMode) ||
               InRange(levelID, m_idFirstPuzzleLevel, kLevelsPerMode)) {
        const bool puzzle = InRange(levelID, m_idFirstPuzzleLevel, kLevelsPerMode);
        const bool arcade = !puzzle && InRange(levelID, m_idFirstArcadeLevel, kLevelsPerMode);
        const ResourceID first = puzzle ? m_idFirstPuzzleLevel
                                 : arcade ? m_idFirstArcadeLevel
                                          : m_idFirstStrategyLevel;
        const int32_t index = int32_t(levelID - first);
        m_nLevelNumber = index + 1;
        // The player's progress is stored here once players exist (players issue); without a
        // current player there is nothing to store.
        // The level-start form and its texts open here once the form manager exists (forms
        // issue).
        m_bLevelStartPending = 1;
        startSound(m_idFirstStrategyLevel);
        g_bPaused = 1;
    } else {
        g_bPaused = 0;
    }

    // Common end.
    m_bLevelWon = 0;
    m_bLevelLost = 0;
    m_nLevelScore = 0;
    m_nLevelTimeMs = 0;
    m_bTimeRewind = 0;
    m_nTimeRewindTarget = 0;
    m_pOwnedCursor.reset();
    m_pCursorObject = nullptr;
    if (CRV_GameObjectServer* objects = GetGameObjectServer()) {
        const ResourceID cursor = names ? names->GetIDByName("Cursor.god") : RV_NONE_ID;
        m_pCursorObject = objects->CreateObject(cursor, nullptr, nullptr);
        // Without a nation the object server holds it; the frame takes it over.
        if (m_pCursorObject && !m_pCursorObject->m_pList)
            m_pOwnedCursor = objects->TakeObject(m_pCursorObject);
    }
    // With no player yet the main menu opens the player list and the name editor here once the
    // form manager exists (forms issue).
    return m_pLevel;
}
