/*
 * Binds the command names used by the game's forms to handlers and carries out the ones that move
 * between screens. RegisterCommands runs first: it keeps the command server for later use, looks
 * names up as IDs and wraps member functions, with arguments such as a mode or stage number, into
 * handlers. From then on a click reaches a handler, which closes or shows forms and writes its
 * choice into the shared main frame. StartMode leaves the mode in the frame, and StartStage reads
 * it back to find the level and its music. Handlers return true even when a missing server, form
 * or level made them do nothing.
 */
#include "game/RV_GameCommands.h"

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "game/players/RV_Players.h"
#include "game/players/RV_UserRecord.h"

namespace {

// What the logo's click adds to its clock: enough to end its wait at the next frame.
constexpr float kLogoWaitMs = 5000.0f;
// In seconds, unlike the logo wait above, which is in milliseconds.
constexpr float kMusicFadeSeconds = 0.5f;
// 511 characters plus the terminating zero fill the 512-byte buffer exactly.
constexpr size_t kMaxMusicPath = 511;
// PlayScreenMusic and ClickLoading both use this channel, which is how new screen music takes the
// place of the old.
constexpr int kMusicChannel = 0;
// The steps are positive; the Dec commands pass the same constant negated, so one step up and one
// step down cancel out while no limit is hit.
constexpr int32_t kSoundStep = 10;
constexpr int32_t kBrightnessStep = 100;
constexpr int32_t kPlayerScrollStep = 20;

// For log lines only. A value other than Strategy or Puzzle reads as Arcade, the same fallback
// that the mode choices in StartMode and StartStage use, so the log names the mode that is really
// started.
const char* ModeName(RV_GameMode mode) {
    switch (mode) {
    case RV_GameMode::Strategy:
        return "Strategy";
    case RV_GameMode::Puzzle:
        return "Puzzle";
    default:
        return "Arcade";
    }
}

} // namespace

std::string RV_ScreenMusicPath(RV_ScreenMusic music) {
    // Indexed by the enum's value, so the order here must stay the order of RV_ScreenMusic: Puzzle
    // is 2 and picks "Puzzle.wav". There is no range check, so a new enum value needs its file
    // name added here.
    static const char* const kFiles[] = {"Strategy.wav", "Arcade.wav", "Puzzle.wav", "Interface.wav"};
    std::string path = g_szBaseFolder + "\\Resource\\Music\\" + kFiles[int(music)];
    // The path is formatted into a buffer of 512 bytes; a longer one names no file.
    if (path.size() > kMaxMusicPath)
        path.clear();
    // Callers take an empty result as "no music" and leave the sound server alone.
    return path;
}

// Handlers capture this table, and some also capture references to fields of the frame, so both
// must outlive the server's use of them. The frame's destructor keeps to this by dropping the
// command server before the command table.
void CRV_GameCommandTable::RegisterCommands(CRV_CommandServer& server) {
    m_pServer = &server;
    // The new-game command has a fixed ID and needs no name lookup, so it is bound before the name
    // server is checked and works even without one.
    server.SetHandler(BC_NEW_GAME, [this](CRV_Control* c) { return ClickNewGame(c); });
    CRV_NameServer* names = m_Frame.GetNameServer();
    if (!names)
        return;
    CRV_GameMainFrame& f = m_Frame;
    // Wraps a member function that takes the clicked control. The pointer to member is captured by
    // value, because the parameter is gone by the time a click comes.
    auto handler = [this](bool (CRV_GameCommandTable::*op)(CRV_Control*)) -> CRV_CommandHandler {
        return [this, op](CRV_Control* c) { return (this->*op)(c); };
    };
    // The wrappers from here on ignore the clicked control: what the handler needs is fixed at
    // registration. That lets three mode names or nine stage names share one member function.
    auto mode = [this](RV_GameMode m) -> CRV_CommandHandler {
        return [this, m](CRV_Control*) { return StartMode(m); };
    };
    auto stage = [this](int32_t n) -> CRV_CommandHandler {
        return [this, n](CRV_Control*) { return StartStage(n); };
    };
    // The value and both limits are captured by reference to the frame's fields, the step by
    // value. Limits that change after registration therefore count at the next click, since they
    // are read only when StepSetting is called.
    auto step = [this](int32_t& value, int32_t delta, int32_t& low,
                       int32_t& high) -> CRV_CommandHandler {
        return [this, &value, delta, &low, &high](CRV_Control*) {
            return StepSetting(value, delta, low, high);
        };
    };
    auto hall = [this](bool (CRV_GameCommandTable::*op)(RV_GameMode),
                       RV_GameMode m) -> CRV_CommandHandler {
        return [this, op, m](CRV_Control*) { return (this->*op)(m); };
    };
    auto help = [this](int32_t page) -> CRV_CommandHandler {
        return [this, page](CRV_Control*) { return ShowHelp(page); };
    };
    auto scroll = [this](int32_t delta) -> CRV_CommandHandler {
        return [this, delta](CRV_Control*) {
            RV_ScrollPlayerList(m_Frame, delta);
            return true;
        };
    };
    struct Named {
        const char* name;
        CRV_CommandHandler handler;
    };
    // The strings are lookup keys into the name table, so they must match its spelling letter for
    // letter. A command that exists in two directions or for several modes has one row for each,
    // differing only in the bound argument.
    const Named commands[] = {
        {"ClickOptions", handler(&CRV_GameCommandTable::ClickOptions)},
        {"IncSound", step(f.m_nSoundVolume, kSoundStep, f.m_nMinSoundVolume, f.m_nMaxSoundVolume)},
        {"DecSound", step(f.m_nSoundVolume, -kSoundStep, f.m_nMinSoundVolume, f.m_nMaxSoundVolume)},
        {"IncMusic", step(f.m_nMusicVolume, kSoundStep, f.m_nMinMusicVolume, f.m_nMaxMusicVolume)},
        {"DecMusic", step(f.m_nMusicVolume, -kSoundStep, f.m_nMinMusicVolume, f.m_nMaxMusicVolume)},
        {"IncAutorize", scroll(kPlayerScrollStep)},
        {"DecAutorize", scroll(-kPlayerScrollStep)},
        {"IncBrightness",
         step(f.m_nBrightness, kBrightnessStep, f.m_nMinBrightness, f.m_nMaxBrightness)},
        {"DecBrightness",
         step(f.m_nBrightness, -kBrightnessStep, f.m_nMinBrightness, f.m_nMaxBrightness)},
        {"ClickHelp", handler(&CRV_GameCommandTable::ClickHelp)},
        {"ClickNextLevel", handler(&CRV_GameCommandTable::ClickNextLevel)},
        {"ClickLoading", handler(&CRV_GameCommandTable::ClickLoading)},
        {"StartStrategy", mode(RV_GameMode::Strategy)},
        {"ClickStartLevel", handler(&CRV_GameCommandTable::ClickStartLevel)},
        {"StartPuzzle", mode(RV_GameMode::Puzzle)},
        {"StartArcade", mode(RV_GameMode::Arcade)},
        {"SetSelectedFont", handler(&CRV_GameCommandTable::SetSelectedFont)},
        {"RestoreFont", handler(&CRV_GameCommandTable::RestoreFont)},
        {"ClickAutorization", handler(&CRV_GameCommandTable::ClickAutorization)},
        {"NewPlayer", handler(&CRV_GameCommandTable::NewPlayer)},
        {"ClickOkEditName", handler(&CRV_GameCommandTable::ClickOkEditName)},
        {"CloseAutorization", handler(&CRV_GameCommandTable::CloseAutorization)},
        {"RenamePlayer", handler(&CRV_GameCommandTable::RenamePlayer)},
        {"DeletePlayer", handler(&CRV_GameCommandTable::DeletePlayer)},
        {"StartStage1", stage(1)},
        {"StartStage2", stage(2)},
        {"StartStage3", stage(3)},
        {"StartStage4", stage(4)},
        {"StartStage5", stage(5)},
        {"StartStage6", stage(6)},
        {"StartStage7", stage(7)},
        {"StartStage8", stage(8)},
        {"StartStage9", stage(9)},
        {"ToggleFullscreen", server.Bind(&CRV_CommandServer::CmdToggleFullscreen)},
        {"ClickHallOfFame", handler(&CRV_GameCommandTable::ClickHallOfFame)},
        {"ClickStrategyHOF", hall(&CRV_GameCommandTable::ClickModeHall, RV_GameMode::Strategy)},
        {"ClickPuzzleHOF", hall(&CRV_GameCommandTable::ClickModeHall, RV_GameMode::Puzzle)},
        {"ClickArcadeHOF", hall(&CRV_GameCommandTable::ClickModeHall, RV_GameMode::Arcade)},
        {"continueYes", handler(&CRV_GameCommandTable::ContinueYes)},
        {"continueNo", handler(&CRV_GameCommandTable::ContinueNo)},
        {"PauseLevel", handler(&CRV_GameCommandTable::PauseLevel)},
        {"RestartLevel", handler(&CRV_GameCommandTable::RestartLevel)},
        {"ExitToMainMenu", handler(&CRV_GameCommandTable::ExitToMainMenu)},
        {"ClickNoExitToMainMenu", handler(&CRV_GameCommandTable::ClickNoExitToMainMenu)},
        {"ShowDialogExit", handler(&CRV_GameCommandTable::ShowDialogExit)},
        {"LoadStrategyHOF", hall(&CRV_GameCommandTable::LoadHall, RV_GameMode::Strategy)},
        {"LoadArcadeHOF", hall(&CRV_GameCommandTable::LoadHall, RV_GameMode::Arcade)},
        {"LoadPuzzleHOF", hall(&CRV_GameCommandTable::LoadHall, RV_GameMode::Puzzle)},
        {"ExitStrategyHOF", hall(&CRV_GameCommandTable::ExitHall, RV_GameMode::Strategy)},
        {"ExitArcadeHOF", hall(&CRV_GameCommandTable::ExitHall, RV_GameMode::Arcade)},
        {"ExitPuzzleHOF", hall(&CRV_GameCommandTable::ExitHall, RV_GameMode::Puzzle)},
        {"SendResultsStartegy", hall(&CRV_GameCommandTable::SendResults, RV_GameMode::Strategy)},
        {"SendResultsArcade", hall(&CRV_GameCommandTable::SendResults, RV_GameMode::Arcade)},
        {"SendResultsPuzzle", hall(&CRV_GameCommandTable::SendResults, RV_GameMode::Puzzle)},
        {"Worldwide", handler(&CRV_GameCommandTable::Worldwide)},
        {"MoreGames", handler(&CRV_GameCommandTable::MoreGames)},
        {"ShowHelp1", help(1)},
        {"ShowHelp2", help(2)},
        {"ShowHelp3", help(3)},
        {"ShowHelp4", help(4)},
        {"ShowHelp5", help(5)},
        {"ShowRegistration", handler(&CRV_GameCommandTable::ShowRegistration)},
        {"ShowAbout", handler(&CRV_GameCommandTable::ShowAbout)},
        {"CheckEnableSound", handler(&CRV_GameCommandTable::CheckEnableSound)},
        {"CheckEnableMusic", handler(&CRV_GameCommandTable::CheckEnableMusic)},
        {"ClickYesDeleteUser", handler(&CRV_GameCommandTable::ClickYesDeleteUser)},
        {"ExitOptions", handler(&CRV_GameCommandTable::ExitOptions)},
        {"StartLoading", handler(&CRV_GameCommandTable::StartLoading)},
    };
    // Names become IDs once, here. The name server must therefore know them before registration; a
    // name it learns later stays without a handler until this runs again.
    for (const Named& c : commands)
        server.SetHandler(names->GetIDByName(c.name), c.handler);
}

// Without a name server the answer is RV_NONE_ID, which Show takes as "no such form".
ResourceID CRV_GameCommandTable::IdOf(const char* name) const {
    const CRV_NameServer* names = m_Frame.GetNameServer();
    return names ? names->GetIDByName(name) : RV_NONE_ID;
}

// The ID is checked before the form manager is asked, so an unknown name never reaches ShowForm.
// Most callers here ignore the result: a form that can't be shown leaves the screen as it was.
CRV_Form* CRV_GameCommandTable::Show(const char* name, bool modal, bool fadeIn) {
    CRV_FormManager* forms = m_Frame.GetFormManager();
    const ResourceID id = IdOf(name);
    return forms && id != RV_NONE_ID ? forms->ShowForm(id, modal, fadeIn) : nullptr;
}

void CRV_GameCommandTable::PlayScreenMusic(RV_ScreenMusic music) {
    CRV_SoundServer* sound = m_Frame.GetSoundServer();
    // The path is made before anything is stopped. If it comes back empty, the music now playing
    // goes on undisturbed.
    const std::string path = RV_ScreenMusicPath(music);
    if (!sound || path.empty())
        return;
    // The queue is trimmed before the new file goes in, so the trim can't touch the new entry.
    sound->TrimQueue(kMusicChannel);
    sound->FadeOutChannel(kMusicChannel, kMusicFadeSeconds);
    sound->QueueByName(kMusicChannel, path.c_str(), 0);
}

bool CRV_GameCommandTable::StartLoading(CRV_Control*) {
    // Added to the clock rather than set: a logo that has run for 1200 ms stands at 6200 after the
    // click.
    m_Frame.m_fLogoTime += kLogoWaitMs;
    return true;
}

// The loading form closes even when no main menu level is known; in that case nothing is loaded
// and the music stays as it is.
bool CRV_GameCommandTable::ClickLoading(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    if (m_Frame.m_idMainMenuLevel == RV_NONE_ID)
        return true;
    m_Frame.LoadLevel(m_Frame.m_idMainMenuLevel, true);
    const std::string music = RV_ScreenMusicPath(RV_ScreenMusic::Interface);
    // The menu music replaces the channel's sound directly, without the trim and fade that
    // PlayScreenMusic does between screens.
    if (CRV_SoundServer* sound = m_Frame.GetSoundServer(); sound && !music.empty())
        sound->ReplaceByName(kMusicChannel, music.c_str(), 0);
    m_Frame.LoadLevel(m_Frame.m_idMainMenuLevel, true);
    return true;
}

bool CRV_GameCommandTable::ClickStartLevel(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    // Play needs all three flags down. The global pause is among them because losing the window's
    // focus while the form was up may have set it.
    g_bPaused = 0;
    m_Frame.m_bLevelStartPending = 0;
    m_Frame.m_bClockStopped = 0;
    return true;
}

// Relies on the levels having consecutive IDs: from level ID 120 it looks for 121. The form closes
// before that check, so it is gone even when no level follows.
bool CRV_GameCommandTable::ClickNextLevel(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    const ResourceID current = m_Frame.CurrentLevelID();
    const CRV_NameServer* names = m_Frame.GetNameServer();
    // After the last level of the content there is no next one to read.
    if (current == RV_NONE_ID || !names || !names->GetName(current + 1)) {
        // RV_NONE_ID was ruled out before 1 is added, so "no level" can't turn into an
        // ordinary-looking ID.
        RV_GetLog().Write("WARNING: ClickNextLevel: no level follows the current one\n");
        return true;
    }
    m_Frame.LoadLevel(current + 1, false);
    return true;
}

void CRV_GameCommandTable::OpenNameEditor() {
    // The form is modal, so the player list below it waits until the name is done. Editing starts
    // only if the form has a child and RegisterCommands has stored the server.
    CRV_Form* editor = Show("EditName.frm", true);
    if (editor && editor->GetChildCount() > 0 && m_pServer)
        m_pServer->CmdStartEdit(editor->GetChild(0));
}

bool CRV_GameCommandTable::ClickNewGame(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseAllForms();
    // Shown first, on an emptied stack, so that it lies beneath whatever form follows.
    Show("MainScreen.frm");
    if (m_Frame.m_nCurrentUser < 0) {
        // The order matters: the hint is written to the list form on the stack, so that form must
        // be shown first, and the new-player flag is set before the editor opens over it.
        Show("Autorization.frm");
        RV_ShowPlayersHint(m_Frame);
        m_Frame.m_bNewPlayer = 1;
        // The editor starts with whatever the name buffer holds from this run.
        OpenNameEditor();
    } else {
        Show("NewGameForm.frm");
    }
    return true;
}

bool CRV_GameCommandTable::StartMode(RV_GameMode mode) {
    RV_GetLog().Write("INFO: Select mode - ").Write(ModeName(mode)).Write(" \n");
    const CRV_UserRecord* record = RV_CurrentRecord(m_Frame);
    // The mode choice is offered only with a current player; without one it does nothing.
    if (!record)
        return true;
    const uint8_t* stages = mode == RV_GameMode::Strategy ? record->bStrategyStage
                            : mode == RV_GameMode::Puzzle ? record->bPuzzleStage
                                                          : record->bArcadeStage;
    // The record's flags for this mode are copied into the frame, replacing those of a mode looked
    // at earlier.
    for (int i = 0; i < kRV_StageCount; ++i)
        m_Frame.m_bStageEnabled[i] = stages[i];
    // StartStage receives only a stage number and takes the mode from here.
    m_Frame.m_nMode = mode;
    // A stored level above 0 means there is a game to continue. The record counts from 0 and the
    // frame from 1, so a stored 4 becomes level number 5, while 0 leads to the stage choice
    // instead.
    const int32_t index = mode == RV_GameMode::Strategy ? record->nStrategyLevel
                          : mode == RV_GameMode::Puzzle ? record->nPuzzleLevel
                                                        : record->nArcadeLevel;
    if (index > 0) {
        m_Frame.m_nLevelNumber = index + 1;
        // A Puzzle game keeps no score: it continues from 0.
        m_Frame.m_nGameScore = mode == RV_GameMode::Strategy ? record->nStrategyScore
                               : mode == RV_GameMode::Arcade ? record->nArcadeScore
                                                             : 0;
        // The record has one total time shared by the three modes, so no choice by mode is made
        // here.
        m_Frame.m_fTotalGameTime = record->fTotalGameTime;
        Show("ContinueGame.frm");
    } else {
        Show(mode == RV_GameMode::Strategy ? "SelectStrategyStage.frm"
             : mode == RV_GameMode::Puzzle ? "SelectPuzzleStage.frm"
                                           : "SelectArcadeStage.frm");
    }
    return true;
}

// Stages count from 1. Forms are closed and the score is cleared before the level is looked up, so
// a stage that can't be started still ends the old score.
bool CRV_GameCommandTable::StartStage(int32_t stage) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseAllForms();
    m_Frame.m_nGameScore = 0;
    // Reduced to one of the three known modes, so the log, the first level and the music below
    // agree with each other.
    const RV_GameMode mode = m_Frame.m_nMode == RV_GameMode::Strategy ? RV_GameMode::Strategy
                             : m_Frame.m_nMode == RV_GameMode::Puzzle ? RV_GameMode::Puzzle
                                                                      : RV_GameMode::Arcade;
    RV_GetLog().Write("INFO: Start Stage ").WriteInt(stage).Write(" (").Write(ModeName(mode)).Write(")\n");
    const ResourceID first = mode == RV_GameMode::Strategy ? m_Frame.m_idFirstStrategyLevel
                             : mode == RV_GameMode::Puzzle ? m_Frame.m_idFirstPuzzleLevel
                                                           : m_Frame.m_idFirstArcadeLevel;
    // Levels of a mode lie in one run of IDs, a fixed number to a stage. Stage 1 adds nothing; if
    // a stage had 10 levels and the first ID were 200, stage 3 would begin at 200 + 10 * 2 = 220.
    // RV_NONE_ID is passed through without an offset, so the check below still recognises it.
    const ResourceID level =
        first == RV_NONE_ID ? RV_NONE_ID : first + ResourceID(kRV_LevelsPerStage * (stage - 1));
    const CRV_NameServer* names = m_Frame.GetNameServer();
    if (level != RV_NONE_ID && names && names->GetName(level)) {
        m_Frame.LoadLevel(level, true);
        PlayScreenMusic(mode == RV_GameMode::Strategy ? RV_ScreenMusic::Strategy
                        : mode == RV_GameMode::Puzzle ? RV_ScreenMusic::Puzzle
                                                      : RV_ScreenMusic::Arcade);
    } else {
        // The content holds fewer levels than the stage needs.
        RV_GetLog().Write("WARNING: the stage's first level is not in the content\n");
        Show("MainScreen.frm");
    }
    // Cleared whether or not the level was found, so a time that StartMode took from the record
    // does not count toward the new game.
    m_Frame.m_fTotalGameTime = 0;
    return true;
}
