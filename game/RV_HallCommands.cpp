// The commands of the halls of fame, of continuing, pausing, restarting and leaving a game, and
// of the online hall and the sign-up.
#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_FormManager.h"
#include "game/RV_GameCommands.h"
#include "game/RV_GameMainFrame.h"
#include "game/online/RV_SignUp.h"
#include "game/players/RV_HallOfFame.h"
#include "game/players/RV_Players.h"

namespace {

// Strategy has no case of its own: it comes through the default, as would any mode added later.
const char* HallFormName(RV_GameMode mode) {
    switch (mode) {
    case RV_GameMode::Puzzle:
        return "PuzzleHallofFame.frm";
    case RV_GameMode::Arcade:
        return "ArcadeHallofFame.frm";
    default:
        return "StrategyHallofFame.frm";
    }
}

} // namespace

const char* RV_HallFormName(RV_GameMode mode) { return HallFormName(mode); }

bool CRV_GameCommandTable::ClickHallOfFame(CRV_Control*) {
    Show("HallOfFame.frm");
    return true;
}

// Opening a mode's hall also makes that mode the frame's current one, the same m_nMode that
// ContinueYes, ContinueNo and ExitToMainMenu read.
bool CRV_GameCommandTable::ClickModeHall(RV_GameMode mode) {
    RV_MarkHallOld(m_Frame);
    m_Frame.m_nMode = mode;
    Show(HallFormName(mode));
    return true;
}

bool CRV_GameCommandTable::LoadHall(RV_GameMode mode) {
    RV_LoadHall(m_Frame, mode);
    return true;
}

// RV_WriteHall runs first and does not depend on the form manager, so it is called even when no
// form can be closed.
bool CRV_GameCommandTable::ExitHall(RV_GameMode mode) {
    RV_WriteHall(m_Frame, mode);
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    m_Frame.m_bShowPost = 0;
    return true;
}

// Continues the current player's game in the current mode: the player's record gives a level index
// counted from zero, and the mode's first level ID plus that index is the level to load.
bool CRV_GameCommandTable::ContinueYes(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    // Without a current player the question is already closed and nothing is loaded.
    const CRV_UserRecord* record = RV_CurrentRecord(m_Frame);
    if (!record)
        return true;
    // The Arcade values are the starting point, and the branches below replace all four together
    // for Strategy and Puzzle. They must stay in step, or one mode's index would be added to
    // another mode's first level.
    int32_t index = record->nArcadeLevel;
    ResourceID first = m_Frame.m_idFirstArcadeLevel;
    const char* text = "INFO: Continue Arcade at level - ";
    RV_ScreenMusic music = RV_ScreenMusic::Arcade;
    if (m_Frame.m_nMode == RV_GameMode::Strategy) {
        index = record->nStrategyLevel;
        first = m_Frame.m_idFirstStrategyLevel;
        text = "INFO: Continue Strategy at level - ";
        music = RV_ScreenMusic::Strategy;
    } else if (m_Frame.m_nMode == RV_GameMode::Puzzle) {
        index = record->nPuzzleLevel;
        first = m_Frame.m_idFirstPuzzleLevel;
        text = "INFO: Continue Puzzle at level - ";
        music = RV_ScreenMusic::Puzzle;
    }
    RV_GetLog().Write(text).WriteInt(index + 1).Write("\n");
    const CRV_NameServer* names = m_Frame.GetNameServer();
    // An unset first level stays RV_NONE_ID, since adding a nonzero index to it would no longer
    // compare as none. Index 4 gives the first ID plus 4, which the log line above calls level 5.
    const ResourceID level = first == RV_NONE_ID ? RV_NONE_ID : first + ResourceID(index);
    // The name lookup doubles as an existence test: an ID without a name leads to the main screen
    // instead of a load.
    if (level == RV_NONE_ID || !names || !names->GetName(level)) {
        RV_GetLog().Write("WARNING: the level to continue is not in the content\n");
        Show("MainScreen.frm");
        return true;
    }
    m_Frame.LoadLevel(level, true);
    PlayScreenMusic(music);
    return true;
}

bool CRV_GameCommandTable::ContinueNo(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    Show(m_Frame.m_nMode == RV_GameMode::Puzzle   ? "SelectPuzzleStage.frm"
         : m_Frame.m_nMode == RV_GameMode::Arcade ? "SelectArcadeStage.frm"
                                                  : "SelectStrategyStage.frm");
    return true;
}

bool CRV_GameCommandTable::PauseLevel(CRV_Control*) {
    if (m_Frame.m_bLevelWon || m_Frame.m_bLevelLost || m_Frame.m_bLevelStartPending)
        return true;
    g_bPaused = g_bPaused ? 0 : 1;
    return true;
}

bool CRV_GameCommandTable::RestartLevel(CRV_Control*) {
    // Points earned in the abandoned attempt are dropped: a level begun at 1200 and restarted at
    // 1750 begins again at 1200.
    m_Frame.m_nGameScore = m_Frame.m_nScoreAtLevelStart;
    if (m_Frame.m_bPauseFormShown) {
        if (CRV_FormManager* forms = m_Frame.GetFormManager())
            forms->CloseTopForm();
        m_Frame.m_bPauseFormShown = 0;
    }
    const ResourceID level = m_Frame.CurrentLevelID();
    if (level != RV_NONE_ID)
        m_Frame.LoadLevel(level, false);
    return true;
}

bool CRV_GameCommandTable::ExitToMainMenu(CRV_Control*) {
    RV_GetLog().Write("INFO: Exit from game to main menu\n");
    PlayScreenMusic(RV_ScreenMusic::Interface);
    if (m_Frame.m_bPauseFormShown) {
        if (CRV_FormManager* forms = m_Frame.GetFormManager())
            forms->CloseFormByID(IdOf("PauseForm.frm"));
        m_Frame.m_bPauseFormShown = 0;
    }
    if (m_Frame.m_idMainMenuLevel != RV_NONE_ID)
        m_Frame.LoadLevel(m_Frame.m_idMainMenuLevel, true);
    // Strategy and Arcade ask for a hall entry only with a score above zero, Puzzle at any score.
    // The flag is only raised here, so a request made earlier is kept.
    if (m_Frame.m_nGameScore > 0 || m_Frame.m_nMode == RV_GameMode::Puzzle)
        m_Frame.m_bInsertIntoHall = 1;
    m_Frame.m_bExitQuestion = 0;
    return true;
}

bool CRV_GameCommandTable::ClickNoExitToMainMenu(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseFormByID(IdOf("ExitToMainMenu.frm"));
    m_Frame.m_bExitQuestion = 0;
    return true;
}

bool CRV_GameCommandTable::ShowDialogExit(CRV_Control*) {
    // The question is refused after a defeat, and after a win until the end form is up, so it
    // cannot cut into the sequence between them.
    if (m_Frame.m_bLevelLost || (m_Frame.m_bLevelWon && !m_Frame.m_bEndFormShown))
        return true;
    // The question takes the pause form's place rather than standing on it (two boxes, two
    // titles); a No brings the pause form back while the game stays paused.
    if (m_Frame.m_bPauseFormShown) {
        if (CRV_FormManager* forms = m_Frame.GetFormManager())
            forms->CloseFormByID(IdOf("PauseForm.frm"));
        m_Frame.m_bPauseFormShown = 0;
    }
    Show("ExitToMainMenu.frm", true);
    m_Frame.m_bExitQuestion = 1;
    return true;
}

bool CRV_GameCommandTable::SendResults(RV_GameMode hall) {
    RV_SendResults(m_Frame, hall);
    return true;
}

bool CRV_GameCommandTable::Worldwide(CRV_Control*) {
    RV_OpenHallPage(m_Frame);
    return true;
}

bool CRV_GameCommandTable::MoreGames(CRV_Control*) {
    RV_OpenGamesPage(m_Frame);
    return true;
}

bool CRV_GameCommandTable::ShowRegistration(CRV_Control*) {
    RV_ShowRegistration(m_Frame);
    return true;
}
