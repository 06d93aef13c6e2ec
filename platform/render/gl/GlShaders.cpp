#include "platform/render/gl/GlShaders.h"

namespace plat::gl {

const char* const kSceneVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
uniform vec4 uColor;
out vec2 vUv;
flat out vec4 vColor;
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
const char* const kBatchVs = R"(#version 330 core
layout(location = 0) in vec4 aClip;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uint aSlot;
out vec2 vUv;
flat out vec4 vColor;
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
const char* const kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uint aSlot;
layout(location = 4) in mat4 aMvp;
out vec2 vUv;
flat out vec4 vColor;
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
const char* const kBatchFsHead = R"(#version 330 core
in vec2 vUv;
flat in vec4 vColor;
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
const char* const kStageFs = R"(#version 330 core
in vec2 vUv;
flat in vec4 vColor;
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

const char* const kPresentVs = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
    // The window's top shows the frame's row 0.
    vUv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
}
)";

// A neutral ramp shows the frame as it is: a plain copy, which the driver makes as cheaply as its
// own blit and, unlike a blit, with a program it keeps from one start to the next.
const char* const kCopyFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uScene;
out vec4 oColor;
void main() {
    oColor = vec4(texture(uScene, vUv).rgb, 1.0);
}
)";

// Each channel's 8-bit value indexes the ramp, as the display's gamma table did.
const char* const kPresentFs = R"(#version 330 core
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

} // namespace plat::gl
