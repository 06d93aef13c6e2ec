#include "game/RV_GameCommands.h"

#include "Kernel/forms/RV_FormManager.h"
#include "game/RV_GameMainFrame.h"

namespace {

// What the logo's click adds to its clock: enough to end its wait at the next frame.
constexpr float kLogoWaitMs = 5000.0f;

} // namespace

void CRV_GameCommandTable::RegisterCommands(CRV_CommandServer& server) {
    CRV_NameServer* names = m_Frame.GetNameServer();
    if (!names)
        return;
    struct Named {
        const char* name;
        CRV_CommandHandler handler;
    };
    // The menus' own commands (new game, options, players, halls, pause and exit) are added
    // here once their handlers exist (menu commands issue).
    const Named commands[] = {
        {"ClickLoading", [this](CRV_Control* c) { return ClickLoading(c); }},
        {"ClickStartLevel", [this](CRV_Control* c) { return ClickStartLevel(c); }},
        {"ToggleFullscreen", server.Bind(&CRV_CommandServer::CmdToggleFullscreen)},
        {"StartLoading", [this](CRV_Control* c) { return StartLoading(c); }},
    };
    for (const Named& c : commands)
        server.SetHandler(names->GetIDByName(c.name), c.handler);
}

bool CRV_GameCommandTable::StartLoading(CRV_Control*) {
    m_Frame.m_fLogoTime += kLogoWaitMs;
    return true;
}

bool CRV_GameCommandTable::ClickLoading(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    m_Frame.LoadLevel(m_Frame.m_idMainMenuLevel, true);
    // The menu music starts here, and the menu level is built once more after it, once the
    // screen music exists (menu commands issue).
    return true;
}

bool CRV_GameCommandTable::ClickStartLevel(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    g_bPaused = 0;
    m_Frame.m_bLevelStartPending = 0;
    m_Frame.m_bClockStopped = 0;
    return true;
}
