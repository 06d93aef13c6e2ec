/*
 * Loads meshes on demand and keeps each in the slot of its ID. GetMesh reads the resource's bytes,
 * has them parsed, and MakeRecord checks the result, works out the bounds and copies the data into
 * device buffers through FillBuffers. The quad goes through FillBuffers too, but is built in the
 * constructor and lies outside the slots. The server owns the records, so a pointer from GetMesh
 * is good only until its slot is released or the server goes.
 */
#include "Kernel/draw/RV_MeshServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "platform/render/XFile.h"

namespace {

const RV_ResourceKind kMeshKind{
    .nType = RV_ANY_TYPE,
    .szWrongID = "MSE: Offset>PicCount\n",
    .bLogID = false,
    .szOpenError = "Попытка чтения из неоткрытого для чтения файла",
    .szNoName = "None",
    .szEmptyID = "IDTexture",
};

// Both buffers are held locally and reach the record only when both are filled, so a failure
// leaves the record's buffers as they were.
bool FillBuffers(const void* vertices, uint32_t vertexBytes, uint32_t fvf, const uint16_t* indices,
                 uint32_t indexCount, MeshRecord& out) {
    if (!g_pDevice)
        return false;
    std::shared_ptr<plat::VertexBuffer> vb;
    std::shared_ptr<plat::IndexBuffer> ib;
    if (g_pDevice->CreateVertexBuffer(vertexBytes, fvf, vb) != plat::Result::Ok ||
        g_pDevice->CreateIndexBuffer(indexCount * 2, ib) != plat::Result::Ok)
        return false;
    uint8_t* p = nullptr;
    if (vb->Lock(0, 0, &p) != plat::Result::Ok)
        return false;
    std::memcpy(p, vertices, vertexBytes);
    vb->Unlock();
    if (ib->Lock(0, 0, &p) != plat::Result::Ok)
        return false;
    // An index is 16 bits, written low byte first whatever the machine's own order: 0x0102 is
    // stored as 02, 01.
    for (uint32_t i = 0; i < indexCount; ++i) {
        p[2 * i] = uint8_t(indices[i]);
        p[2 * i + 1] = uint8_t(indices[i] >> 8);
    }
    ib->Unlock();
    out.pVertices = std::move(vb);
    out.pIndices = std::move(ib);
    return true;
}

} // namespace

// The quad does not depend on the IO manager, so a server without one still has it, with no mesh
// slots.
CRV_MeshServer::CRV_MeshServer(CRV_IOManager* ioManager) : m_pIOManager(ioManager) {
    BuildQuad();
    CRV_NameServer* names = ioManager ? ioManager->GetNameServer() : nullptr;
    m_nMeshCount = names ? uint32_t(std::max(0, names->CountByType(NT_MESH))) : 0;
    m_pMeshes.resize(m_nMeshCount);
}

CRV_MeshServer::~CRV_MeshServer() {
    for (uint32_t i = 0; i < m_pMeshes.size(); ++i)
        ReleaseMesh(i);
    m_pQuad.reset();
}

// Each vertex is a position and a texture coordinate, 5 floats or 20 bytes. The two triangles
// share the diagonal from vertex 0 to vertex 2. A corner lies sqrt(50 * 50 + 50 * 50), about 70.7,
// from the middle, which is the radius.
void CRV_MeshServer::BuildQuad() {
    static const float kVertices[4][5] = {
        {-50, 50, 0, 0, 0},
        {-50, -50, 0, 0, 1},
        {50, -50, 0, 1, 1},
        {50, 50, 0, 1, 0},
    };
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    m_pQuad = std::make_unique<MeshRecord>();
    m_pQuad->nFaceCount = 2;
    m_pQuad->nVertexCount = 4;
    m_pQuad->nStride = 20;
    m_pQuad->nFVF = plat::kFvfXyz | plat::kFvfTex1;
    m_pQuad->fRadius = std::sqrt(5000.0f);
    // Without a device (tools, tests that do not draw) the quad has its numbers but no buffers.
    if (g_pDevice &&
        !FillBuffers(kVertices, sizeof kVertices, m_pQuad->nFVF, kIndices, 6, *m_pQuad))
        RV_THROW_FATAL(FormatString("D3DXLoadMeshFromXInMemory failed IDMesh=%ld\n", -1L), nullptr,
                       true, false);
}

// Destroys the record, so pointers to it must no longer be used; the next GetMesh for that ID
// loads the mesh again.
void CRV_MeshServer::ReleaseMesh(uint32_t slot) {
    if (slot < m_pMeshes.size())
        m_pMeshes[slot].reset();
}

// The first three floats of a vertex are taken as its position. On failure the record may already
// be partly filled and should be discarded.
bool CRV_MeshServer::MakeRecord(const plat::MeshData& data, MeshRecord& out) {
    out = MeshRecord();
    out.nFaceCount = data.faceCount;
    out.nVertexCount = data.vertexCount;
    out.nStride = data.stride;
    out.nFVF = data.fvf;
    // The arrays must match the counts exactly: with a stride of 32, 24 vertices need 8 * 24 = 192
    // floats. Refusing 0 vertices also guarantees that lo and hi get set below.
    const size_t floats = data.stride / 4;
    if (data.vertexCount == 0 || data.vertices.size() != floats * data.vertexCount ||
        data.indices.size() != size_t(data.faceCount) * 3)
        return false;
    // Bounds from the CPU copy: the box's middle, and the radius from the mesh's own origin.
    float lo[3], hi[3];
    // The radius is not measured from vCentre: a mesh reaching from x = 10 to x = 20 along the
    // axis has its centre at 15 but a radius of 20.
    float radius = 0;
    for (uint32_t v = 0; v < data.vertexCount; ++v) {
        const float* p = &data.vertices[v * floats];
        for (int a = 0; a < 3; ++a) {
            lo[a] = v == 0 ? p[a] : std::min(lo[a], p[a]);
            hi[a] = v == 0 ? p[a] : std::max(hi[a], p[a]);
        }
        radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    for (int a = 0; a < 3; ++a)
        out.vCentre[a] = lo[a] + (hi[a] - lo[a]) * 0.5f;
    out.fRadius = radius;
    return FillBuffers(data.vertices.data(), uint32_t(data.vertices.size() * 4), data.fvf,
                       data.indices.data(), uint32_t(data.indices.size()), out);
}

// Loads at most once per slot while the record is kept; later calls return the same pointer.
MeshRecord* CRV_MeshServer::GetMesh(ResourceID id) {
    if (m_pMeshes.empty() || id == RV_NONE_ID)
        return nullptr;
    const int32_t slot =
        RV_ResourceSlot(*m_pIOManager->GetNameServer(), id, kMeshKind, m_nMeshCount);
    if (slot < 0)
        return nullptr;
    const size_t flat = size_t(slot);
    if (m_pMeshes[flat])
        return m_pMeshes[flat].get();

    plat::ResourceReader reader = RV_OpenResource(*m_pIOManager, id, kMeshKind);
    const int32_t size = m_pIOManager->GetFileSize(id);
    // The reader never passes the resource's end, so a damaged size gives a short read here
    // instead of a huge buffer.
    if (size < 0 || uint64_t(size) > reader.Size())
        RV_THROW_FATAL(FormatString("Malloc Memory failed IDMesh=%ld\n", IdArg(id)), nullptr, true,
                       false);
    std::string bytes(size_t(size), '\0');
    const size_t got = reader.Read(bytes.data(), bytes.size());
    // Cut to what was really read, so the parser does not see the zero filling as mesh data.
    bytes.resize(got);

    plat::MeshData data;
    auto record = std::make_unique<MeshRecord>();
    if (!plat::ParseXMesh(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data) ||
        !MakeRecord(data, *record))
        RV_THROW_FATAL(FormatString("D3DXLoadMeshFromXInMemory failed IDMesh=%ld\n", IdArg(id)),
                       nullptr, true, false);
    // Stored only after parsing and buffers have succeeded, so a failed load leaves the slot
    // empty.
    m_pMeshes[flat] = std::move(record);
    return m_pMeshes[flat].get();
}
