/*
 * Passes the scene's requests on to the two servers and answers null when the server is absent;
 * the none ID is stopped here for textures and materials, while the mesh server tests it itself.
 */
#include "Kernel/draw/RV_ServerGraphics.h"

#include "Kernel/draw/RV_GraphServer.h"
#include "Kernel/draw/RV_MeshServer.h"

const TextureEntry* CRV_ServerGraphics::GetTexture(ResourceID id) {
    return m_pGraphServer && id != RV_NONE_ID ? m_pGraphServer->GetTexture(id) : nullptr;
}

const MaterialEntry* CRV_ServerGraphics::GetMaterial(ResourceID id) {
    return m_pGraphServer && id != RV_NONE_ID ? m_pGraphServer->GetMaterial(id) : nullptr;
}

const MeshRecord* CRV_ServerGraphics::GetMesh(ResourceID id) {
    return m_pMeshServer ? m_pMeshServer->GetMesh(id) : nullptr;
}

const MeshRecord* CRV_ServerGraphics::GetQuad() {
    return m_pMeshServer ? m_pMeshServer->m_pQuad.get() : nullptr;
}
