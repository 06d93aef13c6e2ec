#pragma once
// The mesh server: ".x" mesh resources become vertex and index buffers with their bounds on the
// first request for an ID, cached by flat index; plus the built-in 100 x 100 quad of the flat
// draw modes.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/resource/RV_IOManager.h"

namespace plat {
struct MeshData;
}

class CRV_MeshServer {
public:
    // Builds the quad; fatal when its buffers cannot be made.
    explicit CRV_MeshServer(CRV_IOManager* ioManager);
    virtual ~CRV_MeshServer();
    CRV_MeshServer(const CRV_MeshServer&) = delete;
    CRV_MeshServer& operator=(const CRV_MeshServer&) = delete;

    // The cached record, loading it on first use. Null without slots, for none and for an ID past
    // the cache (logged). Data that is no mesh is fatal.
    MeshRecord* GetMesh(ResourceID id);
    void ReleaseMesh(uint32_t slot);
    uint32_t GetMeshCount() const { return m_nMeshCount; }

    // The record of parsed mesh data (buffers made on g_pDevice). False when a buffer cannot be
    // made.
    static bool MakeRecord(const plat::MeshData& data, MeshRecord& out);

    std::unique_ptr<MeshRecord> m_pQuad;

private:
    void BuildQuad();

    CRV_IOManager* m_pIOManager; // not owned
    std::vector<std::unique_ptr<MeshRecord>> m_pMeshes;
    uint32_t m_nMeshCount = 0;
};
