#pragma once
// The game's command table: every command name the game's forms use, bound to its handler. The
// handlers move the game through its screens (logo, loading, main menu, players, mode and stage,
// the level-start forms), change the options, browse and fill the halls of fame, pause, restart
// and leave a game, and reach the online hall and the help pages. Each takes the clicked control
// (or the form, for form commands) and returns true.
#include <cstdint>
#include <string>

#include "Kernel/forms/RV_CommandServer.h"

class CRV_Control;
class CRV_Form;
class CRV_GameMainFrame;
enum class RV_GameMode : int32_t;

// The screen music files, under the program folder.
enum class RV_ScreenMusic { Strategy, Arcade, Puzzle, Interface };
// "<program folder>\Resource\Music\<name>.wav", or empty when it would pass 511 characters.
std::string RV_ScreenMusicPath(RV_ScreenMusic music);
// The hall form of a mode: "StrategyHallofFame.frm", "PuzzleHallofFame.frm" or
// "ArcadeHallofFame.frm".
const char* RV_HallFormName(RV_GameMode mode);
// The hint of the player list on the form stack says what to do: choose a player, or, while there
// is none, make one.
void RV_ShowPlayersHint(CRV_GameMainFrame& frame);

class CRV_GameCommandTable final : public CRV_CommandTable {
public:
    explicit CRV_GameCommandTable(CRV_GameMainFrame& frame) : m_Frame(frame) {}
    void RegisterCommands(CRV_CommandServer& server) override;

    // --- screens (game/RV_GameCommands.cpp) ---
    // "StartLoading": the logo's wait is over; the next frame leaves the logo.
    bool StartLoading(CRV_Control* sender);
    // "ClickLoading": the loading screen's form closes, the main menu opens with its music.
    bool ClickLoading(CRV_Control* sender);
    // "ClickStartLevel": the level-start form closes and play begins.
    bool ClickStartLevel(CRV_Control* sender);
    // "ClickNextLevel": the next level by ID, without a graphics reset.
    bool ClickNextLevel(CRV_Control* sender);
    // The built-in new-game command: the player list and the name editor without a current
    // player, else the mode choice.
    bool ClickNewGame(CRV_Control* sender);
    // "StartStrategy", "StartPuzzle", "StartArcade": continue the mode or choose its stage.
    bool StartMode(RV_GameMode mode);
    // "StartStage1" .. "StartStage9": the stage's first level of the current mode and its music.
    bool StartStage(int32_t stage);
    // Screen music on channel 0: the old music fades out over half a second, the new follows.
    void PlayScreenMusic(RV_ScreenMusic music);

    // --- options, players, help (game/RV_MenuCommands.cpp) ---
    bool ClickOptions(CRV_Control* sender);
    bool ExitOptions(CRV_Control* sender);
    // IncSound .. DecBrightness: the value moves by its step within its limits.
    bool StepSetting(int32_t& value, int32_t step, int32_t low, int32_t high);
    bool CheckEnableSound(CRV_Control* sender);
    bool CheckEnableMusic(CRV_Control* sender);
    bool ClickHelp(CRV_Control* sender);
    bool ShowHelp(int32_t page);
    bool ShowAbout(CRV_Control* sender);
    // Hover highlight of a label and its return to the record's colour.
    bool SetSelectedFont(CRV_Control* sender);
    bool RestoreFont(CRV_Control* sender);
    bool ClickAutorization(CRV_Control* sender);
    bool NewPlayer(CRV_Control* sender);
    bool ClickOkEditName(CRV_Control* sender);
    bool CloseAutorization(CRV_Control* sender);
    bool RenamePlayer(CRV_Control* sender);
    bool DeletePlayer(CRV_Control* sender);
    bool ClickYesDeleteUser(CRV_Control* sender);

    // --- halls of fame, pause and leaving a game (game/RV_HallCommands.cpp) ---
    bool ClickHallOfFame(CRV_Control* sender);
    bool ClickModeHall(RV_GameMode mode);
    bool LoadHall(RV_GameMode mode);
    bool ExitHall(RV_GameMode mode);
    bool ContinueYes(CRV_Control* sender);
    bool ContinueNo(CRV_Control* sender);
    bool PauseLevel(CRV_Control* sender);
    bool RestartLevel(CRV_Control* sender);
    bool ExitToMainMenu(CRV_Control* sender);
    bool ClickNoExitToMainMenu(CRV_Control* sender);
    bool ShowDialogExit(CRV_Control* sender);
    bool SendResults(RV_GameMode hall);
    bool Worldwide(CRV_Control* sender);
    bool MoreGames(CRV_Control* sender);
    bool ShowRegistration(CRV_Control* sender);

    // Shows the named form (null when the name or the form is unknown).
    CRV_Form* Show(const char* name, bool modal = false, bool fadeIn = false);
    ResourceID IdOf(const char* name) const;
    CRV_GameMainFrame& Frame() { return m_Frame; }

private:
    // Shows "EditName.frm" modal and starts editing its first child.
    void OpenNameEditor();
    // The player list box of "Autorization.frm" (its first child), when the form is on the stack.
    CRV_Control* PlayerListOnStack();
    void SelectPlayerRow(int32_t row);
    void ScrollToCurrentPlayer();

    CRV_GameMainFrame& m_Frame;
    CRV_CommandServer* m_pServer = nullptr;
    bool m_bInOkEditName = false; // the editor's own Enter handler may call ClickOkEditName again
};
