// The commands of the options, help and player screens.
#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_Control.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_GameCommands.h"
#include "game/RV_GameMainFrame.h"
#include "game/players/RV_Players.h"

namespace {

constexpr int32_t kKeyEnter = 13;
constexpr uint32_t kHighlightRGB = 0xFFFF00;
// The name editor's box takes a typed Enter within one update of this length.
constexpr float kEditorUpdateMs = 1.0f;
// ShowHelp builds the form names from the page number, so the pages must be named Help1.frm to
// Help5.frm without a gap.
constexpr int kHelpPages = 5;

// The list box must be the form's first child. A null form, a form without children or a first
// child of another class gives null, which callers have to test.
CRV_ListBox* FirstListBox(CRV_Form* form) {
    return form && form->GetChildCount() > 0 ? dynamic_cast<CRV_ListBox*>(form->GetChild(0))
                                             : nullptr;
}

// The byte a check box command inverts: the sender's own, or the frame's when the sender has none.
uint8_t& CheckByte(CRV_Control* sender, uint8_t& fallback) {
    // A null sender also makes the cast null, so the command works without a control and then
    // changes the frame's own setting. The result is a reference: the caller's toggle writes
    // straight into the variable behind the box.
    auto* box = dynamic_cast<CRV_CheckBox*>(sender);
    return box && box->m_pCheckVar ? *box->m_pCheckVar : fallback;
}

} // namespace

// Swaps the text of the hint label on the player screen to suit whether players exist. It has to
// be called again after the number of players changes, and it does nothing while that form is not
// found.
void RV_ShowPlayersHint(CRV_GameMainFrame& frame) {
    CRV_NameServer* names = frame.GetNameServer();
    CRV_FormManager* forms = frame.GetFormManager();
    CRV_ResourceServers* servers = frame.GetResourceServers();
    CRV_TextServer* texts = servers ? servers->GetTextServer() : nullptr;
    if (!names || !forms || !texts)
        return;
    CRV_Form* form = forms->FindForm(names->GetIDByName("Autorization.frm"));
    const ResourceID hint = names->GetIDByName("PlayersHint.msg");
    const ResourceID shown =
        RV_PlayerCount(frame) > 0 ? hint : names->GetIDByName("PlayersHintEmpty.msg");
    if (!form || hint == RV_NONE_ID || shown == RV_NONE_ID)
        return;
    // The label is recognised by the message ID in its block, not by the text it shows. Only
    // m_szText is replaced, so the label is still found under the PlayersHint.msg ID while it
    // shows the other hint, and the swap works in both directions.
    for (int i = 0; i < form->GetChildCount(); ++i)
        if (auto* label = dynamic_cast<CRV_TextLabel*>(form->GetChild(i));
            label && label->GetBlockWord(CRV_TextLabel::W_MESSAGE) == hint)
            label->m_szText = texts->GetText(shown);
}

// Closing everything first leaves a known stack, the main screen with the options on top, so that
// ExitOptions needs to close only the top form to be back at the main screen.
bool CRV_GameCommandTable::ClickOptions(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseAllForms();
    Show("MainScreen.frm");
    Show("OptionsForm.frm");
    return true;
}

bool CRV_GameCommandTable::ExitOptions(CRV_Control*) {
    m_Frame.SaveSettings();
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    return true;
}

// The std::max keeps the range valid for std::clamp, which requires its lower bound not to exceed
// the upper one; limits the wrong way round collapse to `low`. With limits 0 and 100, a value of
// 95 and a step of 10 end at 100.
bool CRV_GameCommandTable::StepSetting(int32_t& value, int32_t step, int32_t low, int32_t high) {
    // A stored value outside the limits is brought inside them by the first step.
    value = std::clamp(value + step, low, std::max(low, high));
    return true;
}

bool CRV_GameCommandTable::CheckEnableSound(CRV_Control* sender) {
    // The byte is flipped before the sound server is looked for, so the choice is kept even when
    // there is no server to apply it to.
    uint8_t& on = CheckByte(sender, m_Frame.m_bEnableSound);
    on = on ? 0 : 1;
    CRV_SoundServer* sound = m_Frame.GetSoundServer();
    if (!sound)
        return true;
    // Effects are switched on before the level start sound is played as a sample of the new
    // setting; in the other order the sample would be requested while effects were still off.
    sound->SetEffectsEnabled(on != 0);
    if (on)
        if (CRV_SoundStateTable* states = m_Frame.GetSoundStateTable())
            states->PlayStateSounds(m_Frame.m_idMainMenuLevel, IdOf("sНачалоУровня"), nullptr,
                                    1.0f, 0);
    return true;
}

bool CRV_GameCommandTable::CheckEnableMusic(CRV_Control* sender) {
    uint8_t& on = CheckByte(sender, m_Frame.m_bEnableMusic);
    on = on ? 0 : 1;
    CRV_SoundServer* sound = m_Frame.GetSoundServer();
    if (!sound)
        return true;
    sound->SetMusicEnabled(on != 0);
    const std::string music = RV_ScreenMusicPath(RV_ScreenMusic::Interface);
    if (on && !music.empty())
        sound->ReplaceByName(0, music.c_str(), 0);
    return true;
}

bool CRV_GameCommandTable::ClickHelp(CRV_Control*) {
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseAllForms();
    Show("MainScreen.frm");
    Show("Help1.frm");
    return true;
}

// The range test comes before the current page is closed, so a number outside 1 to 5 leaves the
// open page where it is. Page 3 replaces the top form with Help3.frm.
bool CRV_GameCommandTable::ShowHelp(int32_t page) {
    if (page < 1 || page > kHelpPages)
        return true;
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    const std::string name = "Help" + std::to_string(page) + ".frm";
    Show(name.c_str());
    return true;
}

bool CRV_GameCommandTable::ShowAbout(CRV_Control*) {
    Show("About.frm");
    return true;
}

bool CRV_GameCommandTable::SetSelectedFont(CRV_Control* sender) {
    if (sender)
        sender->SetRGB(kHighlightRGB);
    return true;
}

bool CRV_GameCommandTable::RestoreFont(CRV_Control* sender) {
    if (sender)
        sender->SetRGB(sender->m_nRecordColour);
    return true;
}

// The result is a CRV_ListBox or null, although the declared type is the base class.
// SelectPlayerRow and CloseAutorization rely on that with a static_cast, so returning another kind
// of control would break them.
CRV_Control* CRV_GameCommandTable::PlayerListOnStack() {
    CRV_FormManager* forms = m_Frame.GetFormManager();
    const ResourceID id = IdOf("Autorization.frm");
    return forms && id != RV_NONE_ID ? FirstListBox(forms->FindForm(id)) : nullptr;
}

void CRV_GameCommandTable::SelectPlayerRow(int32_t row) {
    if (auto* list = static_cast<CRV_ListBox*>(PlayerListOnStack()))
        list->m_nSelected = row;
}

// Puts the current player's row at the top of the list, but not beyond the scroll end. If rows
// were 20 high, player 3 would ask for 60 and get 40 with an end of 40. m_nAutScrollEnd must
// therefore be up to date before the call.
void CRV_GameCommandTable::ScrollToCurrentPlayer() {
    m_Frame.m_nAutScrollVar =
        std::min(m_Frame.m_nCurrentUser * kRV_PlayerRowHeight, m_Frame.m_nAutScrollEnd);
}

bool CRV_GameCommandTable::ClickAutorization(CRV_Control*) {
    if (CRV_ListBox* list = FirstListBox(Show("Autorization.frm")))
        list->m_nSelected = m_Frame.m_nCurrentUser;
    RV_ShowPlayersHint(m_Frame);
    ScrollToCurrentPlayer();
    RV_GetLog().Write("INFO: Show Autorization screen\n");
    return true;
}

// Opens the name editor on an emptied buffer and starts editing in its first child. m_bNewPlayer
// tells ClickOkEditName later to add a player; RenamePlayer clears it to have the current name
// overwritten instead.
bool CRV_GameCommandTable::NewPlayer(CRV_Control*) {
    CRV_Form* editor = Show("EditName.frm", true);
    std::memset(m_Frame.m_szCurrentUser, 0, sizeof m_Frame.m_szCurrentUser);
    if (editor && editor->GetChildCount() > 0 && m_pServer)
        m_pServer->CmdStartEdit(editor->GetChild(0));
    m_Frame.m_bNewPlayer = 1;
    return true;
}

bool CRV_GameCommandTable::RenamePlayer(CRV_Control*) {
    const char* name = RV_CurrentName(m_Frame);
    if (!name)
        return true;
    std::memset(m_Frame.m_szCurrentUser, 0, sizeof m_Frame.m_szCurrentUser);
    // strncpy writes no terminator when the name fills the space, so the buffer is zeroed first
    // and its last byte is left out of the copy.
    std::strncpy(m_Frame.m_szCurrentUser, name, sizeof m_Frame.m_szCurrentUser - 1);
    m_Frame.m_bNewPlayer = 0;
    OpenNameEditor();
    return true;
}

bool CRV_GameCommandTable::DeletePlayer(CRV_Control*) {
    if (RV_CurrentName(m_Frame))
        Show("DeleteUserForm.frm");
    return true;
}

bool CRV_GameCommandTable::ClickOkEditName(CRV_Control* sender) {
    // The editor's Enter handler may be this command: the inner call leaves the work to the
    // outer one, so a name is added once.
    if (m_bInOkEditName)
        return true;
    // The destructor clears the flag on each of the returns below; a flag left set would make
    // later calls return at once.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_bInOkEditName);

    CRV_FormManager* forms = m_Frame.GetFormManager();
    // The sender may be the editor form itself or a control directly on it. If neither leads to a
    // form, the editor is looked up by name.
    CRV_Form* form = dynamic_cast<CRV_Form*>(sender);
    if (!form && sender)
        form = dynamic_cast<CRV_Form*>(sender->m_pParent);
    if (!form && forms)
        form = forms->FindForm(IdOf("EditName.frm"));
    auto* box = form && form->GetChildCount() > 0 ? dynamic_cast<CRV_EditBox*>(form->GetChild(0))
                                                  : nullptr;
    // A typed Enter: the box stops editing and copies its text into the name buffer.
    CRV_InputState* input = m_Frame.GetInputState();
    // Enter is held down for exactly one update of the box and released right after, so the
    // simulated key does not stay pressed for later updates.
    if (input)
        input->SetKey(kKeyEnter, 1);
    if (box)
        box->Update(kEditorUpdateMs);
    if (input)
        input->SetKey(kKeyEnter, 0);
    if (box && box->m_bEditing)
        return true; // a blank name: the editor stays open

    char (&name)[128] = m_Frame.m_szCurrentUser;
    name[sizeof name - 1] = 0;
    const int32_t count = RV_PlayerCount(m_Frame);
    // Only a new player is compared with the existing names. The comparison respects case, so
    // "Ann" and "ann" count as two players. On a match the editor is left on the stack with the
    // notice shown after it.
    if (m_Frame.m_bNewPlayer) {
        for (int32_t i = 0; i < count; ++i)
            if (std::strcmp(m_Frame.m_pUserNames->GetAt(i), name) == 0) {
                Show("NameExist.frm", true);
                return true;
            }
    }
    if (forms)
        forms->CloseFormByID(IdOf("EditName.frm"));
    if (name[0] == 0)
        return true;
    if (m_Frame.m_bNewPlayer) {
        const int32_t index = RV_AddPlayer(m_Frame, name);
        if (index < 0)
            return true;
        RV_GetLog().Write("INFO: Added new user - ").Write(name).Write(" as ").WriteInt(index).Write("\n");
        // The scroll end is recalculated for the longer list before ScrollToCurrentPlayer runs at
        // the end, which would otherwise cap the position at the old end.
        m_Frame.m_nAutScrollEnd = RV_PlayerListScrollEnd(RV_PlayerCount(m_Frame));
        m_Frame.m_nCurrentUser = index;
        SelectPlayerRow(index);
        RV_ShowPlayersHint(m_Frame);
    } else if (char* current = const_cast<char*>(RV_CurrentName(m_Frame))) {
        // Every name buffer holds at least 128 bytes.
        std::memcpy(current, name, std::strlen(name) + 1);
    }
    ScrollToCurrentPlayer();
    return true;
}

// Makes the highlighted row the current player. Until then the highlight is only the list's own
// state; here it is checked against the player count, stored and saved, and only then is the form
// closed. A missing list counts as row -1 and changes nothing.
bool CRV_GameCommandTable::CloseAutorization(CRV_Control* sender) {
    const CRV_ListBox* list = static_cast<CRV_ListBox*>(PlayerListOnStack());
    const int32_t row = list ? list->m_nSelected : -1;
    // With no player at all there is nothing to choose: the list's OK and its Escape lead to the
    // name editor, the one way on, rather than doing nothing.
    if (RV_PlayerCount(m_Frame) == 0 && list)
        return NewPlayer(sender);
    if (row < 0 || row >= RV_PlayerCount(m_Frame))
        return true;
    m_Frame.m_nCurrentUser = row;
    RV_GetLog().Write("INFO: Select User - ").WriteInt(row).Write("\n");
    m_Frame.SaveUsers();
    if (CRV_InputState* input = m_Frame.GetInputState())
        input->SetKey(kKeyEnter, 0);
    if (m_pServer)
        m_pServer->CmdCloseTopForm(sender);
    return true;
}

bool CRV_GameCommandTable::ClickYesDeleteUser(CRV_Control*) {
    const int32_t current = m_Frame.m_nCurrentUser;
    if (current >= 0 && current < RV_PlayerCount(m_Frame)) {
        RV_RemovePlayer(m_Frame, current);
        // The player before the deleted one becomes current: deleting number 2 selects number 1.
        // Deleting number 0 gives -1, which means nobody is selected even if others remain.
        m_Frame.m_nCurrentUser = current - 1;
        // The players that remain still scroll, whether or not one of them is selected.
        m_Frame.m_nAutScrollEnd = RV_PlayerListScrollEnd(RV_PlayerCount(m_Frame));
        if (m_Frame.m_nCurrentUser >= 0) {
            ScrollToCurrentPlayer();
            SelectPlayerRow(m_Frame.m_nCurrentUser);
        } else {
            // Set directly, because ScrollToCurrentPlayer would multiply the row height by -1 and
            // give a negative position.
            m_Frame.m_nAutScrollVar = 0;
            SelectPlayerRow(-1);
        }
        RV_ShowPlayersHint(m_Frame);
    }
    if (CRV_FormManager* forms = m_Frame.GetFormManager())
        forms->CloseTopForm();
    return true;
}
