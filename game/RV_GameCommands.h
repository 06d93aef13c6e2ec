#pragma once
// The game's command table: the commands of the screens around the play that the game handles
// itself (leaving the logo, leaving the loading screen, starting a level from its start form)
// and the engine's window-mode toggle. Every other command name stays without a handler until
// the game has one.
#include "Kernel/forms/RV_CommandServer.h"

class CRV_Control;
class CRV_GameMainFrame;

class CRV_GameCommandTable final : public CRV_CommandTable {
public:
    explicit CRV_GameCommandTable(CRV_GameMainFrame& frame) : m_Frame(frame) {}
    void RegisterCommands(CRV_CommandServer& server) override;

    // "StartLoading": the logo's wait is over; the next frame leaves the logo.
    bool StartLoading(CRV_Control* sender);
    // "ClickLoading": the loading screen's form closes and the main menu opens.
    bool ClickLoading(CRV_Control* sender);
    // "ClickStartLevel": the level-start form closes and play begins.
    bool ClickStartLevel(CRV_Control* sender);

private:
    CRV_GameMainFrame& m_Frame;
};
