#pragma once
// The resource servers hub: creates and owns the per-kind servers that read through the IO
// manager, in a fixed order, and deletes them in that same order.
#include <cstdint>
#include <memory>

#include "Kernel/resource/RV_BinaryServer.h"
#include "Kernel/draw/RV_GraphServer.h"
#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/draw/RV_MeshServer.h"
#include "Kernel/scene/RV_OrderServer.h"
#include "Kernel/scene/RV_PathServer.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/scene/RV_WeaponServer.h"

class CRV_FrameHost;
class CRV_SoundCache;

class CRV_ResourceServers {
public:
    // `language` is the Windows language ID of the texts (1049 or 1033).
    CRV_ResourceServers(CRV_FrameHost* mainFrame, CRV_IOManager* ioManager, int32_t language);
    virtual ~CRV_ResourceServers();
    CRV_ResourceServers(const CRV_ResourceServers&) = delete;
    CRV_ResourceServers& operator=(const CRV_ResourceServers&) = delete;

    CRV_BinaryServer* GetBinaryServer() const { return m_pBinaryServer.get(); }
    CRV_SoundCache* GetSoundCache() const { return m_pSoundCache.get(); }
    CRV_TextServer* GetTextServer() const { return m_pTextServer.get(); }
    CRV_IDNameServer* GetIDNameServer() const { return m_pIDNameServer.get(); }
    CRV_WeaponServer* GetWeaponServer() const { return m_pWeaponServer.get(); }
    CRV_PathServer* GetPathServer() const { return m_pPathServer.get(); }
    CRV_OrderServer* GetOrderServer() const { return m_pOrderServer.get(); }
    CRV_GraphServer* GetGraphServer() const { return m_pGraphServer.get(); }
    CRV_MeshServer* GetMeshServer() const { return m_pMeshServer.get(); }
    // The graphics server's texture entry.
    TextureEntry* GetTexture(ResourceID id) const { return m_pGraphServer->GetTexture(id); }
    CRV_IOManager* GetIOManager() const { return m_pIOManager; }
    CRV_FrameHost* GetMainFrame() const { return m_pMainFrame; }

private:
    // Owned servers, in creation (and deletion) order.
    std::unique_ptr<CRV_BinaryServer> m_pBinaryServer;
    std::unique_ptr<CRV_GraphServer> m_pGraphServer;
    std::unique_ptr<CRV_SoundCache> m_pSoundCache;
    std::unique_ptr<CRV_TextServer> m_pTextServer;
    std::unique_ptr<CRV_WeaponServer> m_pWeaponServer;
    std::unique_ptr<CRV_PathServer> m_pPathServer;
    std::unique_ptr<CRV_OrderServer> m_pOrderServer;
    std::unique_ptr<CRV_MeshServer> m_pMeshServer;
    std::unique_ptr<CRV_IDNameServer> m_pIDNameServer;

    CRV_IOManager* m_pIOManager;     // not owned
    CRV_FrameHost* m_pMainFrame; // not owned
};

// The hub of the running game (set by the main frame), for the streamed sound source.
extern CRV_ResourceServers* g_pResourceServers;
