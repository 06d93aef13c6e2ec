#pragma once
// The OpenGL 3.3 core entry points, declared for direct calls (Mesa's libGL exports them).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
