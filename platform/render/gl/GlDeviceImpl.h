#pragma once
// The GL device's objects and state, shared by its parts: the device itself, the batcher and the
// atlas. Only the GL backend's sources include this.
#include "platform/render/gl/GlApi.h"
#include "platform/render/gl/GlAtlas.h"
#include "platform/render/gl/GlBatcher.h"
#include "platform/render/gl/GlBufferRing.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "platform/render/gl/GlShaders.h"

#include <memory>
#include <vector>

namespace plat {

namespace gl {

// GL names of a resource; deleted only while the device (and so its context) exists.
struct GlTexture final : GpuObject {
    std::shared_ptr<bool> alive;
    GLuint tex = 0, fbo = 0;
    uint64_t uploaded = 0;
    bool specified = false; // the levels' storage exists
    // A place in an atlas page (its interior's top-left), for sprites.
    std::shared_ptr<Atlas> atlas;
    size_t page = 0;
    uint32_t atlasX = 0, atlasY = 0;
    uint64_t atlasUploaded = 0;
    bool atlasTried = false; // placement was attempted (it failed if `atlas` is null)
    ~GlTexture() override {
        if (atlas)
            atlas->Release(page);
        if (alive && *alive) {
            glDeleteFramebuffers(1, &fbo);
            glDeleteTextures(1, &tex);
        }
    }
};

struct GlBuffer final : GpuObject {
    std::shared_ptr<bool> alive;
    GLuint buf = 0;
    uint64_t uploaded = 0;
    ~GlBuffer() override {
        if (alive && *alive)
            glDeleteBuffers(1, &buf);
    }
};

} // namespace gl

struct GlRenderDevice::Impl {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    gl::Program scene, batchProgs[gl::kBatchPrograms], meshProgs[gl::kBatchPrograms];
    gl::Program present; // uScene on unit 0, uLut on unit 1
    gl::Program copy;    // uScene on unit 0: the present pass of a neutral ramp shown one to one
    GLuint vao = 0, batchVao = 0, meshVao = 0;
    gl::MeshGroup mesh;
    gl::BufferRing ring, indexRing;
    gl::GlStateCache cache;
    GLuint sceneTex = 0, sceneFbo = 0, lutTex = 0;
    bool lutIdentity = false; // the ramp shows every value unchanged
    GLuint sampler3d = 0, samplerSprite = 0, samplerPresent = 0, samplerCopy = 0;
    std::vector<gl::BatchVertex> batch;
    std::vector<uint16_t> batchIndices;   // into `batch`
    std::vector<gl::BatchVertex> scratch; // a draw's vertices before they join the batch
    gl::DrawKey batchKey;
    // The batch's GL textures by unit: atlas pages, or textures of their own held (so their GL
    // copy lives until the draw) with the version each had when the batch took it.
    GLuint batchUnits[gl::kBatchTextureUnits] = {};
    std::shared_ptr<Texture> batchTextures[gl::kBatchTextureUnits];
    uint64_t batchVersions[gl::kBatchTextureUnits] = {};
    size_t batchTextureCount = 0;
    float batchArea = 0; // target pixels the batch's primitives cover (their bounding boxes)
    // The batch's last sprite texture, its version then, slot and texel-to-uv mapping: the next
    // glyph of a text reuses them.
    std::shared_ptr<Texture> lastSprite;
    uint64_t lastSpriteVersion = 0;
    uint32_t lastSlot = gl::kNoTextureSlot;
    float lastOffset[2] = {}, lastScale[2] = {};
    std::shared_ptr<gl::Atlas> atlas = std::make_shared<gl::Atlas>();

    ~Impl() {
        *alive = false;
        glDeleteProgram(scene.prog);
        for (gl::Program& p : batchProgs)
            glDeleteProgram(p.prog);
        for (gl::Program& p : meshProgs)
            glDeleteProgram(p.prog);
        for (gl::AtlasPage& page : atlas->pages)
            glDeleteTextures(1, &page.tex);
        glDeleteProgram(present.prog);
        glDeleteProgram(copy.prog);
        glDeleteVertexArrays(1, &vao);
        glDeleteVertexArrays(1, &batchVao);
        glDeleteVertexArrays(1, &meshVao);
        glDeleteBuffers(1, &ring.vbo);
        glDeleteBuffers(1, &indexRing.vbo);
        glDeleteFramebuffers(1, &sceneFbo);
        glDeleteTextures(1, &sceneTex);
        glDeleteTextures(1, &lutTex);
        glDeleteSamplers(1, &sampler3d);
        glDeleteSamplers(1, &samplerSprite);
        glDeleteSamplers(1, &samplerPresent);
        glDeleteSamplers(1, &samplerCopy);
    }

    gl::GlTexture& Object(Texture& t) {
        auto* g = dynamic_cast<gl::GlTexture*>(t.gpu.get());
        if (!g) {
            auto obj = std::make_unique<gl::GlTexture>();
            obj->alive = alive;
            g = obj.get();
            t.gpu = std::move(obj);
        }
        return *g;
    }

    // The texture's own GL texture, with its current pixels.
    gl::GlTexture& Prepare(Texture& t);

    // Gives `t` a place in an atlas page, once; false when it does not qualify or fit.
    bool PlaceInAtlas(Texture& t, gl::GlTexture& g);

    // Copies level 0 of `t` into its atlas place with the border repeating its edges.
    void UploadToAtlas(const Texture& t, gl::GlTexture& g);

    void UseProgram(gl::Program& p) {
        if (!p.linked) {
            std::string log;
            p.Build(log);
            cache.program = gl::GlStateCache::kUnknown;
        }
        if (cache.program != p.prog) {
            glUseProgram(p.prog);
            cache.program = p.prog;
        }
    }
    void BindVertexArray(GLuint v) {
        if (cache.vao != v) {
            glBindVertexArray(v);
            cache.vao = v;
        }
    }

    template <class B> GLuint PrepareBuffer(B& b, GLenum target) {
        auto* g = dynamic_cast<gl::GlBuffer*>(b.gpu.get());
        if (!g) {
            auto obj = std::make_unique<gl::GlBuffer>();
            obj->alive = alive;
            glGenBuffers(1, &obj->buf);
            glBindBuffer(target, obj->buf);
            glBufferData(target, b.Size(), b.Data(), GL_DYNAMIC_DRAW);
            obj->uploaded = b.Version();
            g = obj.get();
            b.gpu = std::move(obj);
            return g->buf;
        }
        glBindBuffer(target, g->buf);
        if (g->uploaded != b.Version()) {
            glBufferSubData(target, 0, b.Size(), b.Data());
            g->uploaded = b.Version();
        }
        return g->buf;
    }
};

} // namespace plat
