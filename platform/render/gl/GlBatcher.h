#pragma once
// The batcher: small draws and sprites transformed on the CPU and merged into one GL draw per
// run of equal states, indexed meshes drawn in a row as instances of one draw, and the cache of
// the GL state the draws last set.
#include "platform/render/RenderDevice.h"
#include "platform/render/gl/GlApi.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "platform/render/gl/GlShaders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace plat {

namespace gl {

constexpr size_t kMaxBatchVertices = 6 * 4096;
// Textures one batch can draw from (texture units; GL 3.3 offers at least 16 to a fragment
// shader), and the slot of a vertex without a texture.
constexpr size_t kBatchTextureUnits = 8;
constexpr uint8_t kNoTextureSlot = 0xFF;
// Batch programs by the units they sample: a batch uses the first that holds its textures.
constexpr size_t kBatchProgramUnits[] = {1, 2, 4, 8};
constexpr size_t kBatchPrograms = std::size(kBatchProgramUnits);
static_assert(kBatchProgramUnits[kBatchPrograms - 1] == kBatchTextureUnits);
// A software rasteriser runs every unit's branch of the batch program at every pixel, so a batch
// takes more than one texture only while the pixels it covers stay few (about a 256 x 256 area):
// a large sprite or mesh gets a batch, and the one-unit program, of its own.
constexpr float kSharedUnitsMaxArea = 65536.0f;
static_assert(kMaxBatchVertices <= 65536, "batch indices are 16-bit");

struct BatchVertex {
    float clip[4];
    float uv[2];
    uint8_t rgba[4];
    uint32_t slot; // texture unit among the batch's, or kNoTextureSlot
};

// Everything a draw's pixels depend on besides its vertices: draws with equal keys in a row are
// merged into one GL draw.
// The texture itself is not part of it: a batch draws from several.
struct DrawKey {
    bool sprite = false; // clamped, linear sampling
    GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
    bool blend = false;
    GLenum src = GL_ONE, dst = GL_ZERO;
    Cull cull = Cull::None;
    GLint colorOp[3] = {4, 2, 1}, alphaOp[3] = {4, 2, 1};
    bool operator==(const DrawKey& o) const {
        return sprite == o.sprite && minFilter == o.minFilter && magFilter == o.magFilter &&
               blend == o.blend && src == o.src && dst == o.dst && cull == o.cull &&
               std::equal(colorOp, colorOp + 3, o.colorOp) &&
               std::equal(alphaOp, alphaOp + 3, o.alphaOp);
    }
};

// One draw of a mesh group: what differs between the draws of one mesh.
struct MeshInstance {
    float mvp[16];
    float color[4];
    uint32_t slot; // texture unit among the group's, or kNoTextureSlot
};

// Indexed draws of one mesh (same buffers, range and states) in a row, pending: drawn as
// instances of one GL draw. The buffers' and textures' GL copies are made when a draw joins, and
// a draw whose buffer or texture changed since starts a new group, so each draw shows the data it
// was made with.
struct MeshGroup {
    std::vector<MeshInstance> instances;
    DrawKey key;
    std::shared_ptr<VertexBuffer> stream;
    std::shared_ptr<IndexBuffer> indices;
    uint64_t streamVersion = 0, indexVersion = 0;
    GLuint vbo = 0, ibo = 0;
    uint32_t stride = 0, fvf = 0, baseVertex = 0, startIndex = 0, indexCount = 0;
    PrimitiveType type = PrimitiveType::TriangleList;
    GLuint units[kBatchTextureUnits] = {};
    std::shared_ptr<Texture> textures[kBatchTextureUnits];
    uint64_t versions[kBatchTextureUnits] = {};
    size_t textureCount = 0;
};

// The GL state the draws last set, so that a draw sets only what changed. Code that changes the
// same state behind it (uploads, the present pass, read-backs) calls Forget.
struct GlStateCache {
    static constexpr GLuint kUnknown = ~GLuint(0);
    GLuint program = kUnknown, vao = kUnknown;
    GLuint texture[kBatchTextureUnits] = {kUnknown, kUnknown, kUnknown, kUnknown,
                                          kUnknown, kUnknown, kUnknown, kUnknown};
    GLuint sampler[kBatchTextureUnits] = {kUnknown, kUnknown, kUnknown, kUnknown,
                                          kUnknown, kUnknown, kUnknown, kUnknown};
    GLint minFilter = -1, magFilter = -1; // of the 3D sampler
    int blend = -1;                       // 0 off, 1 on
    GLenum src = 0, dst = 0;
    int cull = -1; // Cull value
    void Forget() { *this = GlStateCache(); }
};

// Draws whatever is pending: the batch or the mesh group (at most one of them is).
void FlushBatch(GlRenderDevice::Impl& m, uint64_t& calls);
// Whether the pending batch samples GL texture `tex`.
bool BatchUsesUnit(const GlRenderDevice::Impl& m, GLuint tex);

} // namespace gl

} // namespace plat
