/*
 * Keeps one handler per command ID of the name table and supplies the engine's own commands. The
 * constructor sizes the table, binds the built-in operations and then lets the game's table
 * register its handlers through SetHandler. GetHandler gives a handler out, and whoever runs it
 * passes the control that sent the command. Each operation checks its sender and returns true even
 * when it could do nothing.
 */
#include "Kernel/forms/RV_CommandServer.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/forms/RV_Control.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/scene/RV_FrameHost.h"

namespace {

// Returns true like a command that was carried out, so a refusal shows only in the log.
bool Refuse(const char* command, const char* expected) {
    RV_GetLog().Write(FormatString("WARNING: command %s: the sender is not a %s with its "
                                   "variable bound\n",
                                   command, expected));
    return true;
}

} // namespace

CRV_CommandServer::CRV_CommandServer(CRV_FrameHost* mainFrame, CRV_CommandTable* table)
    : m_pMainFrame(mainFrame), m_pNameServer(mainFrame ? mainFrame->GetNameServer() : nullptr) {
    // The table must have its size before any SetHandler call, because FlatIndex turns down every
    // ID while the count is 0.
    const int32_t count = m_pNameServer ? m_pNameServer->CountByType(NT_COMMAND) : 0;
    m_nCommandCount = count > 0 ? uint32_t(count) : 0;
    m_pfnHandlers.resize(m_nCommandCount);
    // The engine's built-ins first; the game's table may replace any of them.
    const std::pair<ResourceID, bool (CRV_CommandServer::*)(CRV_Control*)> builtins[] = {
        {BC_START_EDIT, &CRV_CommandServer::CmdStartEdit},
        {BC_START_SLIDER_DRAG, &CRV_CommandServer::CmdStartSliderDrag},
        {BC_TOGGLE_BYTE, &CRV_CommandServer::CmdToggleByte},
        {BC_SELECT_PLAYER, &CRV_CommandServer::CmdSelectPlayer},
        {BC_SET_OPAQUE, &CRV_CommandServer::CmdSetOpaque},
        {BC_SET_TRANSPARENT, &CRV_CommandServer::CmdSetTransparent},
        {BC_SHOW_FIXED_FORM, &CRV_CommandServer::CmdShowFixedForm},
        {BC_CLOSE_TOP_FORM, &CRV_CommandServer::CmdCloseTopForm},
        {BC_QUIT, &CRV_CommandServer::CmdQuit},
    };
    // A built-in whose ID is not among the name table's commands is passed over without a message.
    for (const auto& [id, op] : builtins)
        SetHandler(id, Bind(op));
    if (table)
        table->RegisterCommands(*this);
}

CRV_CommandServer::~CRV_CommandServer() = default;

// The type check keeps an ID of some other resource type from landing on a command's slot. All
// failures give -1.
int32_t CRV_CommandServer::FlatIndex(ResourceID id) const {
    if (id == RV_NONE_ID || !m_pNameServer || m_nCommandCount == 0)
        return -1;
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(id));
    if (!group || group->m_nType != NT_COMMAND)
        return -1;
    const int32_t flat = m_pNameServer->GetFlatIndex(id);
    return flat >= 0 && uint32_t(flat) < m_nCommandCount ? flat : -1;
}

// Returns a copy, so a later SetHandler does not change the one in hand. It is empty for an ID
// that is no command and for a slot nobody has filled.
CRV_CommandHandler CRV_CommandServer::GetHandler(ResourceID id) const {
    const int32_t flat = FlatIndex(id);
    return flat < 0 ? CRV_CommandHandler() : m_pfnHandlers[size_t(flat)];
}

bool CRV_CommandServer::SetHandler(ResourceID id, CRV_CommandHandler handler) {
    const int32_t flat = FlatIndex(id);
    if (flat < 0)
        return false;
    m_pfnHandlers[size_t(flat)] = std::move(handler);
    return true;
}

// The handler holds this server's address, so neither it nor a copy from GetHandler may be called
// after the server is gone.
CRV_CommandHandler CRV_CommandServer::Bind(bool (CRV_CommandServer::*operation)(CRV_Control*)) {
    return [this, operation](CRV_Control* sender) { return (this->*operation)(sender); };
}

bool CRV_CommandServer::CmdStartEdit(CRV_Control* sender) {
    // The cast gives null for a null sender as well as for another kind of control, so one test
    // covers both.
    auto* box = dynamic_cast<CRV_EditBox*>(sender);
    if (!box || !box->StartEditing())
        return Refuse("StartEdit", "edit box");
    return true;
}

bool CRV_CommandServer::CmdStartSliderDrag(CRV_Control* sender) {
    auto* slider = dynamic_cast<CRV_Slider*>(sender);
    if (!slider || !slider->StartDragging())
        return Refuse("StartSliderDrag", "slider");
    return true;
}

// Any value other than 0 counts as on: 0 becomes 1, while 1 or 5 becomes 0.
bool CRV_CommandServer::CmdToggleByte(CRV_Control* sender) {
    auto* box = dynamic_cast<CRV_CheckBox*>(sender);
    if (!box || !box->m_pCheckVar)
        return Refuse("ToggleByte", "check box");
    *box->m_pCheckVar = *box->m_pCheckVar == 0 ? 1 : 0;
    return true;
}

bool CRV_CommandServer::CmdSelectPlayer(CRV_Control* sender) {
    auto* list = dynamic_cast<CRV_ListBox*>(sender);
    if (!list || !m_pMainFrame)
        return Refuse("SelectPlayer", "list box");
    // The selected row is used directly as the player's index. A row outside 0 to count - 1, such
    // as -1, changes nothing and is not logged.
    const int32_t row = list->m_nSelected;
    if (row >= 0 && row < m_pMainFrame->GetPlayerCount())
        m_pMainFrame->SetCurrentPlayer(row);
    return true;
}

// A missing sender is ignored here without a warning, unlike in the commands that need a
// particular control.
bool CRV_CommandServer::CmdSetOpaque(CRV_Control* sender) {
    if (sender)
        sender->SetAlpha(255);
    return true;
}

bool CRV_CommandServer::CmdSetTransparent(CRV_Control* sender) {
    if (sender)
        sender->SetAlpha(0);
    return true;
}

bool CRV_CommandServer::CmdShowFixedForm(CRV_Control*) {
    if (CRV_FormManager* forms = m_pMainFrame ? m_pMainFrame->GetFormManager() : nullptr)
        forms->ShowForm(kFixedFormID, true, false);
    return true;
}

bool CRV_CommandServer::CmdCloseTopForm(CRV_Control*) {
    if (CRV_FormManager* forms = m_pMainFrame ? m_pMainFrame->GetFormManager() : nullptr)
        forms->CloseTopForm();
    return true;
}

bool CRV_CommandServer::CmdQuit(CRV_Control*) {
    if (m_pMainFrame)
        m_pMainFrame->PostQuit(0);
    return true;
}

// The variable is flipped first and the window then follows its new value. A missing frame is
// refused before the flip, so the check box does not change without a window to switch.
bool CRV_CommandServer::CmdToggleFullscreen(CRV_Control* sender) {
    auto* box = dynamic_cast<CRV_CheckBox*>(sender);
    if (!box || !box->m_pCheckVar || !m_pMainFrame)
        return Refuse("ToggleFullscreen", "check box");
    *box->m_pCheckVar = *box->m_pCheckVar ? 0 : 1;
    if (*box->m_pCheckVar)
        m_pMainFrame->SetFullscreen();
    else
        m_pMainFrame->SetWindowed();
    return true;
}
