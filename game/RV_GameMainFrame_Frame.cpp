// Every frame's work: the play clocks, the physics step, a lost device, the scene, the cursor
// object, pause and sound, the clock texts, the ends of won and lost levels and the logo timeout.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/sound/RV_MusicServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_Application.h"
#include "game/RV_GameCommands.h"
#include "game/RV_GameMainFrame.h"
#include "game/level/RV_Level.h"
#include "game/physics/RV_PhysicsWorld.h"
#include "game/players/RV_HallOfFame.h"
#include "platform/render/RenderDevice.h"

float g_fPhysicsAccumMs = 0;
float g_fEndSequenceMs = 0;
uint8_t g_bLogoFading = 0;

namespace {

constexpr float kPhysicsMinStepMs = 3.84f;
constexpr float kPhysicsMaxStepMs = 10.0f;
constexpr float kEndTickMs = 250.0f;
constexpr float kPuzzleEndMs = 1500.0f;
constexpr int32_t kKeyS = 0x73; // the puzzle editor's "write the layout" key
constexpr int32_t kKeyEscape = 0x1B;
constexpr int32_t kKeyPause = 0x13;
constexpr int32_t kKeyUpperP = 0x50;
constexpr int32_t kKeyLowerP = 0x70;
constexpr float kLogoMs = 5000.0f;
constexpr int32_t kCashInPoints = 5;
// The cursor object sits 32 units right of and below the pointer, in game space.
constexpr float kCursorOffsetX = 368.0f;
constexpr float kCursorOffsetY = 268.0f;
constexpr float kMaxClockSeconds = 99 * 3600 + 59 * 60 + 59;
constexpr int32_t kStateDeath = 5;

float ClampClock(float seconds) {
    if (!(seconds >= 0)) // negative or NaN
        return 0;
    return seconds > kMaxClockSeconds ? kMaxClockSeconds : seconds;
}

} // namespace

float AccumulatePhysics(float& accumMs, float ms) {
    accumMs += ms;
    if (!(accumMs > kPhysicsMinStepMs))
        return 0;
    const float step = accumMs > kPhysicsMaxStepMs ? kPhysicsMaxStepMs : accumMs;
    accumMs = 0;
    return step * 0.001f;
}

int StepPhysicsForFrame(float& accumMs, float ms, const std::function<void(float)>& step) {
    int steps = 0;
    float left = ms;
    while (left > 0 && steps < kPhysicsMaxStepsPerFrame) {
        const float room = kPhysicsMaxStepMs - accumMs;
        const float slice = room > 0 && room < left ? room : left;
        left -= slice;
        const float seconds = AccumulatePhysics(accumMs, slice);
        if (seconds > 0) {
            ++steps;
            step(seconds);
        }
    }
    return steps;
}

void FormatClockTexts(float levelSeconds, float totalSeconds, char (&level)[10],
                      char (&total)[10]) {
    const float l = ClampClock(levelSeconds);
    const int m = int(l * (1.0f / 60));
    const int s = int(l - 60.0f * float(m));
    std::snprintf(level, sizeof level, "%02d:%02d", m, s);
    const float t = ClampClock(totalSeconds);
    const int h = int(t * (1.0f / 3600));
    const int min = (int(t) / 60) % 60;
    const int sec = int((t * (1.0f / 60) - float(min)) * 60 - 3600.0f * float(h));
    // The clamp keeps every field to two digits (the rounding of the seconds included).
    std::snprintf(total, sizeof total, "%02d:%02d:%02d", std::clamp(h, 0, 99),
                  std::clamp(min, 0, 59), std::clamp(sec, 0, 59));
}

void CRV_GameMainFrame::Update(int32_t active, float ms) {
    // A failure on the sound worker is raised here, on the main thread, where the top level sees
    // it.
    if (m_pSoundServer)
        m_pSoundServer->RethrowWorkerError();
    if (!m_pLevel || m_bHidden || (m_pApplication && m_pApplication->m_bQuit) || !active)
        return;
    g_fGameClockMs += ms;
    m_bEnableGameMenu = !m_bLevelStartPending && !m_bEndFormShown;
    if (m_pDirectInput)
        m_pDirectInput->Poll();
    const ResourceID level = CurrentLevelID();
    if (!IsGameLevel(level) || m_bLevelWon || m_bLevelLost)
        g_bPaused = 0;
    if (m_pMusicServer)
        m_pMusicServer->Update();
    if (!g_bPaused && !m_bClockStopped && !m_bExitQuestion) {
        m_fLevelTime += ms * 0.001f;
        m_fTotalGameTime += ms * 0.001f;
    }
    ProcessFrame(ms);
    RefreshInput(ms);
    if (m_pTriggerServer)
        m_pTriggerServer->Update(ms);
    // A level asked for during the frame (a trigger's reload) is loaded now that no pass runs.
    if (m_idRequestedLevel != RV_NONE_ID) {
        const ResourceID requested = m_idRequestedLevel;
        m_idRequestedLevel = RV_NONE_ID;
        LoadLevel(requested, false);
    }
    if (m_pInputState)
        m_pInputState->ClearKeys();
}

// The first ordinary live ball: active, visible, not dying, of ball kind 0.
static CRV_GameObject* FirstOrdinaryBall(CRV_GameMainFrame& frame) {
    CRV_ObjectList* balls = frame.GetObjectList(frame.m_nBallNation);
    if (!balls)
        return nullptr;
    for (size_t i = 0; i < balls->GetCount(); ++i) {
        CRV_GameObject* o = balls->GetAt(i);
        if (o && o->IsActive() && o->IsVisible() && o->m_nState != kStateDeath && o->m_pDesc &&
            o->m_pDesc->m_Header.nBallKind == 0)
            return o;
    }
    return nullptr;
}

void CRV_GameMainFrame::ProcessFrame(float ms) {
    // 1. Physics.
    if (m_bPhysicsRunning && !g_bPaused && !m_bExitQuestion) {
        StepPhysicsForFrame(g_fPhysicsAccumMs, ms, [this](float seconds) {
            if (m_pNewtonWorld)
                m_pNewtonWorld->Step(seconds);
        });
    }

    // 2. The device: nothing happens while it is lost; once it can be reset it is.
    if (m_pDevice) {
        const plat::Result state = m_pDevice->TestCooperativeLevel();
        if (state == plat::Result::DeviceLost)
            return;
        if (state == plat::Result::DeviceNotReset)
            ResetDevice(m_bWindowed == 1 ? m_WindowedParams : m_FullscreenParams);
        m_pDevice->BeginScene();
    }

    // 3-9. The scene.
    if (!g_bPaused && !m_bExitQuestion)
        for (int32_t i = 0; i < GetObjectListCount(); ++i)
            m_pObjectLists[i]->UpdateAll(ms);
    for (int32_t i = 0; i < GetObjectListCount(); ++i)
        m_pObjectLists[i]->DrawAll();
    if (m_pOverlays)
        for (int i = 0; i < m_pOverlays->GetCount(); ++i)
            m_pOverlays->GetAt(i)->Draw();
    CRV_FormManager* forms = GetFormManager();
    if (forms)
        forms->Render();
    if (!g_bSystemCursorShown && CurrentLevelID() != m_idLogoLevel && m_pCursorObject)
        m_pCursorObject->Draw();
    if (m_pDevice) {
        m_pDevice->EndScene();
        if (m_pDevice->Present() == plat::Result::Ok && m_bLevelShownPending) {
            m_bLevelShownPending = 0;
            const char* name = GetNameServer() ? GetNameServer()->GetName(CurrentLevelID()) : nullptr;
            RV_GetLog().Write("INFO: Shown Level:").Write(name ? name : "None").Write("\n");
        }
    }

    // 10. The cursor object follows the pointer (drawn above where it was last frame).
    if (m_pCursorObject && m_pInputState) {
        const float px = float(uint32_t(m_pInputState->GetPointerAxis(1)));
        const float py = float(uint32_t(m_pInputState->GetPointerAxis(2)));
        plat::Vec3 p = m_pCursorObject->GetPosition();
        p.x = px - kCursorOffsetX;
        p.y = kCursorOffsetY - py;
        m_pCursorObject->SetPosition(p);
    }

    // 11. Combos, in Strategy and Arcade levels that have begun.
    {
        const ResourceID level = CurrentLevelID();
        if ((InRange(level, m_idFirstStrategyLevel, kLevelsPerMode) ||
             InRange(level, m_idFirstArcadeLevel, kLevelsPerMode)) &&
            !m_bLevelStartPending && !m_bExitQuestion && !g_bPaused)
            CheckCombos();
    }
    // 12. The pause form follows the pause; it is closed by its name, whatever lies above it.
    const ResourceID current = CurrentLevelID();
    CRV_NameServer* names = GetNameServer();
    if (forms && names) {
        const ResourceID pauseForm = names->GetIDByName("PauseForm.frm");
        if (g_bPaused && current != m_idMainMenuLevel && current != m_idLoadingLevel &&
            !m_bLevelStartPending && !m_bExitQuestion) {
            if (!m_bPauseFormShown) {
                forms->ShowForm(pauseForm, false, false);
                m_bPauseFormShown = 1;
            }
        } else if (m_bPauseFormShown && !m_bExitQuestion) {
            forms->CloseFormByID(pauseForm);
            m_bPauseFormShown = 0;
        }
    }

    // 13. Sound.
    if (m_pSoundServer) {
        if (g_bPaused && !m_bLevelStartPending)
            m_pSoundServer->PauseAll();
        else
            m_pSoundServer->ResumeAll();
    }

    // 14. Clock texts.
    FormatClockTexts(m_fLevelTime, m_fTotalGameTime, m_szLevelTime, m_szTotalGameTime);

    CRV_SoundStateTable* states = GetSoundStateTable();
    auto play = [&](ResourceID object, const char* event) {
        if (states && names)
            states->PlayStateSounds(object, names->GetIDByName(event), nullptr, 1.0f, 0);
    };
    auto formID = [&](const char* name) { return names ? names->GetIDByName(name) : RV_NONE_ID; };

    // 15. Win: the remaining ordinary balls are cashed in, one per 250 ms, then the end form.
    if (m_bLevelWon) {
        g_fEndSequenceMs += ms;
        bool done = false;
        const ResourceID level = CurrentLevelID();
        if (InRange(level, m_idFirstPuzzleLevel, kPuzzleLevelsWon)) {
            if (g_fEndSequenceMs >= kPuzzleEndMs) {
                g_fEndSequenceMs = 0;
                done = true;
            }
        } else if (g_fEndSequenceMs >= kEndTickMs) {
            g_fEndSequenceMs = 0;
            if (CRV_GameObject* ball = FirstOrdinaryBall(*this)) {
                ball->m_nState = kStateDeath;
                play(names ? names->GetIDByName("Синий.god") : RV_NONE_ID, "sСмерть");
                if (CRV_GameObjectServer* objects = GetGameObjectServer())
                    if (CRV_GameObject* digit = objects->CreateObject(m_idDigit, nullptr, nullptr)) {
                        digit->SetPosition(ball->GetPosition());
                        digit->m_nPopupPoints = kCashInPoints;
                        digit->m_nPopupMultiplier = 1;
                    }
                m_nGameScore += kCashInPoints;
                play(m_idFirstStrategyLevel, "sПобеда");
            } else {
                done = true;
            }
        }
        if (done && !m_bEndFormShown) {
            const char* endForm = "StatisticForm.frm";
            if (InRange(level, m_idFirstPuzzleLevel, kPuzzleLevelsWon))
                endForm = "EndPuzzle.frm";
            else if (m_idFirstStrategyLevel != RV_NONE_ID &&
                     level == m_idFirstStrategyLevel + kLevelsPerMode - 1)
                endForm = "EndLevelsFormS.frm";
            else if (m_idFirstArcadeLevel != RV_NONE_ID &&
                     level == m_idFirstArcadeLevel + kLevelsPerMode - 1)
                endForm = "EndLevelsFormA.frm";
            // The last puzzle level lies inside the puzzle range above, so it ends with
            // "EndPuzzle.frm" like the others.
            CRV_ResourceServers* servers = GetResourceServers();
            CRV_TextServer* texts = servers ? servers->GetTextServer() : nullptr;
            const char* hint = texts && names ? texts->GetText(names->GetIDByName("GameScoreHint.msg"))
                                              : nullptr;
            std::snprintf(m_szScoreLine, sizeof m_szScoreLine, "%s %d", hint ? hint : "",
                          m_nGameScore);
            if (forms)
                forms->ShowForm(formID(endForm), false, false);
            m_bEndFormShown = 1;
            m_bClockStopped = 1;
        }
    }

    // 16. Defeat: one ordinary ball turns to stone per 250 ms, then the level starts again.
    if (m_bLevelLost) {
        g_fEndSequenceMs += ms;
        if (g_fEndSequenceMs >= kEndTickMs) {
            g_fEndSequenceMs = 0;
            if (CRV_GameObject* ball = FirstOrdinaryBall(*this)) {
                ball->m_nState = kStateDeath;
                ball->m_bPetrified = true;
                play(m_idFirstStrategyLevel, "sПоражение");
            } else {
                LoadLevel(CurrentLevelID(), false);
            }
        }
    }

    // 17. The logo fades out after five seconds; once its form has gone, the loading screen.
    if (m_pLevel && CurrentLevelID() == m_idLogoLevel) {
        m_fLogoTime += ms;
        const ResourceID logo = formID("Logo.frm");
        if (m_fLogoTime > kLogoMs && !g_bLogoFading) {
            if (forms)
                forms->FadeOutForm(logo);
            g_bLogoFading = 1;
        }
        // Without a form manager the timeout alone decides.
        if (forms ? !forms->FindForm(logo) : g_bLogoFading != 0)
            LoadLevel(m_idLoadingLevel, true);
    }

    // 18. The forms: input and their commands (which may switch the level).
    if (forms)
        forms->Update(ms);
    // 19. While the options are on top, their sound and brightness are previewed.
    if (forms && forms->GetTopForm() &&
        forms->GetTopForm()->GetFormID() == formID("OptionsForm.frm")) {
        if (m_pSoundServer) {
            m_pSoundServer->SetEffectsVolume(m_nSoundVolume);
            m_pSoundServer->SetMusicVolume(m_nMusicVolume);
        }
        ApplyBrightness(m_nBrightness);
    }
    // 20. The puzzle check; in the puzzle editor the S key writes the layout, once a press.
    if (m_pLevel && m_pLevel->Header().nPuzzle == 1 && !m_bPuzzleEdit && !m_bLevelWon)
        CheckPuzzleAssembly();
    if (m_bPuzzleEdit && m_pInputState && m_pInputState->GetKey(kKeyS)) {
        WritePuzzleLayout();
        m_pInputState->SetKey(kKeyS, 0);
    }
    // 21. In game levels Escape asks whether to leave and Pause (or P) pauses, through the same
    //     commands as the forms' buttons.
    const ResourceID now = CurrentLevelID();
    CRV_InputState* input = GetInputState();
    if (input && now != RV_NONE_ID && now != m_idMainMenuLevel && now != m_idLoadingLevel &&
        now != m_idLogoLevel) {
        if (input->GetKey(kKeyEscape) && !m_bExitQuestion) {
            input->SetKey(kKeyEscape, 0);
            RunCommand("ShowDialogExit");
        }
        if ((input->GetKey(kKeyPause) || input->GetKey(kKeyUpperP) || input->GetKey(kKeyLowerP)) &&
            !m_bExitQuestion) {
            for (int32_t key : {kKeyPause, kKeyUpperP, kKeyLowerP})
                input->SetKey(key, 0);
            RunCommand("PauseLevel");
        }
        input->SetKey(kKeyEscape, 0);
    }
    // 22. After leaving a game the player's result goes into the mode's hall, shown at once (its
    //     activate command reads the hall file first).
    if (m_bInsertIntoHall) {
        RV_MarkHallOld(*this);
        if (forms)
            forms->ShowForm(formID(RV_HallFormName(m_nMode)), false, false);
        RV_InsertResultIntoHall(*this);
        m_bInsertIntoHall = 0;
    }
}

void CRV_GameMainFrame::RunCommand(const char* name) {
    CRV_CommandServer* commands = GetCommandServer();
    CRV_NameServer* names = GetNameServer();
    if (!commands || !names)
        return;
    if (const CRV_CommandHandler handler = commands->GetHandler(names->GetIDByName(name)))
        handler(nullptr);
}
