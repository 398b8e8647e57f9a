// The OpenGL declarations the device uses: the 4.5 entry points of the GL
// library (declared through GL_GLEXT_PROTOTYPES) and the compatibility
// profile's fixed-function calls.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
