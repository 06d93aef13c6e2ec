#pragma once
// The scene's view of the graphics and mesh servers.
#include "Kernel/draw/RV_DrawRecords.h"

class CRV_GraphServer;
class CRV_MeshServer;

class CRV_ServerGraphics : public CRV_SceneGraphics {
public:
    CRV_ServerGraphics(CRV_GraphServer* graphServer, CRV_MeshServer* meshServer)
        : m_pGraphServer(graphServer), m_pMeshServer(meshServer) {}

    const TextureEntry* GetTexture(ResourceID id) override;
    const MaterialEntry* GetMaterial(ResourceID id) override;
    const MeshRecord* GetMesh(ResourceID id) override;
    const MeshRecord* GetQuad() override;

private:
    CRV_GraphServer* m_pGraphServer; // not owned; may be null
    CRV_MeshServer* m_pMeshServer;   // not owned; may be null
};
