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

// The fragment program of a batch sampling `units` texture units.
std::string BatchFs(size_t units);

// The linked program of the two sources; 0 with the compiler's or linker's words added to `log`.
GLuint Link(const char* vs, const char* fs, std::string& log);

struct Program {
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
};

} // namespace plat::gl
