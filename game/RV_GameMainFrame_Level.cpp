// Level switching and the screen that belongs to each level.
#include <cstdio>
#include <cstdlib>

#include "Kernel/core/RV_Log.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_GameCommands.h"
#include "game/RV_GameMainFrame.h"
#include "game/players/RV_UserRecord.h"
#include "game/level/RV_Level.h"
#include "game/physics/RV_PhysicsWorld.h"
#include "platform/base/Random.h"
#include "platform/window/Cursor.h"

namespace {

void LogLevelLine(const char* what, CRV_NameServer* names, ResourceID id) {
    // A missing name server and an id without a name both end up as "None", so the line can be
    // logged at any stage of start-up.
    const char* name = names ? names->GetName(id) : nullptr;
    RV_GetLog().Write(what).Write(name ? name : "None").Write("\n");
}

// The level-start forms' children that take texts and pictures.
constexpr int kChildText3 = 3, kChildText4 = 4, kChildText5 = 5, kChildText6 = 6;
constexpr int kChildPicture7 = 7, kChildPicture8 = 8;
// The draw is a remainder of division by this count, so Strategy offsets run from 0 to 18 and
// Arcade offsets from 20 to 38, counted from Greeting01.msg.
constexpr int kGreetings = 19;
constexpr int kArcadeGreetings = 20; // the Arcade greetings follow the Strategy ones
constexpr uint32_t kObjectPictures = 14; // object numbers below this have a picture
constexpr int kStartFormType1 = 3;
constexpr int kStartFormGreeting = 2;

// A child of the form, when it has that many; null otherwise.
CRV_Control* ChildOf(CRV_Form* form, int index) {
    // Only the upper bound is tested, so callers must pass an index of zero or more.
    return form && index < form->GetChildCount() ? form->GetChild(index) : nullptr;
}

// A null form, a missing child and a child that is not a text label are all skipped silently,
// because the cast then yields null. Callers can therefore pass on the result of a failed
// ShowForm.
void SetLabelText(CRV_Form* form, int index, const char* text) {
    if (auto* label = dynamic_cast<CRV_TextLabel*>(ChildOf(form, index)))
        label->m_szText = text;
}

} // namespace

ResourceID CRV_GameMainFrame::CurrentLevelID() const {
    return m_pLevel ? m_pLevel->m_nLevelID : RV_NONE_ID;
}

// Tests the half-open range from first up to first + count. With first 100 and count 3, ids 100 to
// 102 pass and 103 does not.
bool CRV_GameMainFrame::InRange(ResourceID id, ResourceID first, int32_t count) {
    // A missing first level is none: nothing lies in its range.
    if (id == RV_NONE_ID || first == RV_NONE_ID)
        return false;
    // The sum is made in 64 bits so that a first id near the top of the type cannot wrap round to
    // a small number. A negative count would turn into a huge one here, so count must not be
    // negative.
    return id >= first && uint64_t(id) < uint64_t(first) + uint64_t(count);
}

// Works by exclusion: whatever is not one of the three service screens counts as a game level.
// That can include RV_NONE_ID, so a caller that may have no level has to test for that separately.
bool CRV_GameMainFrame::IsGameLevel(ResourceID id) const {
    return id != m_idMainMenuLevel && id != m_idLoadingLevel && id != m_idLogoLevel;
}

CRV_UserRecord* CRV_GameMainFrame::CurrentUserRecord() {
    // The index is checked at each use, so with no player list, or with no player chosen, callers
    // get null and must handle it.
    if (!m_pUserRecords || m_nCurrentUser < 0 || m_nCurrentUser >= m_pUserRecords->GetCount())
        return nullptr;
    return m_pUserRecords->GetAt(m_nCurrentUser);
}

bool CRV_GameMainFrame::GetLevelCamera(plat::Vec3& eye, plat::Vec3& at, plat::Vec3& up,
                                       float& fov) {
    // On failure the four outputs are left untouched; the caller must not read them unless it set
    // them beforehand.
    if (!m_pLevel)
        return false;
    const CRV_LevelHeader& h = m_pLevel->Header();
    eye = {h.vEye[0], h.vEye[1], h.vEye[2]};
    at = {h.vTarget[0], h.vTarget[1], h.vTarget[2]};
    up = {h.vUp[0], h.vUp[1], h.vUp[2]};
    fov = h.fFieldOfView;
    return true;
}

void CRV_GameMainFrame::DestroyLevel() {
    delete m_pLevel;
    // CurrentLevelID reads this pointer, so it has to be cleared at once; until a new level is
    // created the current level is then reported as RV_NONE_ID.
    m_pLevel = nullptr;
}

void CRV_GameMainFrame::LoadLevelData(ResourceID id) {
    if (m_pLevel && GetResourceServers())
        m_pLevel->LoadFrom(GetResourceServers(), id);
}

// Replaces the level in a fixed order: tear down the old one, load and build the new one, open its
// start screen, then reset the results and create a cursor. Object lists are emptied on the way,
// so pointers to the old level's objects are invalid after the call. The returned level stays
// owned by the frame.
CRV_Level* CRV_GameMainFrame::LoadLevel(ResourceID id, bool resetGraphics) {
    CRV_NameServer* names = GetNameServer();
    LogLevelLine("INFO: Loading Level:", names, id);

    // Tear-down.
    GetCursor().ReleaseCapture();
    m_bBallHeld = 0;
    // The game counts as paused while loading. The branches below release or keep the pause for
    // their own level; the logo branch leaves it set, and Update clears it because the logo is not
    // a game level.
    g_bPaused = 1;
    m_bTargetReached = 0;
    m_bEndFormShown = 0;
    m_bPhysicsRunning = 1;
    m_fLevelTime = 0;
    // Every form closed below, so no pause form is open any more.
    m_bPauseFormShown = 0;
    CRV_FormManager* forms = GetFormManager();
    if (forms)
        forms->CloseAllForms();
    DestroyLevel();
    // The cursor object lives in a list only when its description names a nation: the list
    // frees it now.
    if (m_pCursorObject && !m_pOwnedCursor)
        m_pCursorObject = nullptr;
    for (int32_t i = 0; i < GetObjectListCount(); ++i)
        if (m_pObjectLists[i])
            m_pObjectLists[i]->Clear();
    // No contact or push of the old level's balls carries over into the new one.
    RV_ResetBallContacts();
    CRV_ResourceServers* servers = GetResourceServers();
    if (resetGraphics && servers && servers->GetGraphServer())
        servers->GetGraphServer()->Reset();
    if (CRV_SoundServer* sound = GetSoundServer())
        sound->StopEffects();
    if (CRV_GameObjectServer* objects = GetGameObjectServer())
        objects->ClearCache();
    if (m_pTriggerServer)
        m_pTriggerServer->UnloadAll();
    if (CRV_InputState* input = GetInputState())
        input->ClearKeys();
    // The game score is carried from level to level; only m_nLevelScore is zeroed below. This copy
    // keeps the value the level began with.
    m_nScoreAtLevelStart = m_nGameScore;
    // The overlays belong to their object lists; only the list of them is emptied.
    while (m_pOverlays && m_pOverlays->GetCount() > 0)
        m_pOverlays->RemoveAt(m_pOverlays->GetCount() - 1);

    // Loading.
    m_pLevel = new CRV_Level(this);
    // LoadLevelData fills the existing m_pLevel, so the object must be created first, and Build
    // comes after the data is in.
    LoadLevelData(id);
    LogLevelLine("INFO: loaded Level:", names, id);
    m_pLevel->Build();
    LogLevelLine("INFO: Build Level:", names, id);
    // ProcessFrame logs "Shown Level" after the first successful Present and then drops this flag,
    // so the line appears once per load.
    m_bLevelShownPending = 1;
    if (CRV_FontServer* fonts = GetFontServer())
        fonts->ResolveAll(servers);
    // The logo timeout and its fade flag start afresh, otherwise a return to the logo would be cut
    // short by the time already counted.
    m_fLogoTime = 0;
    g_bLogoFading = 0;

    // The screen of the level.
    const ResourceID levelID = m_pLevel->m_nLevelID;
    CRV_SoundStateTable* states = GetSoundStateTable();
    auto startSound = [&](ResourceID object) {
        if (states && names)
            states->PlayStateSounds(object, names->GetIDByName("sНачалоУровня"), nullptr, 1.0f, 0);
    };
    auto show = [&](const char* name, bool modal, bool fadeIn) -> CRV_Form* {
        // Null comes back without a form manager or name server; the helpers that fill the form
        // accept it.
        return forms && names ? forms->ShowForm(names->GetIDByName(name), modal, fadeIn) : nullptr;
    };
    CRV_TextServer* texts = servers ? servers->GetTextServer() : nullptr;
    auto text = [&](ResourceID textID) -> const char* {
        return texts && textID != RV_NONE_ID ? texts->GetText(textID) : nullptr;
    };
    auto textNamed = [&](const char* pattern, int number) -> const char* {
        char name[64];
        // The pattern must hold exactly one int conversion: "Combo%d.msg" with 7 looks up
        // "Combo7.msg".
        std::snprintf(name, sizeof name, pattern, number);
        return names ? text(names->GetIDByName(name)) : nullptr;
    };
    // The text `offset` entries after the named one (consecutive in the name table).
    auto textAfter = [&](const char* name, int offset) -> const char* {
        const ResourceID base = names ? names->GetIDByName(name) : RV_NONE_ID;
        // Offset 0 is the named text itself and offset 4 the fifth in the run. A name inserted in
        // the middle of such a run would shift every text after it.
        return base == RV_NONE_ID ? nullptr : text(base + ResourceID(offset));
    };
    if (levelID == m_idMainMenuLevel) {
        show("MainScreen.frm", false, false);
        startSound(m_idMainMenuLevel);
        g_bPaused = 0;
    } else if (levelID == m_idLogoLevel) {
        show("Logo.frm", false, true);
    } else if (InRange(levelID, m_idFirstStrategyLevel, kLevelsPerMode) ||
               InRange(levelID, m_idFirstArcadeLevel, kLevelsPerMode) ||
               InRange(levelID, m_idFirstPuzzleLevel, kLevelsPerMode)) {
        const bool puzzle = InRange(levelID, m_idFirstPuzzleLevel, kLevelsPerMode);
        const bool arcade = !puzzle && InRange(levelID, m_idFirstArcadeLevel, kLevelsPerMode);
        const ResourceID first = puzzle ? m_idFirstPuzzleLevel
                                 : arcade ? m_idFirstArcadeLevel
                                          : m_idFirstStrategyLevel;
        // Zero-based within the mode: if the mode starts at id 200, level 207 has index 7 and is
        // shown as number 8. The same index selects the stage, the hint texts and the table entry.
        const int32_t index = int32_t(levelID - first);
        m_nLevelNumber = index + 1;
        // The player's progress; without a current player there is nothing to store, and a run
        // started at a level by "L:" stores none.
        if (CRV_UserRecord* record = m_bKeepsNothing ? nullptr : CurrentUserRecord()) {
            // Strategy is the default; the puzzle and Arcade branches redirect the pointer to
            // their own stage flags.
            uint8_t* stages = record->bStrategyStage;
            if (puzzle) {
                record->nPuzzleLevel = index;
                stages = record->bPuzzleStage;
            } else if (arcade) {
                record->nArcadeLevel = index;
                record->nArcadeScore = m_nGameScore;
                stages = record->bArcadeStage;
            } else {
                record->nStrategyLevel = index;
                record->nStrategyScore = m_nGameScore;
            }
            SaveUsers();
            // Levels 55 to 60 lie beyond the nine stages.
            if (index / kRV_LevelsPerStage < kRV_StageCount)
                stages[index / kRV_LevelsPerStage] = 1;
        }
        if (puzzle) {
            CRV_Form* form = show(index == 0 ? "StartLevelFormP1.frm" : "StartLevelFormP.frm",
                                  false, false);
            m_szLevelHint = textAfter("p_Level01.msg", index);
            m_szLevelName = textAfter("p_LevelName01.msg", index);
            SetLabelText(form, kChildText3, m_szLevelHint);
            SetLabelText(form, kChildText4, m_szLevelName);
        } else {
            // One entry packs four bytes: form type lowest, then two object numbers, then the
            // combo number. 0x05070201 means type 1, objects 2 and 7, and combo 5. The range test
            // above keeps the index within kLevelsPerMode.
            const uint32_t entry = (arcade ? m_aArcadeLevelTable : m_aStrategyLevelTable)[index];
            const int type = int(entry & 0xFF);
            const uint32_t objects[2] = {(entry >> 8) & 0xFF, (entry >> 16) & 0xFF};
            const int combo = int((entry >> 24) & 0xFF);
            m_szCombaHint = textNamed("Combo%d.msg", combo);
            // Drawn only for a start form that shows a greeting.
            auto greeting = [&] {
                return (arcade ? kArcadeGreetings : 0) + plat::EngineRandom().Next() % kGreetings;
            };
            if (type == kStartFormType1) {
                CRV_Form* form = show(arcade ? "StartLevelForm1a.frm" : "StartLevelForm1s.frm",
                                      false, false);
                SetLabelText(form, kChildText3, m_szCombaHint);
            } else if (type == kStartFormGreeting) {
                CRV_Form* form = show("StartLevelForm.frm", false, false);
                m_szLevelHint = textAfter("Greeting01.msg", greeting());
                SetLabelText(form, kChildText3, m_szLevelHint);
                SetLabelText(form, kChildText4, m_szCombaHint);
            } else {
                // Every type other than 2 and 3 lands here, the form that introduces up to two
                // objects.
                CRV_Form* form = show("StartLevelForm2.frm", false, false);
                m_szLevelHint = textAfter("Greeting01.msg", greeting());
                const char* objectTexts[2] = {};
                ResourceID pictures[2] = {RV_NONE_ID, RV_NONE_ID};
                for (int k = 0; k < 2; ++k) {
                    // Object number 0 marks an empty slot, which keeps a null text and RV_NONE_ID
                    // as its picture.
                    if (objects[k] == 0)
                        continue;
                    // The text name pads the number to two digits and the picture name does not:
                    // object 7 uses "Object07_def.msg" and "Object7.tex".
                    objectTexts[k] = textNamed("Object%02d_def.msg", int(objects[k]));
                    if (objects[k] < kObjectPictures && names) {
                        char name[32];
                        std::snprintf(name, sizeof name, "Object%u.tex", objects[k]);
                        pictures[k] = names->GetIDByName(name);
                    }
                }
                m_szObject1 = objectTexts[0];
                m_szObject2 = objectTexts[1];
                SetLabelText(form, kChildText3, m_szObject1);
                SetLabelText(form, kChildText4, m_szCombaHint);
                SetLabelText(form, kChildText5, m_szObject2);
                SetLabelText(form, kChildText6, m_szLevelHint);
                const int pictureChildren[2] = {kChildPicture7, kChildPicture8};
                // Both picture children are written, even for an empty slot, and the frames are
                // built only after the new texture id is in place.
                for (int k = 0; k < 2; ++k)
                    if (CRV_Control* picture = ChildOf(form, pictureChildren[k])) {
                        *picture->GetTextureID() = int32_t(pictures[k]);
                        picture->BuildFrames(GetSceneGraphics());
                    }
            }
        }
        // While this is set, ProcessFrame checks no combos, shows no pause form and leaves the
        // sound running, although the game is paused. Without it the pause form would open over
        // the start form.
        m_bLevelStartPending = 1;
        // All three modes play the start sound registered for the first Strategy level.
        startSound(m_idFirstStrategyLevel);
        g_bPaused = 1;
    } else {
        g_bPaused = 0;
    }

    // Common end.
    m_bLevelWon = 0;
    // The defeat sequence in ProcessFrame reloads the level when no ordinary ball is left, so a
    // flag left set would start that sequence again in the new level.
    m_bLevelLost = 0;
    m_nLevelScore = 0;
    m_nLevelTimeMs = 0;
    m_bTimeRewind = 0;
    m_nTimeRewindTarget = 0;
    m_pOwnedCursor.reset();
    // The old cursor is gone by now, freed by its list or by the reset above. Clearing the pointer
    // keeps it from dangling if there is no object server to make a new one.
    m_pCursorObject = nullptr;
    if (CRV_GameObjectServer* objects = GetGameObjectServer()) {
        const ResourceID cursor = names ? names->GetIDByName("Cursor.god") : RV_NONE_ID;
        // Exactly one side owns the cursor: its list, or m_pOwnedCursor. The tear-down relies on
        // this to know whether clearing the lists has already freed it.
        m_pCursorObject = objects->CreateObject(cursor, nullptr, nullptr);
        // Without a nation the object server holds it; the frame takes it over.
        if (m_pCursorObject && !m_pCursorObject->m_pList)
            m_pOwnedCursor = objects->TakeObject(m_pCursorObject);
    }
    // With no player yet the main menu opens the player list and the name editor, ready to type.
    if (levelID == m_idMainMenuLevel && names &&
        (!m_pUserNames || m_pUserNames->GetCount() == 0)) {
        // The player list opens first and the name editor after it as a modal form. The editor's
        // first child must be the control that takes the typing.
        show("Autorization.frm", false, false);
        RV_ShowPlayersHint(*this);
        m_bNewPlayer = 1;
        CRV_Form* editor = show("EditName.frm", true, false);
        if (editor && editor->GetChildCount() > 0 && GetCommandServer())
            GetCommandServer()->CmdStartEdit(editor->GetChild(0));
    }
    return m_pLevel;
}
