#pragma once
// The GL device's programs: the scene program (one draw as it came, transformed on the GPU), the
// batch programs (vertices transformed on the CPU), the mesh programs (instances of one mesh) and
// the present pass through the gamma ramp.
#include "platform/render/gl/GlApi.h"

#include <cstddef>
#include <string>

namespace plat::gl {

extern const char* const kSceneVs;
extern const char* const kBatchVs;
extern const char* const kMeshVs;
extern const char* const kStageFs;
extern const char* const kPresentVs;
extern const char* const kPresentFs;
extern const char* const kCopyFs;

// The fragment program of a batch sampling `units` texture units.
std::string BatchFs(size_t units);

// The linked program of the two sources; 0 with the compiler's or linker's words added to `log`.
GLuint Link(const char* vs, const char* fs, std::string& log);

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

} // namespace plat::gl
