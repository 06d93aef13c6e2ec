#pragma once
// Meshes from DirectX ".x" files in the text format, as the classic helper library loaded them:
// every Mesh of the file (at any depth of Frames) merged into one, positions and normals carried
// through the accumulated FrameTransformMatrix (row vectors), polygons fanned into triangles from
// their first corner, vertices split where one position has several normals, texture coordinates
// per vertex. The file's vertex order is kept; split copies follow the file's vertices. The
// file's materials, colours and any other component are dropped: the result is exactly position
// [+ normal] [+ one texture coordinate pair]. Templates and unknown objects are skipped.
//
// Binary and compressed files are refused, as is anything that does not add up: counts beyond
// the data, indices beyond their lists, polygons of fewer than three corners, more than 65535
// vertices.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct MeshData {
    uint32_t fvf = 0;    // kFvfXyz [| kFvfNormal] [| kFvfTex1]
    uint32_t stride = 0; // bytes per vertex: 12 [+ 12] [+ 8]
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    std::vector<float> vertices;   // stride / 4 floats per vertex: x, y, z [, nx, ny, nz] [, u, v]
    std::vector<uint16_t> indices; // three per face
};

constexpr uint32_t kMaxMeshVertices = 65535;

// False with a short reason (when asked) and `out` emptied.
bool ParseXMesh(const uint8_t* data, size_t size, MeshData& out, std::string* error = nullptr);

} // namespace plat
