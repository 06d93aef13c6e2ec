// The ".x" text reader on outside bytes; whatever it accepts must be a consistent mesh.
#include <cstddef>
#include <cstdint>

#include "platform/render/RenderTypes.h"
#include "platform/render/XFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::MeshData mesh;
    if (!plat::ParseXMesh(data, size, mesh))
        return 0;
    if (mesh.vertexCount == 0 || mesh.vertexCount > plat::kMaxMeshVertices ||
        mesh.stride != plat::FvfStride(mesh.fvf) ||
        mesh.vertices.size() != size_t(mesh.vertexCount) * mesh.stride / 4 ||
        mesh.indices.size() != size_t(mesh.faceCount) * 3)
        __builtin_trap();
    for (uint16_t i : mesh.indices)
        if (i >= mesh.vertexCount)
            __builtin_trap();
    return 0;
}
