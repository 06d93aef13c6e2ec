#pragma once
// The command server: turns command IDs (names of the command group) into handlers that form
// controls call with themselves as the sender. The game hands its command table to the
// constructor, which registers the engine's built-in commands and then the game's; controls take
// their handlers once, when their form is bound, so a later registration does not reach them.
#include <cstdint>
#include <functional>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"

class CRV_Control;
class CRV_CommandServer;
class CRV_FrameHost;

// A command: true goes on; false makes the calling control's update return false at once.
using CRV_CommandHandler = std::function<bool(CRV_Control* sender)>;

// The fixed IDs of the built-in commands (group 0x11 of the name table, entries 0-9).
enum CRV_BuiltinCommand : ResourceID {
    BC_START_EDIT = 0x110000,
    BC_START_SLIDER_DRAG = 0x110001,
    BC_TOGGLE_BYTE = 0x110002,
    BC_SELECT_PLAYER = 0x110003,
    BC_SET_OPAQUE = 0x110004,
    BC_SET_TRANSPARENT = 0x110005,
    BC_SHOW_FIXED_FORM = 0x110006,
    BC_CLOSE_TOP_FORM = 0x110007,
    BC_QUIT = 0x110008,
    BC_NEW_GAME = 0x110009, // the game's own handler
};

// The form the built-in BC_SHOW_FIXED_FORM shows, modal.
constexpr ResourceID kFixedFormID = 0x30002;

// What the game implements: registers its command names and handlers (and BC_NEW_GAME).
class CRV_CommandTable {
public:
    virtual ~CRV_CommandTable() = default;
    virtual void RegisterCommands(CRV_CommandServer& server) = 0;
};

class CRV_CommandServer {
public:
    // Sizes the table by the frame's command names, registers the built-ins, then the table's
    // commands (a null table registers none).
    CRV_CommandServer(CRV_FrameHost* mainFrame, CRV_CommandTable* table);
    virtual ~CRV_CommandServer();
    CRV_CommandServer(const CRV_CommandServer&) = delete;
    CRV_CommandServer& operator=(const CRV_CommandServer&) = delete;

    // The handler of a command ID; empty for none, IDs of other groups, IDs past the table and
    // commands without a handler.
    CRV_CommandHandler GetHandler(ResourceID id) const;
    // Replaces the command's handler; false for none, IDs of other groups or past the table.
    bool SetHandler(ResourceID id, CRV_CommandHandler handler);
    // One of this server's operations as a handler.
    CRV_CommandHandler Bind(bool (CRV_CommandServer::*operation)(CRV_Control*));

    CRV_FrameHost* GetMainFrame() const { return m_pMainFrame; }
    uint32_t GetCommandCount() const { return m_nCommandCount; }

    // The built-ins. Each expects one kind of sender (see the enum) with its variable bound; any
    // other sender is a WARNING and changes nothing. All return true.
    bool CmdStartEdit(CRV_Control* sender);
    bool CmdStartSliderDrag(CRV_Control* sender);
    bool CmdToggleByte(CRV_Control* sender);
    // Only a row of an existing player becomes the current player.
    bool CmdSelectPlayer(CRV_Control* sender);
    bool CmdSetOpaque(CRV_Control* sender);
    bool CmdSetTransparent(CRV_Control* sender);
    bool CmdShowFixedForm(CRV_Control* sender);
    bool CmdCloseTopForm(CRV_Control* sender);
    bool CmdQuit(CRV_Control* sender);
    // Registered by the game under "ToggleFullscreen": inverts a check box's byte and switches
    // the window mode to match it.
    bool CmdToggleFullscreen(CRV_Control* sender);

private:
    int32_t FlatIndex(ResourceID id) const;

    CRV_FrameHost* m_pMainFrame;  // not owned
    CRV_NameServer* m_pNameServer; // not owned
    std::vector<CRV_CommandHandler> m_pfnHandlers;
    uint32_t m_nCommandCount = 0;
};
