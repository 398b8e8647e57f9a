// The OpenGL declarations the device uses (core 4.5 entry points, exported
// by the GL library and declared through GL_GLEXT_PROTOTYPES).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
