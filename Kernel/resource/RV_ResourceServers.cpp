/*
 * Builds the servers in the constructor body and resets them explicitly in the destructor, so
 * neither sequence depends on the order in which the members are declared; the IO manager must not
 * be null, because its name server is fetched along the way.
 */
#include "Kernel/resource/RV_ResourceServers.h"

#include "Kernel/sound/RV_SoundServer.h"

CRV_ResourceServers* g_pResourceServers = nullptr;

CRV_ResourceServers::CRV_ResourceServers(CRV_FrameHost* mainFrame, CRV_IOManager* ioManager,
                                         int32_t language)
    : m_pIOManager(ioManager), m_pMainFrame(mainFrame) {
    // The servers in their fixed order; each later server takes its place in this list.
    m_pBinaryServer = std::make_unique<CRV_BinaryServer>(m_pIOManager);
    m_pGraphServer = std::make_unique<CRV_GraphServer>(m_pIOManager);
    m_pSoundCache = std::make_unique<CRV_SoundCache>();
    m_pTextServer = std::make_unique<CRV_TextServer>(m_pIOManager, language);
    // This server gets the hub itself while it is half built: the binary, graphics, sound and text
    // servers exist by now, but the getters for those created below still return null.
    m_pWeaponServer = std::make_unique<CRV_WeaponServer>(this);
    m_pPathServer = std::make_unique<CRV_PathServer>(m_pIOManager, m_pIOManager->GetNameServer());
    m_pOrderServer = std::make_unique<CRV_OrderServer>(m_pIOManager, m_pIOManager->GetNameServer());
    m_pMeshServer = std::make_unique<CRV_MeshServer>(m_pIOManager);
    m_pIDNameServer =
        std::make_unique<CRV_IDNameServer>(m_pIOManager, m_pIOManager->GetNameServer());
}

CRV_ResourceServers::~CRV_ResourceServers() {
    // Deleted in creation order, not in the members' reverse order.
    m_pBinaryServer.reset();
    m_pGraphServer.reset();
    m_pSoundCache.reset();
    m_pTextServer.reset();
    m_pWeaponServer.reset();
    m_pPathServer.reset();
    m_pOrderServer.reset();
    m_pMeshServer.reset();
    m_pIDNameServer.reset();
}
