#include "platform/render/gl/GlRenderDevice.h"
#include "platform/render/gl/RingSchedule.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>

namespace plat {

namespace {

constexpr int kFrameW = 800, kFrameH = 600;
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
// Sprite textures up to this size share atlas pages (sprites sample only level 0, clamped and
// linear: a one-texel border repeating each edge keeps neighbours out of the filter).
constexpr uint32_t kAtlasMaxSide = 256;
constexpr uint32_t kAtlasPageSide = 2048;
// A page starts this many rows tall and doubles when its shelves need more: a software driver
// clears every texture it makes, and the main menu's sprites fill a quarter of one.
constexpr uint32_t kAtlasFirstRows = 512;
constexpr size_t kMaxAtlasPages = 4;
constexpr uint32_t kAtlasBorder = 1;
static_assert(kMaxBatchVertices <= 65536, "batch indices are 16-bit");
// The batch rings hold several frames of batched vertices and indices, so that their buffers are
// neither reallocated nor waited for in a steady frame.
constexpr size_t kVertexRingBytes = size_t(8) << 20;
constexpr size_t kIndexRingBytes = size_t(1) << 20;

const char* kSceneVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
uniform vec4 uColor;
out vec2 vUv;
out vec4 vColor;
void main() {
    vec4 p = uMvp * vec4(aPos, 1.0);
    // Direct3D clip depth (0..w) to GL's (-w..w); y flipped so that row 0 is the top.
    gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
    vUv = aUv;
    vColor = uColor;
}
)";

// Batched draws arrive in Direct3D clip space, transformed on the CPU, with their colour and the
// texture unit of their texture (kNoTextureSlot: none).
const char* kBatchVs = R"(#version 330 core
layout(location = 0) in vec4 aClip;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uint aSlot;
out vec2 vUv;
out vec4 vColor;
flat out uint vSlot;
void main() {
    gl_Position = vec4(aClip.x, -aClip.y, 2.0 * aClip.z - aClip.w, aClip.w);
    vUv = aUv;
    vColor = aColor;
    vSlot = aSlot;
}
)";

// Instances of one indexed mesh: each its own transform, colour and texture unit, in instance
// order (which GL keeps, so they blend as the separate draws did). The position's arithmetic is
// the scene program's, so that one instance lands on the pixels its own draw would.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uint aSlot;
layout(location = 4) in mat4 aMvp;
out vec2 vUv;
out vec4 vColor;
flat out uint vSlot;
void main() {
    vec4 p = aMvp * vec4(aPos, 1.0);
    gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
    vUv = aUv;
    vColor = aColor;
    vSlot = aSlot;
}
)";

// Stage 0 of a batch: as kStageFs, the texture chosen per vertex among the batch's units. GLSL
// 3.30 indexes sampler arrays only by constants, hence the branches; the slot is flat, so all
// fragments of a primitive take the same one and implicit mip levels stay defined. A software
// rasteriser runs every branch for every pixel, so each batch uses the program with the fewest
// units that holds its textures (one unit: no branch), and small sprite textures share atlas
// pages so that most batches need one.
const char* kBatchFsHead = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
flat in uint vSlot;
uniform ivec3 uColorOp;
uniform ivec3 uAlphaOp;
out vec4 oColor;
vec4 Arg(int a, vec4 tex) { return a == 2 ? tex : vColor; }
vec4 Combine(ivec3 op, vec4 tex) {
    if (op.x == 2) return Arg(op.y, tex);
    if (op.x == 3) return Arg(op.z, tex);
    if (op.x == 4) return Arg(op.y, tex) * Arg(op.z, tex);
    return vColor;
}
void main() {
    vec4 tex = Sample();
    oColor = vec4(Combine(uColorOp, tex).rgb, Combine(uAlphaOp, tex).a);
}
)";

// Samples of units [first, first + count) as a binary search on the slot.
std::string SampleUnits(size_t first, size_t count) {
    if (count == 1)
        return "return texture(uTex[" + std::to_string(first) + "], vUv);";
    const size_t half = count / 2;
    return "if (vSlot < " + std::to_string(first + half) + "u) { " + SampleUnits(first, half) +
           " } " + SampleUnits(first + half, count - half);
}

std::string BatchFs(size_t units) {
    std::string head = kBatchFsHead;
    const size_t at = head.find("vec4 Arg(");
    const std::string sample = "uniform sampler2D uTex[" + std::to_string(units) +
                               "];\nvec4 Sample() {\n    if (vSlot >= " + std::to_string(units) +
                               "u) return vec4(1.0);\n    " + SampleUnits(0, units) + "\n}\n";
    return head.insert(at, sample);
}

// Stage 0: ops 1 disable, 2 select arg1, 3 select arg2, 4 modulate; args 2 = texture, else the
// draw's colour (there is no earlier stage, so "current" is the lit colour).
const char* kStageFs = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uHasTex;
uniform ivec3 uColorOp;
uniform ivec3 uAlphaOp;
out vec4 oColor;
vec4 Arg(int a, vec4 tex) { return a == 2 ? tex : vColor; }
vec4 Combine(ivec3 op, vec4 tex) {
    if (op.x == 2) return Arg(op.y, tex);
    if (op.x == 3) return Arg(op.z, tex);
    if (op.x == 4) return Arg(op.y, tex) * Arg(op.z, tex);
    return vColor;
}
void main() {
    vec4 tex = uHasTex != 0 ? texture(uTex, vUv) : vec4(1.0);
    oColor = vec4(Combine(uColorOp, tex).rgb, Combine(uAlphaOp, tex).a);
}
)";

const char* kPresentVs = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
    // The window's top shows the frame's row 0.
    vUv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
}
)";

// Each channel's 8-bit value indexes the ramp, as the display's gamma table did.
const char* kPresentFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uScene;
uniform sampler2D uLut;
out vec4 oColor;
float Look(float v, int c) {
    float i = (floor(v * 255.0 + 0.5) + 0.5) / 256.0;
    return texture(uLut, vec2(i, 0.5))[c];
}
void main() {
    vec4 c = texture(uScene, vUv);
    oColor = vec4(Look(c.r, 0), Look(c.g, 1), Look(c.b, 2), 1.0);
}
)";

GLuint Compile(GLenum type, const char* src, std::string& log) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log += buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint Link(const char* vs, const char* fs, std::string& log) {
    const GLuint v = Compile(GL_VERTEX_SHADER, vs, log), f = Compile(GL_FRAGMENT_SHADER, fs, log);
    if (!v || !f) {
        glDeleteShader(v);
        glDeleteShader(f);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
        log += buf;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Pages of small sprite textures, each filled by shelves (rows of one height). A page whose
// textures are all gone starts empty again once no pending draw reads it.
struct AtlasPage {
    struct Shelf {
        uint32_t y, height, x; // x: first free column
    };
    GLuint tex = 0;
    uint32_t rows = 0; // of its texture: kAtlasFirstRows doubled until `top` fits
    std::vector<Shelf> shelves;
    uint32_t top = 0; // first row below every shelf
    size_t live = 0;  // textures placed here that still exist

    // The top-left of a free w x h area, if there is one.
    bool Place(uint32_t w, uint32_t h, uint32_t& x, uint32_t& y) {
        for (Shelf& s : shelves)
            // A shelf takes areas at most twice shorter, so that little height is wasted.
            if (s.height >= h && s.height <= 2 * h && s.x + w <= kAtlasPageSide) {
                x = s.x, y = s.y;
                s.x += w;
                return true;
            }
        if (top + h > kAtlasPageSide || w > kAtlasPageSide)
            return false;
        shelves.push_back(Shelf{top, h, w});
        x = 0, y = top;
        top += h;
        return true;
    }
};

struct Atlas {
    std::vector<AtlasPage> pages;
    void Release(size_t page) { --pages[page].live; }
};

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

struct Program {
    // Linked when first used: a software driver spends a good part of its start-up on every
    // program it links, and the first frames need few of them.
    const char* vs = nullptr;
    std::string fs;
    size_t units = 0; // samplers uTex[0..units) on units 0..units-1
    bool linked = false;
    GLuint prog = 0;
    GLint mvp = -1, color = -1, hasTex = -1, colorOp = -1, alphaOp = -1;
    // The values last set, so that unchanged uniforms are not set again.
    GLint setColorOp[3] = {-1, -1, -1}, setAlphaOp[3] = {-1, -1, -1}, setHasTex = -1;
    void Locate() {
        mvp = glGetUniformLocation(prog, "uMvp");
        color = glGetUniformLocation(prog, "uColor");
        hasTex = glGetUniformLocation(prog, "uHasTex");
        colorOp = glGetUniformLocation(prog, "uColorOp");
        alphaOp = glGetUniformLocation(prog, "uAlphaOp");
    }
    // Links it once (it leaves its program in use); false when that failed.
    bool Build(std::string& log) {
        if (!linked) {
            linked = true;
            prog = Link(vs, fs.c_str(), log);
            if (prog) {
                Locate();
                glUseProgram(prog);
                for (size_t unit = 0; unit < units; ++unit)
                    glUniform1i(glGetUniformLocation(
                                    prog, ("uTex[" + std::to_string(unit) + "]").c_str()),
                                GLint(unit));
            }
        }
        return prog != 0;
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

uint8_t Byte(float v) {
    return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
}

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

// A ring of batch data (vertices or indices) in one GL buffer. Each flush maps only its own
// range without waiting; RingSchedule says which frames' fences to wait for before a range is
// written again, and when to orphan the buffer instead.
struct BufferRing {
    GLenum target = GL_ARRAY_BUFFER;
    GLuint vbo = 0;
    RingSchedule schedule{kVertexRingBytes};
    std::deque<GLsync> inFlight; // one fence per frame in flight, oldest first

    ~BufferRing() { DropFences(); }

    void DropFences() {
        for (GLsync f : inFlight)
            glDeleteSync(f);
        inFlight.clear();
    }

    void Orphan() {
        glBufferData(target, GLsizeiptr(schedule.Capacity()), nullptr, GL_STREAM_DRAW);
        DropFences();
    }

    // Copies `bytes` into the ring (its buffer bound); the offset where they went.
    size_t Write(const void* data, size_t bytes, size_t align) {
        const RingSchedule::Reservation r = schedule.Reserve(bytes, align);
        if (r.orphan)
            Orphan();
        for (size_t i = 0; i < r.waitFrames; ++i) {
            while (glClientWaitSync(inFlight.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) ==
                   GL_TIMEOUT_EXPIRED) {
            }
            glDeleteSync(inFlight.front());
            inFlight.pop_front();
        }
        void* dst = glMapBufferRange(target, GLintptr(r.offset), GLsizeiptr(bytes),
                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT |
                                         GL_MAP_UNSYNCHRONIZED_BIT);
        if (dst) {
            std::memcpy(dst, data, bytes);
            glUnmapBuffer(target);
        } else {
            glBufferSubData(target, GLintptr(r.offset), GLsizeiptr(bytes), data);
        }
        return r.offset;
    }

    void EndFrame() {
        // Frames the GPU has finished need no wait later.
        while (!inFlight.empty() &&
               glClientWaitSync(inFlight.front(), 0, 0) != GL_TIMEOUT_EXPIRED) {
            glDeleteSync(inFlight.front());
            inFlight.pop_front();
            schedule.RetireOldest();
        }
        inFlight.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        schedule.EndFrame();
    }
};

} // namespace

struct GlRenderDevice::Impl {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Program scene, batchProgs[kBatchPrograms], meshProgs[kBatchPrograms];
    Program present; // uScene on unit 0, uLut on unit 1
    GLuint vao = 0, batchVao = 0, meshVao = 0;
    MeshGroup mesh;
    BufferRing ring, indexRing;
    GlStateCache cache;
    GLuint sceneTex = 0, sceneFbo = 0, lutTex = 0;
    bool lutIdentity = false; // the ramp shows every value unchanged
    GLuint sampler3d = 0, samplerSprite = 0, samplerPresent = 0;
    std::vector<BatchVertex> batch;
    std::vector<uint16_t> batchIndices; // into `batch`
    std::vector<BatchVertex> scratch;    // a draw's vertices before they join the batch
    DrawKey batchKey;
    // The batch's GL textures by unit: atlas pages, or textures of their own held (so their GL
    // copy lives until the draw) with the version each had when the batch took it.
    GLuint batchUnits[kBatchTextureUnits] = {};
    std::shared_ptr<Texture> batchTextures[kBatchTextureUnits];
    uint64_t batchVersions[kBatchTextureUnits] = {};
    size_t batchTextureCount = 0;
    float batchArea = 0; // target pixels the batch's primitives cover (their bounding boxes)
    // The batch's last sprite texture, its version then, slot and texel-to-uv mapping: the next
    // glyph of a text reuses them.
    std::shared_ptr<Texture> lastSprite;
    uint64_t lastSpriteVersion = 0;
    uint32_t lastSlot = kNoTextureSlot;
    float lastOffset[2] = {}, lastScale[2] = {};
    std::shared_ptr<Atlas> atlas = std::make_shared<Atlas>();

    ~Impl() {
        *alive = false;
        glDeleteProgram(scene.prog);
        for (Program& p : batchProgs)
            glDeleteProgram(p.prog);
        for (Program& p : meshProgs)
            glDeleteProgram(p.prog);
        for (AtlasPage& page : atlas->pages)
            glDeleteTextures(1, &page.tex);
        glDeleteProgram(present.prog);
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
    }

    GlTexture& Object(Texture& t) {
        auto* g = dynamic_cast<GlTexture*>(t.gpu.get());
        if (!g) {
            auto obj = std::make_unique<GlTexture>();
            obj->alive = alive;
            g = obj.get();
            t.gpu = std::move(obj);
        }
        return *g;
    }

    // The texture's own GL texture, with its current pixels.
    GlTexture& Prepare(Texture& t) {
        GlTexture* g = &Object(t);
        if (!g->tex) {
            glGenTextures(1, &g->tex);
            cache.Forget();
            glBindTexture(GL_TEXTURE_2D, g->tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.GetLevelCount()) - 1);
            if (t.IsRenderTarget()) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(t.Width()), GLsizei(t.Height()), 0,
                             GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
                glGenFramebuffers(1, &g->fbo);
                glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->tex,
                                       0);
                g->uploaded = t.Version();
            }
        }
        if (g->uploaded != t.Version()) {
            cache.Forget();
            glBindTexture(GL_TEXTURE_2D, g->tex);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // Sizes never change: after the first upload the storage is reused.
            for (uint32_t level = 0; level < t.GetLevelCount(); ++level) {
                const Image* img = t.Level(level);
                if (g->specified)
                    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(img->width),
                                    GLsizei(img->height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                    img->pixels.data());
                else
                    glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(img->width),
                                 GLsizei(img->height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                 img->pixels.data());
            }
            g->specified = true;
            g->uploaded = t.Version();
        }
        return *g;
    }

    // Gives `t` a place in an atlas page, once; false when it does not qualify or fit.
    bool PlaceInAtlas(Texture& t, GlTexture& g) {
        if (g.atlasTried)
            return g.atlas != nullptr;
        g.atlasTried = true;
        if (t.IsRenderTarget() || t.Width() > kAtlasMaxSide || t.Height() > kAtlasMaxSide ||
            !t.Level(0))
            return false;
        const uint32_t w = t.Width() + 2 * kAtlasBorder, h = t.Height() + 2 * kAtlasBorder;
        uint32_t x = 0, y = 0;
        size_t page = 0;
        while (page < atlas->pages.size() && !atlas->pages[page].Place(w, h, x, y))
            ++page;
        if (page == atlas->pages.size()) {
            if (page == kMaxAtlasPages)
                return false;
            AtlasPage fresh;
            glGenTextures(1, &fresh.tex);
            cache.Forget();
            glBindTexture(GL_TEXTURE_2D, fresh.tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            fresh.rows = kAtlasFirstRows;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(kAtlasPageSide), GLsizei(fresh.rows),
                         0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            atlas->pages.push_back(fresh);
            atlas->pages.back().Place(w, h, x, y);
        }
        ++atlas->pages[page].live;
        g.atlas = atlas;
        g.page = page;
        g.atlasX = x + kAtlasBorder;
        g.atlasY = y + kAtlasBorder;
        return true;
    }

    // Copies level 0 of `t` into its atlas place with the border repeating its edges.
    void UploadToAtlas(const Texture& t, GlTexture& g) {
        const Image& img = *t.Level(0);
        const uint32_t w = img.width + 2 * kAtlasBorder, h = img.height + 2 * kAtlasBorder;
        std::vector<uint32_t> padded(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t sy = std::min(img.height - 1, y > kAtlasBorder ? y - kAtlasBorder : 0);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t sx =
                    std::min(img.width - 1, x > kAtlasBorder ? x - kAtlasBorder : 0);
                padded[size_t(y) * w + x] = img.pixels[size_t(sy) * img.width + sx];
            }
        }
        cache.Forget();
        glBindTexture(GL_TEXTURE_2D, atlas->pages[g.page].tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(g.atlasX - kAtlasBorder),
                        GLint(g.atlasY - kAtlasBorder), GLsizei(w), GLsizei(h), GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, padded.data());
        g.atlasUploaded = t.Version();
    }

    void UseProgram(Program& p) {
        if (!p.linked) {
            std::string log;
            p.Build(log);
            cache.program = GlStateCache::kUnknown;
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
        auto* g = dynamic_cast<GlBuffer*>(b.gpu.get());
        if (!g) {
            auto obj = std::make_unique<GlBuffer>();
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

GlRenderDevice::GlRenderDevice(Window& window, const PresentParameters& params)
    : RenderDevice(params), m_window(window) {}

std::unique_ptr<GlRenderDevice>
GlRenderDevice::Create(Window& window, const PresentParameters& params, std::string* error,
                       std::unique_ptr<GlContext> context) {
    std::unique_ptr<GlRenderDevice> d(new GlRenderDevice(window, params));
    if (!params.windowed && !window.SetFullscreen()) {
        if (error)
            *error = "no full-screen window";
        return nullptr;
    }
    if (context && &context->GetWindow() == &window) {
        d->m_context = std::move(context);
        d->m_context->MakeCurrent();
    } else {
        d->m_context = GlContext::Create(window, error);
    }
    if (!d->m_context)
        return nullptr;
    d->m_context->SetVsync(params.presentationInterval != 0);
    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.scene.vs = kSceneVs;
    m.scene.fs = kStageFs;
    for (size_t i = 0; i < kBatchPrograms; ++i) {
        for (Program* p : {&m.batchProgs[i], &m.meshProgs[i]}) {
            p->vs = p == &m.batchProgs[i] ? kBatchVs : kMeshVs;
            p->fs = BatchFs(kBatchProgramUnits[i]);
            p->units = kBatchProgramUnits[i];
        }
    }
    m.present.vs = kPresentVs;
    m.present.fs = kPresentFs;
    // The program of every sprite and small draw is made now, so that a driver that cannot
    // compile them refuses the device with its reason; the others follow the same pattern.
    std::string log;
    if (!m.batchProgs[0].Build(log)) {
        if (error)
            *error = "shaders: " + log;
        return nullptr;
    }

    glGenVertexArrays(1, &m.vao);
    // Mesh groups: per-vertex attributes from the mesh's buffer, per-instance ones (colour, slot,
    // the four columns of the transform) from the vertex ring; pointers are set at each draw.
    glGenVertexArrays(1, &m.meshVao);
    glBindVertexArray(m.meshVao);
    for (GLuint a = 0; a < 8; ++a) {
        if (a != 1)
            glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, a >= 2 ? 1 : 0);
    }
    // The batch's vertex layout never changes: one array object over the ring, set up once.
    glGenVertexArrays(1, &m.batchVao);
    glBindVertexArray(m.batchVao);
    glGenBuffers(1, &m.ring.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.ring.vbo);
    m.ring.Orphan();
    m.indexRing.target = GL_ELEMENT_ARRAY_BUFFER;
    m.indexRing.schedule = RingSchedule(kIndexRingBytes);
    glGenBuffers(1, &m.indexRing.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indexRing.vbo);
    m.indexRing.Orphan();
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(BatchVertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(BatchVertex),
                          reinterpret_cast<void*>(offsetof(BatchVertex, uv)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BatchVertex),
                          reinterpret_cast<void*>(offsetof(BatchVertex, rgba)));
    glEnableVertexAttribArray(3);
    glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, sizeof(BatchVertex),
                           reinterpret_cast<void*>(offsetof(BatchVertex, slot)));
    glBindVertexArray(m.vao);
    // Targets keep Direct3D's screen orientation, so its clockwise is GL's counter-clockwise.
    glFrontFace(GL_CCW);

    glGenTextures(1, &m.sceneTex);
    glBindTexture(GL_TEXTURE_2D, m.sceneTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFrameW, kFrameH, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glGenFramebuffers(1, &m.sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.sceneTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error)
            *error = "frame buffer object incomplete";
        return nullptr;
    }
    glGenTextures(1, &m.lutTex);
    glBindTexture(GL_TEXTURE_2D, m.lutTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    glGenSamplers(1, &m.sampler3d);
    glGenSamplers(1, &m.samplerSprite);
    glSamplerParameteri(m.samplerSprite, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m.samplerSprite, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(m.samplerSprite, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m.samplerSprite, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenSamplers(1, &m.samplerPresent);
    glSamplerParameteri(m.samplerPresent, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m.samplerPresent, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(m.samplerPresent, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m.samplerPresent, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Nearest samples of the ramp give its entries exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    d->m_impl = std::move(impl);
    d->DoSetGammaRamp(d->m_gamma);
    glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
    glViewport(0, 0, kFrameW, kFrameH);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    if (glGetError() != GL_NO_ERROR) {
        if (error)
            *error = "GL set-up failed";
        return nullptr;
    }
    return d;
}

GlRenderDevice::~GlRenderDevice() {
    if (m_context)
        m_context->MakeCurrent();
    m_impl.reset();
}

bool GlRenderDevice::SupportsIntervalOne() const {
    return m_context && m_context->SupportsSwapInterval();
}

int GlRenderDevice::SwapInterval() const {
    return m_context ? m_context->SwapInterval() : 0;
}

uint32_t GlRenderDevice::GetRefreshRate() const {
    return m_context ? uint32_t(std::max(0, m_context->RefreshRateHz())) : 0;
}

bool GlRenderDevice::WindowUnavailable() const {
    return !m_window.IsShown() || m_window.IsMinimized();
}

namespace {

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

bool BatchUsesUnit(const GlRenderDevice::Impl& m, GLuint tex) {
    return std::find(m.batchUnits, m.batchUnits + m.batchTextureCount, tex) !=
           m.batchUnits + m.batchTextureCount;
}

// Empties atlas pages whose textures are all gone, after drawing pending sprites that read them.
void ReclaimEmptyPages(GlRenderDevice::Impl& m, uint64_t& calls) {
    for (AtlasPage& page : m.atlas->pages) {
        if (page.live || !page.top)
            continue;
        if (BatchUsesUnit(m, page.tex))
            FlushBatch(m, calls);
        page.shelves.clear();
        page.top = 0;
    }
}

// Makes page `page` tall enough for its shelves, keeping the pixels it holds (copied on the GPU).
// Pending sprites that read it are drawn first: their texture coordinates count its old rows.
void FitAtlasPage(GlRenderDevice::Impl& m, size_t page, uint64_t& calls) {
    AtlasPage& p = m.atlas->pages[page];
    if (p.top <= p.rows)
        return;
    if (BatchUsesUnit(m, p.tex))
        FlushBatch(m, calls);
    m.lastSprite.reset();
    uint32_t rows = p.rows;
    while (rows < p.top)
        rows *= 2;
    GLuint grown = 0;
    glGenTextures(1, &grown);
    m.cache.Forget();
    glBindTexture(GL_TEXTURE_2D, grown);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(kAtlasPageSide), GLsizei(rows), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    GLint drawing = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    GLuint from = 0;
    glGenFramebuffers(1, &from);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.tex, 0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(kAtlasPageSide), GLsizei(p.rows));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawing));
    glDeleteFramebuffers(1, &from);
    glDeleteTextures(1, &p.tex);
    p.tex = grown;
    p.rows = rows;
}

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

Result GlRenderDevice::DoCreateTexture(Texture& texture) {
    // Textures with CPU pixels are uploaded when first used; targets need their GL objects now.
    if (!texture.IsRenderTarget())
        return Result::Ok;
    FlushBatch(*m_impl, m_drawCalls);
    // Errors left by earlier calls must not count against this creation.
    while (glGetError() != GL_NO_ERROR) {
    }
    m_impl->Prepare(texture);
    // Making the target bound its frame buffer: put the current one back.
    auto* g = static_cast<GlTexture*>(texture.gpu.get());
    glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    DoSetRenderTarget(m_target);
    if (!complete || glGetError() != GL_NO_ERROR) {
        texture.gpu.reset();
        return Result::OutOfVideoMemory;
    }
    return Result::Ok;
}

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

void GlRenderDevice::DoClear(uint32_t color) {
    FlushBatch(*m_impl, m_drawCalls);
    glClearColor(float((color >> 16) & 0xFF) / 255, float((color >> 8) & 0xFF) / 255,
                 float(color & 0xFF) / 255, float(color >> 24) / 255);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderDevice::DoEndScene() {
    FlushBatch(*m_impl, m_drawCalls);
}

namespace {

void PresentPass(GlRenderDevice::Impl& m, const Window& window, uint64_t& calls) {
    int w = 0, h = 0;
    window.GetDrawableSize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const WindowRect box = ComputeLetterbox(w, h, kFrameW, kFrameH);
    // Only bars around a letterboxed frame need clearing: the frame covers the rest.
    if (box.w != w || box.h != h) {
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    m.cache.Forget();
    if (m.lutIdentity && box.w == kFrameW && box.h == kFrameH) {
        // A neutral ramp over a frame shown one to one is a copy (turned upside down, as the
        // window's rows count from the bottom): one read a pixel instead of four.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m.sceneFbo);
        const int top = h - box.y;
        glBlitFramebuffer(0, 0, kFrameW, kFrameH, box.x, top, box.x + box.w, top - box.h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ++calls;
        return;
    }
    glViewport(box.x, h - box.y - box.h, box.w, box.h);
    if (!m.present.linked) {
        std::string log;
        if (m.present.Build(log)) {
            glUniform1i(glGetUniformLocation(m.present.prog, "uScene"), 0);
            glUniform1i(glGetUniformLocation(m.present.prog, "uLut"), 1);
        }
    }
    glUseProgram(m.present.prog);
    glBindVertexArray(m.vao);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m.sceneTex);
    glBindSampler(0, m.samplerPresent);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m.lutTex);
    glBindSampler(1, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    ++calls;
}

} // namespace

void GlRenderDevice::DoPresent() {
    FlushBatch(*m_impl, m_drawCalls);
    PresentPass(*m_impl, m_window, m_drawCalls);
    m_impl->ring.EndFrame();
    m_impl->indexRing.EndFrame();
    m_context->Swap();
    DoSetRenderTarget(m_target);
}

Result GlRenderDevice::DoReset(const PresentParameters& params) {
    FlushBatch(*m_impl, m_drawCalls);
    const bool ok = params.windowed ? m_window.SetWindowed(kFrameW, kFrameH)
                                    : m_window.SetFullscreen();
    m_context->SetVsync(params.presentationInterval != 0);
    DoSetRenderTarget(nullptr);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return ok ? Result::Ok : Result::NotAvailable;
}

void GlRenderDevice::DoSetRenderTarget(const std::shared_ptr<Texture>& target) {
    Impl& m = *m_impl;
    FlushBatch(m, m_drawCalls);
    if (target) {
        GlTexture& t = m.Prepare(*target);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, GLsizei(target->Width()), GLsizei(target->Height()));
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
        glViewport(0, 0, kFrameW, kFrameH);
    }
}

namespace {

// The 8-bit value a ramp entry shows, read as the display's table did: its high byte, with the
// low byte counting up, so that the neutral ramp i x 255 gives every value back unchanged (the
// high byte alone would show i - 1: white as FE).
uint8_t ShownByte(uint16_t entry) {
    return uint8_t(std::min(255, (int(entry) + 255) >> 8));
}

} // namespace

void GlRenderDevice::DoSetGammaRamp(const GammaRamp& ramp) {
    uint8_t data[256 * 4];
    for (int i = 0; i < 256; ++i) {
        data[4 * i] = ShownByte(ramp.red[i]);
        data[4 * i + 1] = ShownByte(ramp.green[i]);
        data[4 * i + 2] = ShownByte(ramp.blue[i]);
        data[4 * i + 3] = 255;
    }
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i)
        identity = data[4 * i] == i && data[4 * i + 1] == i && data[4 * i + 2] == i;
    m_impl->lutIdentity = identity;
    m_impl->cache.Forget();
    glBindTexture(GL_TEXTURE_2D, m_impl->lutTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
}

namespace {

bool ReadFbo(GLuint fbo, uint32_t w, uint32_t h, Image& out) {
    out = Image(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 out.pixels.data());
    return glGetError() == GL_NO_ERROR;
}

} // namespace

bool GlRenderDevice::ReadBackBuffer(Image& out) {
    FlushBatch(*m_impl, m_drawCalls);
    const bool ok = ReadFbo(m_impl->sceneFbo, kFrameW, kFrameH, out);
    DoSetRenderTarget(m_target);
    return ok;
}

bool GlRenderDevice::ReadRenderTarget(const Texture& target, Image& out) {
    auto* g = dynamic_cast<GlTexture*>(target.gpu.get());
    if (!target.IsRenderTarget() || !g)
        return false;
    FlushBatch(*m_impl, m_drawCalls);
    const bool ok = ReadFbo(g->fbo, target.Width(), target.Height(), out);
    DoSetRenderTarget(m_target);
    return ok;
}

bool GlRenderDevice::ReadWindow(Image& out) {
    FlushBatch(*m_impl, m_drawCalls);
    PresentPass(*m_impl, m_window, m_drawCalls);
    int w = 0, h = 0;
    m_window.GetDrawableSize(w, h);
    Image flipped;
    const bool ok = ReadFbo(0, uint32_t(w), uint32_t(h), flipped);
    // The window's rows are stored bottom first.
    out = Image(uint32_t(w), uint32_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.pixels[size_t(y) * w], &flipped.pixels[size_t(h - 1 - y) * w],
                    size_t(w) * 4);
    DoSetRenderTarget(m_target);
    return ok;
}

namespace {

Format ToFormat(DisplayFormat f) {
    switch (f) {
    case DisplayFormat::RGB565:
        return Format::R5G6B5;
    case DisplayFormat::RGB555:
        return Format::X1R5G5B5;
    case DisplayFormat::RGB444:
        return Format::X4R4G4B4;
    case DisplayFormat::ARGB8888:
        return Format::A8R8G8B8;
    case DisplayFormat::RGB888:
        return Format::X8R8G8B8;
    default:
        return Format::Unknown;
    }
}

DisplayModeInfo ToInfo(const DisplayMode& m) {
    return DisplayModeInfo{uint32_t(m.width), uint32_t(m.height), uint32_t(m.refreshRate),
                           ToFormat(m.format)};
}

class GlRenderSystem final : public RenderSystem {
public:
    explicit GlRenderSystem(Window& w) : m_window(w) {}
    Result GetAdapterDisplayMode(DisplayModeInfo& out) override {
        DisplayMode m;
        if (!GetDesktopDisplayMode(m))
            return Result::NotAvailable;
        out = ToInfo(m);
        return Result::Ok;
    }
    std::vector<DisplayModeInfo> EnumAdapterModes() override {
        std::vector<DisplayModeInfo> out;
        for (const DisplayMode& m : ListDisplayModes())
            out.push_back(ToInfo(m));
        return out;
    }
    // Every logical format is stored with eight bits per channel; the probe offers the 32-bit
    // alpha format and the opaque ones, so the alpha probe falls through to A8R8G8B8.
    bool CheckDeviceFormat(Format, Format textureFormat) override {
        return textureFormat == Format::A8R8G8B8 || textureFormat == Format::X8R8G8B8 ||
               textureFormat == Format::R5G6B5;
    }
    // The back buffer is an 8-bit-per-channel frame buffer object whatever the display shows.
    bool CheckDeviceType(Format, Format backBufferFormat, bool) override {
        return FormatName(backBufferFormat) != nullptr && backBufferFormat != Format::Unknown;
    }
    // The driver's own answer, asked of a context made for the question: the device that will
    // use the answer does not exist yet. The next device made takes that context over rather
    // than making another (a context costs a software driver a good part of its start-up).
    bool SupportsIntervalOne() override {
        return GlContext::ProbeSwapInterval(m_window, &m_probed);
    }
    Result CreateDevice(const PresentParameters& params, bool,
                        std::unique_ptr<RenderDevice>& out) override {
        m_lastError.clear();
        out = GlRenderDevice::Create(m_window, params, &m_lastError, std::move(m_probed));
        return out ? Result::Ok : Result::NotAvailable;
    }
    std::string LastError() const override { return m_lastError; }

private:
    Window& m_window;
    std::unique_ptr<GlContext> m_probed; // made by the last probe, not yet taken
    std::string m_lastError;              // of the last CreateDevice
};

} // namespace

std::unique_ptr<RenderSystem> CreateGlRenderSystem(Window& window) {
    return std::make_unique<GlRenderSystem>(window);
}

} // namespace plat
