#include "RV_ResourceServers.h"

#include "RV_SoundServer.h"

CRV_ResourceServers* g_pResourceServers = nullptr;

CRV_ResourceServers::CRV_ResourceServers(CRV_GameMainFrame* mainFrame, CRV_IOManager* ioManager,
                                         int32_t language)
    : m_pIOManager(ioManager), m_pMainFrame(mainFrame) {
    // The servers in their fixed order; each later server takes its place in this list.
    m_pBinaryServer = std::make_unique<CRV_BinaryServer>(m_pIOManager);
    // graphics server (IO manager)
    m_pSoundCache = std::make_unique<CRV_SoundCache>();
    m_pTextServer = std::make_unique<CRV_TextServer>(m_pIOManager, language);
    // weapon server (main frame)
    // path server (main frame)
    // order server (main frame)
    // mesh server (IO manager)
    m_pIDNameServer =
        std::make_unique<CRV_IDNameServer>(m_pIOManager, m_pIOManager->GetNameServer());
}

CRV_ResourceServers::~CRV_ResourceServers() {
    // Deleted in creation order, not in the members' reverse order.
    m_pBinaryServer.reset();
    // graphics server
    m_pSoundCache.reset();
    m_pTextServer.reset();
    // weapon server
    // path server
    // order server
    // mesh server
    m_pIDNameServer.reset();
}
