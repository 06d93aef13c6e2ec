#pragma once
// What the engine needs of the game's main frame beyond the scene: its servers, the named
// variables the forms bind, object look-up by tag, level requests, render targets and the window
// modes. The engine declares it; the game's main frame implements it; tests implement it with
// tables of their own. The engine never names the game's classes.
#include <cstdint>

#include "Kernel/resource/RV_NameServer.h" // ResourceID
#include "Kernel/scene/RV_SceneHost.h"

class CRV_CommandServer;
class CRV_FontServer;
class CRV_FormManager;
class CRV_GameObject;
class CRV_InputState;
class CRV_IOManager;
class CRV_SoundServer;
class CRV_SoundStateTable;
class CRV_VariableTable;
struct RenderTargetEntry;
namespace plat {
class Cursor;
class RenderDevice;
} // namespace plat

class CRV_FrameHost : public CRV_SceneHost {
public:
    // --- servers; each is null while the frame has none ---
    virtual CRV_NameServer* GetNameServer() = 0;
    virtual CRV_IOManager* GetIOManager() = 0;
    virtual plat::RenderDevice* GetDevice() = 0;
    virtual CRV_InputState* GetInputState() = 0;
    virtual CRV_SoundServer* GetSoundServer() = 0;
    virtual CRV_SoundStateTable* GetSoundStateTable() = 0;
    virtual CRV_FontServer* GetFontServer() = 0;
    virtual CRV_FormManager* GetFormManager() = 0;
    virtual CRV_CommandServer* GetCommandServer() = 0;

    // --- named variables ---
    // The typed table the forms and triggers bind to; null before start-up fills it.
    virtual CRV_VariableTable* GetVariables() = 0;

    // --- scene ---
    // The first object, over the object lists in order and each list in order (active or not),
    // whose level-record tag equals `tag`; null when none.
    virtual CRV_GameObject* FindObjectByTag(int32_t tag) = 0;
    // Asks for a switch to the level `id`. The frame carries it out between frames, never inside
    // the caller's pass, so a trigger or a control may ask while the level that owns it runs.
    virtual void RequestLevel(ResourceID id) = 0;

    // --- drawing ---
    // A render target of the given size the frame keeps (and restores after a device reset);
    // null when the frame keeps none.
    virtual RenderTargetEntry* AddRenderTarget(uint32_t width, uint32_t height) = 0;
    virtual void RemoveRenderTarget(RenderTargetEntry* entry) = 0;

    // --- players and the program ---
    // The number of players in the list, and the current player's index (0..count-1).
    virtual int32_t GetPlayerCount() = 0;
    virtual void SetCurrentPlayer(int32_t index) = 0;
    // Ends the main loop after this frame with the exit code.
    virtual void PostQuit(int32_t exitCode) = 0;

    // --- window ---
    virtual void SetWindowed() = 0;
    virtual void SetFullscreen() = 0;
    virtual bool IsWindowed() const = 0;
    // The system cursor and mouse capture of the game window.
    virtual plat::Cursor& GetCursor() const = 0;
};
