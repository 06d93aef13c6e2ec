#include "platform/render/gl/GlDeviceImpl.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace gl {

namespace {

GLenum BlendFactor(uint32_t b) {
    switch (Blend(b)) {
    case Blend::Zero:
        return GL_ZERO;
    case Blend::SrcAlpha:
        return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    default:
        return GL_ONE;
    }
}

GLenum Mode(PrimitiveType t) {
    switch (t) {
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

uint8_t Byte(float v) {
    return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
}

// Draws from a CPU copy of at most this many vertices go through the batch.
constexpr uint32_t kBatchableVertices = 256;

DrawKey KeyFor(const DeviceState& s) {
    DrawKey k;
    if (s.texture) {
        const bool linearMin =
            TextureFilter(s.Get(StageStateType::MinFilter)) == TextureFilter::Linear;
        const TextureFilter mip = TextureFilter(s.Get(StageStateType::MipFilter));
        k.minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (mip == TextureFilter::Point)
            k.minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip == TextureFilter::Linear)
            k.minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        k.magFilter = TextureFilter(s.Get(StageStateType::MagFilter)) == TextureFilter::Linear
                          ? GL_LINEAR
                          : GL_NEAREST;
    }
    k.blend = s.Get(RenderStateType::AlphaBlendEnable) != 0;
    if (k.blend) {
        k.src = BlendFactor(s.Get(RenderStateType::SrcBlend));
        k.dst = BlendFactor(s.Get(RenderStateType::DestBlend));
    }
    k.cull = Cull(s.Get(RenderStateType::CullMode));
    k.colorOp[0] = GLint(s.Get(StageStateType::ColorOp));
    k.colorOp[1] = GLint(s.Get(StageStateType::ColorArg1));
    k.colorOp[2] = GLint(s.Get(StageStateType::ColorArg2));
    k.alphaOp[0] = GLint(s.Get(StageStateType::AlphaOp));
    k.alphaOp[1] = GLint(s.Get(StageStateType::AlphaArg1));
    k.alphaOp[2] = GLint(s.Get(StageStateType::AlphaArg2));
    return k;
}

// The sprite's own states: blended, unlit, not culled, texture modulated by the colour.
DrawKey SpriteKey() {
    DrawKey k;
    k.sprite = true;
    k.blend = true;
    k.src = GL_SRC_ALPHA;
    k.dst = GL_ONE_MINUS_SRC_ALPHA;
    return k;
}

// A sprite whose every pixel has alpha 1 (a texture without alpha, an opaque colour) blends to
// exactly its own colour: a large one is drawn without reading the target.
DrawKey OpaqueSpriteKey() {
    DrawKey k = SpriteKey();
    k.blend = false;
    return k;
}

void SetUniform3(GLint location, GLint (&set)[3], const GLint (&v)[3]) {
    if (!std::equal(v, v + 3, set)) {
        glUniform3i(location, v[0], v[1], v[2]);
        std::copy(v, v + 3, set);
    }
}

// Binds a GL texture and the sampler of `k` to a unit, setting only what differs.
void BindUnit(GlRenderDevice::Impl& m, size_t unit, GLuint name, const DrawKey& k) {
    GlStateCache& c = m.cache;
    if (c.texture[unit] != name) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, name);
        c.texture[unit] = name;
    }
    GLuint sampler = m.samplerSprite;
    if (!k.sprite) {
        sampler = m.sampler3d;
        if (c.minFilter != k.minFilter) {
            glSamplerParameteri(m.sampler3d, GL_TEXTURE_MIN_FILTER, k.minFilter);
            c.minFilter = k.minFilter;
        }
        if (c.magFilter != k.magFilter) {
            glSamplerParameteri(m.sampler3d, GL_TEXTURE_MAG_FILTER, k.magFilter);
            c.magFilter = k.magFilter;
        }
    }
    if (c.sampler[unit] != sampler) {
        glBindSampler(GLuint(unit), sampler);
        c.sampler[unit] = sampler;
    }
}

// Makes GL's state that of `k` (program, stage ops, blending, culling), setting only what
// differs from the last draw's.
void ApplyKey(GlRenderDevice::Impl& m, Program& p, const DrawKey& k) {
    GlStateCache& c = m.cache;
    m.UseProgram(p);
    SetUniform3(p.colorOp, p.setColorOp, k.colorOp);
    SetUniform3(p.alphaOp, p.setAlphaOp, k.alphaOp);
    if (c.blend != int(k.blend)) {
        if (k.blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        c.blend = int(k.blend);
    }
    // Alpha is blended with the same factors as colour, as the device did.
    if (k.blend && (c.src != k.src || c.dst != k.dst)) {
        glBlendFunc(k.src, k.dst);
        c.src = k.src, c.dst = k.dst;
    }
    if (c.cull != int(k.cull)) {
        // Front faces are counter-clockwise in GL (set once), which is Direct3D's clockwise here.
        if (k.cull == Cull::None) {
            glDisable(GL_CULL_FACE);
        } else {
            if (c.cull < 0 || Cull(c.cull) == Cull::None)
                glEnable(GL_CULL_FACE);
            glCullFace(k.cull == Cull::CW ? GL_FRONT : GL_BACK);
        }
        c.cull = int(k.cull);
    }
}

// Points attributes 0 (position) and 1 (uv, or a constant 0, 0) at the bound vertex buffer.
void SetVertexAttributes(uint32_t stride, uint32_t fvf) {
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), nullptr);
    if (fvf & kFvfTex1) {
        glEnableVertexAttribArray(1);
        const size_t uvOffset = (fvf & kFvfNormal) ? 24 : 12;
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, GLsizei(stride),
                              reinterpret_cast<void*>(uvOffset));
    } else {
        glDisableVertexAttribArray(1);
        glVertexAttrib2f(1, 0, 0);
    }
}

// One draw straight from a vertex buffer (and an index buffer unless `ibo` is 0) with the scene
// program: `first` is the first vertex, or the first index.
void DrawWithSceneProgram(GlRenderDevice::Impl& m, const DrawKey& key, GLuint texture,
                          bool hasTexture, const float* mvp, const float (&color)[4], GLuint vbo,
                          uint32_t stride, uint32_t fvf, GLuint ibo, GLenum mode, uint32_t first,
                          uint32_t count, uint32_t baseVertex, uint64_t& calls) {
    ApplyKey(m, m.scene, key);
    const GLint hasTex = hasTexture ? 1 : 0;
    if (m.scene.setHasTex != hasTex) {
        glUniform1i(m.scene.hasTex, hasTex);
        m.scene.setHasTex = hasTex;
    }
    if (hasTexture)
        BindUnit(m, 0, texture, key);
    glUniformMatrix4fv(m.scene.mvp, 1, GL_FALSE, mvp);
    glUniform4f(m.scene.color, color[0], color[1], color[2], color[3]);
    m.BindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    SetVertexAttributes(stride, fvf);
    glDisableVertexAttribArray(2);
    if (ibo) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glDrawElementsBaseVertex(mode, GLsizei(count), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<void*>(size_t(first) * 2), GLint(baseVertex));
    } else {
        glDrawArrays(mode, GLint(first), GLsizei(count));
    }
    ++calls;
}

// Draws the pending mesh group: a lone draw as it came, several as instances of one GL draw.
void FlushMeshes(GlRenderDevice::Impl& m, uint64_t& calls) {
    MeshGroup& g = m.mesh;
    if (g.instances.empty())
        return;
    if (g.instances.size() == 1) {
        const MeshInstance& one = g.instances.front();
        const bool hasTexture = one.slot != kNoTextureSlot;
        DrawWithSceneProgram(m, g.key, hasTexture ? g.units[one.slot] : 0, hasTexture, one.mvp,
                             one.color, g.vbo, g.stride, g.fvf, g.ibo, Mode(g.type), g.startIndex,
                             g.indexCount, g.baseVertex, calls);
    } else {
        size_t prog = 0;
        while (kBatchProgramUnits[prog] < g.textureCount)
            ++prog;
        ApplyKey(m, m.meshProgs[prog], g.key);
        for (size_t unit = 0; unit < g.textureCount; ++unit)
            BindUnit(m, unit, g.units[unit], g.key);
        m.BindVertexArray(m.meshVao);
        glBindBuffer(GL_ARRAY_BUFFER, m.ring.vbo);
        const size_t at =
            m.ring.Write(g.instances.data(), g.instances.size() * sizeof(MeshInstance), 4);
        constexpr GLsizei kStride = sizeof(MeshInstance);
        auto field = [at](size_t offset) { return reinterpret_cast<void*>(at + offset); };
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kStride,
                              field(offsetof(MeshInstance, color)));
        glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, kStride, field(offsetof(MeshInstance, slot)));
        // The matrix's columns as GL reads a uniform of the same 16 floats.
        for (GLuint column = 0; column < 4; ++column)
            glVertexAttribPointer(4 + column, 4, GL_FLOAT, GL_FALSE, kStride,
                                  field(offsetof(MeshInstance, mvp) + 16 * column));
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        SetVertexAttributes(g.stride, g.fvf);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glDrawElementsInstancedBaseVertex(Mode(g.type), GLsizei(g.indexCount), GL_UNSIGNED_SHORT,
                                          reinterpret_cast<void*>(size_t(g.startIndex) * 2),
                                          GLsizei(g.instances.size()), GLint(g.baseVertex));
        ++calls;
    }
    g.instances.clear();
    g.stream.reset();
    g.indices.reset();
    for (size_t unit = 0; unit < g.textureCount; ++unit)
        g.textures[unit].reset();
    g.textureCount = 0;
}

} // namespace

// Draws whatever is pending: the batch or the mesh group (at most one of them is).
void FlushBatch(GlRenderDevice::Impl& m, uint64_t& calls) {
    FlushMeshes(m, calls);
    if (m.batch.empty())
        return;
    size_t prog = 0;
    while (kBatchProgramUnits[prog] < m.batchTextureCount)
        ++prog;
    ApplyKey(m, m.batchProgs[prog], m.batchKey);
    // Each texture with the GL copy it had when the batch took it.
    for (size_t unit = 0; unit < m.batchTextureCount; ++unit)
        BindUnit(m, unit, m.batchUnits[unit], m.batchKey);
    m.BindVertexArray(m.batchVao);
    glBindBuffer(GL_ARRAY_BUFFER, m.ring.vbo);
    // The array object holds the index ring's binding.
    const size_t first =
        m.ring.Write(m.batch.data(), m.batch.size() * sizeof(BatchVertex), sizeof(BatchVertex)) /
        sizeof(BatchVertex);
    const size_t indexAt = m.indexRing.Write(
        m.batchIndices.data(), m.batchIndices.size() * sizeof(uint16_t), sizeof(uint16_t));
    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(m.batchIndices.size()), GL_UNSIGNED_SHORT,
                             reinterpret_cast<void*>(indexAt), GLint(first));
    ++calls;
    m.batch.clear();
    m.batchIndices.clear();
    for (size_t unit = 0; unit < m.batchTextureCount; ++unit)
        m.batchTextures[unit].reset();
    m.batchTextureCount = 0;
    m.batchArea = 0;
    m.lastSprite.reset();
    m.lastSlot = kNoTextureSlot;
}

namespace {

// Target pixels covered by the bounding box of clip-space vertices (the whole target when one
// lies behind the eye).
float CoveredArea(const BatchVertex* v, size_t n, uint32_t targetW, uint32_t targetH) {
    float x0 = 1, y0 = 1, x1 = -1, y1 = -1;
    for (size_t i = 0; i < n; ++i) {
        const float w = v[i].clip[3];
        if (!(w > 0))
            return float(targetW) * float(targetH);
        const float x = v[i].clip[0] / w, y = v[i].clip[1] / w;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    x0 = std::max(x0, -1.0f), y0 = std::max(y0, -1.0f);
    x1 = std::min(x1, 1.0f), y1 = std::min(y1, 1.0f);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return (x1 - x0) * 0.5f * float(targetW) * (y1 - y0) * 0.5f * float(targetH);
}

// Makes room in the batch for `vertices` more under `key` and gives the slot of the texture
// they draw from: `texture`'s own GL copy, or atlas page `page` when `texture` is null (0: no
// texture). A different key, a full batch, a texture whose pixels changed since the batch took
// it, or a new texture when every unit is taken draws what is pending first, as does a batch of
// several textures whose covered `area` (target pixels) would pass kSharedUnitsMaxArea.
uint32_t OpenBatch(GlRenderDevice::Impl& m, const DrawKey& key,
                   const std::shared_ptr<Texture>& texture, GLuint page, size_t vertices,
                   uint64_t& calls, float area = 0) {
    FlushMeshes(m, calls);
    if (!m.batch.empty() && (!(key == m.batchKey) || m.batch.size() + vertices > kMaxBatchVertices))
        FlushBatch(m, calls);
    if (m.batch.empty())
        m.batchKey = key;
    const bool crowded = m.batchArea + area > kSharedUnitsMaxArea;
    m.batchArea += area;
    if (!texture && !page)
        return kNoTextureSlot;
    for (size_t unit = 0; unit < m.batchTextureCount; ++unit) {
        const bool same = texture ? m.batchTextures[unit] == texture
                                  : !m.batchTextures[unit] && m.batchUnits[unit] == page;
        if (!same)
            continue;
        if (texture && m.batchVersions[unit] != texture->Version()) {
            // Changed since: earlier draws keep the old pixels, later ones the new.
            FlushBatch(m, calls);
            m.batchKey = key;
            m.batchArea = area;
            break;
        }
        if (crowded && m.batchTextureCount > 1) {
            FlushBatch(m, calls);
            m.batchKey = key;
            m.batchArea = area;
            break;
        }
        return uint32_t(unit);
    }
    if (m.batchTextureCount == kBatchTextureUnits || (m.batchTextureCount > 0 && crowded)) {
        FlushBatch(m, calls);
        m.batchKey = key;
        m.batchArea = area;
    }
    const size_t unit = m.batchTextureCount++;
    if (texture) {
        m.batchUnits[unit] = m.Prepare(*texture).tex;
        m.batchTextures[unit] = texture;
        m.batchVersions[unit] = texture->Version();
    } else {
        m.batchUnits[unit] = page;
    }
    return uint32_t(unit);
}

} // namespace

bool BatchUsesUnit(const GlRenderDevice::Impl& m, GLuint tex) {
    return std::find(m.batchUnits, m.batchUnits + m.batchTextureCount, tex) !=
           m.batchUnits + m.batchTextureCount;
}

namespace {

// Instances one mesh group holds at most.
constexpr size_t kMaxMeshInstances = 1024;

// Whether an indexed draw under `s` can be one more instance of the pending group.
bool JoinsMeshGroup(const MeshGroup& g, const DrawKey& key, const DeviceState& s,
                    PrimitiveType type, uint32_t startIndex, uint32_t indexCount) {
    return !g.instances.empty() && g.instances.size() < kMaxMeshInstances && key == g.key &&
           g.stream == s.stream && g.streamVersion == s.stream->Version() &&
           g.indices == s.indices && g.indexVersion == s.indices->Version() &&
           g.stride == s.stride && g.fvf == s.fvf && g.baseVertex == s.baseVertex &&
           g.type == type && g.startIndex == startIndex && g.indexCount == indexCount;
}

// The group's unit of `t` (kNoTextureSlot for none), taking a free one for a new texture; or
// kBatchTextureUnits when every unit is taken or the group holds older pixels of `t`.
uint32_t MeshSlot(GlRenderDevice::Impl& m, MeshGroup& g, const std::shared_ptr<Texture>& t) {
    if (!t)
        return kNoTextureSlot;
    for (size_t unit = 0; unit < g.textureCount; ++unit)
        if (g.textures[unit] == t)
            return g.versions[unit] == t->Version() ? uint32_t(unit) : uint32_t(kBatchTextureUnits);
    if (g.textureCount == kBatchTextureUnits)
        return kBatchTextureUnits;
    const size_t unit = g.textureCount++;
    g.units[unit] = m.Prepare(*t).tex;
    g.textures[unit] = t;
    g.versions[unit] = t->Version();
    return uint32_t(unit);
}

} // namespace

} // namespace gl

using namespace gl;

void GlRenderDevice::DoDraw(const DrawCall& c) {
    Impl& m = *m_impl;
    const DeviceState& s = m_state;
    const DrawKey key = KeyFor(s);
    const Mat4 mvp = s.world * s.view * s.projection;
    const ColorValue col = DrawColor(s);
    if (c.vertexCount <= kBatchableVertices) {
        // Small draws (quads, fans, small meshes) are transformed here and merged.
        const uint8_t* data = s.stream->Data();
        const uint32_t uvOffset = (s.fvf & kFvfNormal) ? 24 : 12;
        const bool hasUv = (s.fvf & kFvfTex1) != 0;
        const uint8_t rgba[4] = {Byte(col.r), Byte(col.g), Byte(col.b), Byte(col.a)};
        auto emit = [&](uint32_t k) {
            const uint32_t v =
                c.indexed ? s.baseVertex + s.indices->Index(c.startIndex + k) : c.startVertex + k;
            const uint8_t* p = data + size_t(v) * s.stride;
            Vec3 pos;
            std::memcpy(&pos, p, 12);
            BatchVertex bv;
            TransformHomogeneous(pos, mvp, bv.clip);
            if (hasUv)
                std::memcpy(bv.uv, p + uvOffset, 8);
            else
                bv.uv[0] = bv.uv[1] = 0;
            std::memcpy(bv.rgba, rgba, 4);
            m.scratch.push_back(bv);
        };
        m.scratch.clear();
        for (uint32_t t = 0; t < c.primitiveCount; ++t) {
            switch (c.type) {
            case PrimitiveType::TriangleFan:
                emit(0), emit(t + 1), emit(t + 2);
                break;
            case PrimitiveType::TriangleStrip:
                // Every other triangle swaps its first two corners to keep the winding.
                if (t % 2)
                    emit(t + 1), emit(t), emit(t + 2);
                else
                    emit(t), emit(t + 1), emit(t + 2);
                break;
            default:
                emit(3 * t), emit(3 * t + 1), emit(3 * t + 2);
                break;
            }
        }
        const float area = CoveredArea(m.scratch.data(), m.scratch.size(), TargetWidth(),
                                       TargetHeight());
        const uint32_t slot = OpenBatch(m, key, s.texture, 0, m.scratch.size(), m_drawCalls, area);
        for (BatchVertex& bv : m.scratch) {
            bv.slot = slot;
            m.batchIndices.push_back(uint16_t(m.batch.size()));
            m.batch.push_back(bv);
        }
        return;
    }
    const float color[4] = {col.r, col.g, col.b, col.a};
    if (c.indexed) {
        // Larger indexed meshes: draws of the same mesh in a row become instances of one draw.
        MeshGroup& g = m.mesh;
        uint32_t slot = kBatchTextureUnits;
        if (JoinsMeshGroup(g, key, s, c.type, c.startIndex, c.vertexCount))
            slot = MeshSlot(m, g, s.texture);
        if (slot == kBatchTextureUnits) {
            FlushBatch(m, m_drawCalls);
            g.key = key;
            g.stream = s.stream;
            g.indices = s.indices;
            g.streamVersion = s.stream->Version();
            g.indexVersion = s.indices->Version();
            g.stride = s.stride;
            g.fvf = s.fvf;
            g.baseVertex = s.baseVertex;
            g.type = c.type;
            g.startIndex = c.startIndex;
            g.indexCount = c.vertexCount;
            m.BindVertexArray(m.vao);
            g.vbo = m.PrepareBuffer(*s.stream, GL_ARRAY_BUFFER);
            g.ibo = m.PrepareBuffer(*s.indices, GL_ELEMENT_ARRAY_BUFFER);
            slot = MeshSlot(m, g, s.texture);
        }
        MeshInstance& i = g.instances.emplace_back();
        std::memcpy(i.mvp, mvp.Data(), sizeof i.mvp);
        std::copy(color, color + 4, i.color);
        i.slot = slot;
        return;
    }
    FlushBatch(m, m_drawCalls);
    const GLuint texture = s.texture ? m.Prepare(*s.texture).tex : 0;
    m.BindVertexArray(m.vao);
    const GLuint vbo = m.PrepareBuffer(*s.stream, GL_ARRAY_BUFFER);
    DrawWithSceneProgram(m, key, texture, s.texture != nullptr, mvp.Data(), color, vbo, s.stride,
                         s.fvf, 0, Mode(c.type), c.startVertex, c.vertexCount, 0, m_drawCalls);
}

void GlRenderDevice::DoDrawSprite(const SpriteDraw& sp) {
    Impl& m = *m_impl;
    const Texture& tex = *sp.texture;
    Vec2 c[4];
    SpriteCorners(sp, c);
    // The corners are target pixels: the covered area is that of their bounding box.
    const float x0 = std::max(0.0f, std::min({c[0].x, c[1].x, c[2].x, c[3].x}));
    const float x1 = std::min(float(TargetWidth()), std::max({c[0].x, c[1].x, c[2].x, c[3].x}));
    const float y0 = std::max(0.0f, std::min({c[0].y, c[1].y, c[2].y, c[3].y}));
    const float y1 = std::min(float(TargetHeight()), std::max({c[0].y, c[1].y, c[2].y, c[3].y}));
    const float area = x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0.0f;
    const DrawKey key = (sp.color >> 24) == 0xFF && !FormatHasAlpha(tex.GetFormat()) &&
                                area > kSharedUnitsMaxArea
                            ? OpaqueSpriteKey()
                            : SpriteKey();
    // The next glyph of a text joins the batch directly: same states, same texture.
    const bool joins = !m.batch.empty() && m.batchKey == key && m.lastSprite == sp.texture &&
                       tex.Version() == m.lastSpriteVersion &&
                       m.batch.size() + 4 <= kMaxBatchVertices &&
                       (m.batchTextureCount <= 1 || m.batchArea + area <= kSharedUnitsMaxArea);
    if (joins)
        m.batchArea += area;
    if (!joins) {
        GlTexture& g = m.Object(*sp.texture);
        uint32_t slot = kNoTextureSlot;
        if (!g.atlasTried)
            ReclaimEmptyPages(m, m_drawCalls);
        if (m.PlaceInAtlas(*sp.texture, g)) {
            FitAtlasPage(m, g.page, m_drawCalls);
            const GLuint page = m.atlas->pages[g.page].tex;
            if (g.atlasUploaded != tex.Version()) {
                // Pending sprites of the texture keep the pixels they were drawn with (a first
                // upload goes to a place no pending sprite reads).
                if (g.atlasUploaded && BatchUsesUnit(m, page))
                    FlushBatch(m, m_drawCalls);
                m.UploadToAtlas(tex, g);
            }
            slot = OpenBatch(m, key, nullptr, page, 4, m_drawCalls, area);
            m.lastOffset[0] = float(g.atlasX), m.lastOffset[1] = float(g.atlasY);
            m.lastScale[0] = 1.0f / float(kAtlasPageSide);
            m.lastScale[1] = 1.0f / float(m.atlas->pages[g.page].rows);
        } else {
            slot = OpenBatch(m, key, sp.texture, 0, 4, m_drawCalls, area);
            m.lastOffset[0] = m.lastOffset[1] = 0;
            m.lastScale[0] = 1.0f / float(tex.Width());
            m.lastScale[1] = 1.0f / float(tex.Height());
        }
        m.lastSprite = sp.texture;
        m.lastSpriteVersion = tex.Version();
        m.lastSlot = slot;
    }
    const uint32_t slot = m.lastSlot;
    // Source texels to texture coordinates (of the atlas page when the texture is in one).
    const float u0 = (m.lastOffset[0] + float(sp.src.left)) * m.lastScale[0];
    const float v0 = (m.lastOffset[1] + float(sp.src.top)) * m.lastScale[1];
    const float u1 = (m.lastOffset[0] + float(sp.src.right)) * m.lastScale[0];
    const float v1 = (m.lastOffset[1] + float(sp.src.bottom)) * m.lastScale[1];
    // Target pixels (y down) to Direct3D clip space (y up).
    const float sx = 2 / float(TargetWidth()), sy = 2 / float(TargetHeight());
    const uint8_t rgba[4] = {uint8_t(sp.color >> 16), uint8_t(sp.color >> 8), uint8_t(sp.color),
                             uint8_t(sp.color >> 24)};
    const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    const size_t base = m.batch.size();
    m.batch.resize(base + 4);
    BatchVertex* out = &m.batch[base];
    for (int i = 0; i < 4; ++i) {
        out[i] = BatchVertex{{c[i].x * sx - 1, 1 - c[i].y * sy, 0, 1},
                             {u[i], v[i]},
                             {rgba[0], rgba[1], rgba[2], rgba[3]},
                             slot};
    }
    // Two triangles over the four corners, in the order the quad was drawn before.
    const uint16_t b = uint16_t(base);
    const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2),
                              b, uint16_t(b + 2), uint16_t(b + 3)};
    m.batchIndices.insert(m.batchIndices.end(), quad, quad + 6);
}

} // namespace plat
