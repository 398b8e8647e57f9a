// Effect parameters into GL programs, for the render-device plug-ins (they
// link GL through the GL link target; the engine does not, so this stays
// inline).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "Render/Materials/EffectSource.h"

// Writes `elements` values of the parameter's type from data into the
// program's uniform of the parameter's name; a program without that uniform
// is left alone.
inline void SetEffectUniform(GLuint program, EffectSourceParameter const& parameter, void const* data, int elements)
{
    GLint const loc = glGetUniformLocation(program, parameter.Name.c_str());
    if (loc < 0)
        return;
    float const* f = static_cast<float const*>(data);
    GLint const* n = static_cast<GLint const*>(data);
    switch (parameter.Type)
    {
    case EffectParameterType::Float: glProgramUniform1fv(program, loc, elements, f); break;
    case EffectParameterType::Vec2: glProgramUniform2fv(program, loc, elements, f); break;
    case EffectParameterType::Vec3: glProgramUniform3fv(program, loc, elements, f); break;
    case EffectParameterType::Vec4: glProgramUniform4fv(program, loc, elements, f); break;
    case EffectParameterType::Mat4: glProgramUniformMatrix4fv(program, loc, elements, GL_FALSE, f); break;
    case EffectParameterType::Int:
    case EffectParameterType::Bool: glProgramUniform1iv(program, loc, elements, n); break;
    }
}
