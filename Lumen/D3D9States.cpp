// D3D9RenderDevice: the engine's state records applied to the fixed-function
// and sampler state through caches that skip redundant calls, drawing,
// matrices, lights, fog and occlusion queries.
#include <cstring>

#include "Lumen/D3D9RenderDevice.h"
#include "Lumen/LumenLog.h"

#ifndef GL_MODULATE_ADD_ATI
// Both guards supply the token value when the GL headers leave it undefined; a header that defines
// it keeps its own.
#define GL_MODULATE_ADD_ATI 0x8744
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif

namespace
{
// Indexed by the engine's comparison code, so the order is fixed: code 3 gives GL_LEQUAL. Stencil
// and alpha tests share it through Compare, whose mask keeps the index in range by wrapping, so 9
// reads entry 1.
constexpr GLenum kCompare[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Codes 3 and 4 clamp at the ends of the stencil range, while 6 and 7 wrap round.
constexpr GLenum kStencilOp[8] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
// Indexed by Draw's kind, which is checked to be 0 to 5 first. The same number goes to
// VerticesForPrimitives, so both must agree on the order.
constexpr GLenum kPrimitive[6] = {GL_POINTS, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_STRIP};

GLenum Compare(uint8_t code)
{
    return kCompare[code & 7];
}

// Unpacks 0xAARRGGBB into the red, green, blue, alpha order GL expects: 0x80FF0000 becomes {1, 0,
// 0, 0.502}.
void Color4(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// The texture-environment source of a colour argument code: 1 current,
// 2 diffuse, 3 texture factor, 4 texture, 5 current with alpha replicated.
void ColorSource(GLenum sourceParam, GLenum operandParam, uint8_t arg)
{
    // The initial values are the answer for code 1 and for unknown codes. Code 5 keeps the
    // previous result as its source and changes just the operand, which spreads its alpha over the
    // three colour channels.
    GLenum source = GL_PREVIOUS, operand = GL_SRC_COLOR;
    switch (arg)
    {
    case 2: source = GL_PRIMARY_COLOR; break;
    case 3: source = GL_CONSTANT; break;
    case 4: source = GL_TEXTURE; break;
    case 5: operand = GL_SRC_ALPHA; break;
    default: break;
    }
    glTexEnvi(GL_TEXTURE_ENV, sourceParam, GLint(source));
    glTexEnvi(GL_TEXTURE_ENV, operandParam, GLint(operand));
}

// Takes the same codes as ColorSource except 5, which falls to the default: replicating alpha
// means nothing here, as the operand is alpha already.
void AlphaSource(GLenum sourceParam, GLenum operandParam, uint8_t arg)
{
    GLenum source = GL_PREVIOUS;
    switch (arg)
    {
    case 2: source = GL_PRIMARY_COLOR; break;
    case 3: source = GL_CONSTANT; break;
    case 4: source = GL_TEXTURE; break;
    default: break;
    }
    glTexEnvi(GL_TEXTURE_ENV, sourceParam, GLint(source));
    glTexEnvi(GL_TEXTURE_ENV, operandParam, GL_SRC_ALPHA);
}
} // namespace

// ---------------------------------------------------------------- render state

void D3D9RenderDevice::ApplyCull()
{
    // The code is read from the cache, so SetRenderState has to store the new one before calling.
    // Inversion swaps 1 and 2 and leaves 0, no culling, as it is.
    uint8_t code = stateCache.Cull;
    if (cullInvert && (code == 1 || code == 2))
        code = code == 1 ? 2 : 1;
    ++GLumenStateCalls;
    if (code == 0)
    {
        glDisable(GL_CULL_FACE);
        return;
    }
    // Code 1 culls triangles counter-clockwise on the screen, code 2
    // clockwise ones. With the upper-left origin GL counts windings in
    // window coordinates whose rows grow downwards, the same sense as the
    // screen's.
    glEnable(GL_CULL_FACE);
    // The back face is what gets culled in both cases; the choice is made by naming the front
    // winding. Code 1 declares clockwise triangles front, so the counter-clockwise ones are
    // dropped.
    glCullFace(GL_BACK);
    glFrontFace(code == 1 ? GL_CW : GL_CCW);
}

// fogColorSet is the colour GL holds now, which may be the black or white a blend asked for;
// fogColor keeps the colour given to SetFog.
void D3D9RenderDevice::ApplyFogColor(uint32_t color)
{
    if (color == fogColorSet)
        return;
    float c[4];
    Color4(color, c);
    glFogfv(GL_FOG_COLOR, c);
    fogColorSet = color;
    ++GLumenStateCalls;
}

void D3D9RenderDevice::ApplyBlend(uint8_t code)
{
    // An unknown code leaves GL's blending as it was.
    if (code > 11)
        return;
    ++GLumenStateCalls;
    if (code == 0)
    {
        glDisable(GL_BLEND);
        return;
    }
    // One and one are the factors codes 7 and 8 rely on, since those cases change only the
    // equation: 7 takes source minus destination, 8 destination minus source.
    GLenum op = GL_FUNC_ADD, src = GL_ONE, dst = GL_ONE;
    switch (code)
    {
    case 1: src = GL_SRC_ALPHA, dst = GL_ONE; break;
    case 2: src = GL_ONE, dst = GL_ONE; break;
    // Codes 3 and 4 reach the same product of source and destination, one by scaling the source
    // and the other by scaling the destination.
    case 3: src = GL_DST_COLOR, dst = GL_ZERO; break;
    case 4: src = GL_ZERO, dst = GL_SRC_COLOR; break;
    case 5: src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA; break;
    case 6: src = GL_ZERO, dst = GL_ONE_MINUS_SRC_COLOR; break;
    case 7: op = GL_FUNC_SUBTRACT; break;
    case 8: op = GL_FUNC_REVERSE_SUBTRACT; break;
    case 9: src = GL_DST_ALPHA, dst = GL_ONE_MINUS_DST_ALPHA; break;
    case 10: src = GL_DST_ALPHA, dst = GL_ONE; break;
    case 11: src = GL_ZERO, dst = GL_SRC_COLOR; break;
    default: break;
    }
    glEnable(GL_BLEND);
    glBlendEquation(op);
    glBlendFunc(src, dst);
}

// Brings GL to the given block by sending only what differs from stateCache. This works as long as
// the cache matches GL, so code that sets one of these states directly must update the cache too,
// as SetColorWrite does.
void D3D9RenderDevice::SetRenderState(RenderStateBlock const* b)
{
    if (!b || !deviceReady)
        return;
    RenderStateBlock& c = stateCache;
    // The exclusive or leaves a bit set for each flag that differs: 0101 against 0110 gives 0011,
    // so two switches are sent and the others skipped.
    const uint8_t changed = uint8_t(b->Flags ^ c.Flags);
    if (changed & StateDepthTest)
    {
        (b->Flags & StateDepthTest) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        ++GLumenStateCalls;
    }
    if (changed & StateDepthWrite)
    {
        glDepthMask((b->Flags & StateDepthWrite) ? GL_TRUE : GL_FALSE);
        ++GLumenStateCalls;
    }
    // GL takes the colour and alpha masks in one call, so a change in either sends both.
    if (changed & (StateColorWrite | StateAlphaWrite))
    {
        const GLboolean rgb = (b->Flags & StateColorWrite) ? GL_TRUE : GL_FALSE;
        glColorMask(rgb, rgb, rgb, (b->Flags & StateAlphaWrite) ? GL_TRUE : GL_FALSE);
        ++GLumenStateCalls;
    }
    if (changed & StateStencilTest)
    {
        (b->Flags & StateStencilTest) ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
        ++GLumenStateCalls;
    }
    // Reference, mask and function travel in a single GL call, so one differing field resends all
    // three.
    if (b->StencilRef != c.StencilRef || b->StencilMask != c.StencilMask || b->StencilFunc != c.StencilFunc)
    {
        glStencilFunc(Compare(b->StencilFunc), b->StencilRef, b->StencilMask);
        ++GLumenStateCalls;
    }
    if (b->StencilFailOp != c.StencilFailOp || b->StencilZFailOp != c.StencilZFailOp ||
        b->StencilPassOp != c.StencilPassOp)
    {
        glStencilOp(kStencilOp[b->StencilFailOp & 7], kStencilOp[b->StencilZFailOp & 7],
                    kStencilOp[b->StencilPassOp & 7]);
        ++GLumenStateCalls;
    }
    if (changed & StateAlphaTest)
    {
        (b->Flags & StateAlphaTest) ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
        ++GLumenStateCalls;
    }
    if (b->AlphaFunc != c.AlphaFunc || b->AlphaRef != c.AlphaRef)
    {
        // The reference is stored on a 0 to 255 scale and GL wants 0 to 1, so 128 becomes about
        // 0.502.
        glAlphaFunc(Compare(b->AlphaFunc), float(b->AlphaRef) / 255.0f);
        ++GLumenStateCalls;
    }
    if (changed & StateScissorTest)
    {
        scissorOn = (b->Flags & StateScissorTest) != 0;
        scissorOn ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        ++GLumenStateCalls;
    }
    // These fields are copied together once the comparisons above are done. Blend, ambient, fill,
    // cull and texture factor are each stored in their own branch below, because they are still to
    // be compared.
    c.Flags = b->Flags;
    c.StencilRef = b->StencilRef;
    c.StencilMask = b->StencilMask;
    c.StencilFunc = b->StencilFunc;
    c.StencilFailOp = b->StencilFailOp;
    c.StencilZFailOp = b->StencilZFailOp;
    c.StencilPassOp = b->StencilPassOp;
    c.AlphaFunc = b->AlphaFunc;
    c.AlphaRef = b->AlphaRef;

    // Additive and multiplicative blends fade fogged pixels towards black or
    // white, so the blend needs its own fog colour.
    uint32_t fog = fogColorSet;
    // Starting from fogColorSet means an unknown blend code keeps the present colour, and
    // ApplyFogColor then returns early.
    switch (b->Blend)
    {
    case 0:
    case 5:
    case 9: fog = fogColor; break;
    // White is neutral for a product: a fully fogged pixel multiplies what is behind it by 1 and
    // so vanishes.
    case 3:
    case 4:
    case 11: fog = 0xFFFFFFFFu; break;
    // Black is the neutral colour here: for codes 1, 2 and 10 it adds nothing, for 8 it subtracts
    // nothing, and for 6 it scales the destination by 1 - 0.
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 10: fog = 0; break;
    default: break;
    }
    // Runs even when the blend code is unchanged, since SetFog may have put the scene's colour
    // back in the meantime.
    ApplyFogColor(fog);
    if (b->Blend != c.Blend)
    {
        ApplyBlend(b->Blend);
        c.Blend = b->Blend;
    }
    if (b->Ambient != c.Ambient)
    {
        float a[4];
        Color4(b->Ambient, a);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, a);
        c.Ambient = b->Ambient;
        ++GLumenStateCalls;
    }
    if (b->Fill != c.Fill)
    {
        glPolygonMode(GL_FRONT_AND_BACK, b->Fill == 1 ? GL_LINE : b->Fill == 2 ? GL_POINT : GL_FILL);
        c.Fill = b->Fill;
        ++GLumenStateCalls;
    }
    // cullValid is false after SetCullInvert, which makes ApplyCull run although the code in the
    // block is the same as before.
    if (b->Cull != c.Cull || !cullValid)
    {
        // Stored ahead of the call because ApplyCull takes the code from the cache, not from the
        // block.
        c.Cull = b->Cull;
        cullValid = true;
        ApplyCull();
    }
    if (b->TextureFactor != c.TextureFactor)
    {
        float f[4];
        Color4(b->TextureFactor, f);
        // The engine has one texture factor, but GL keeps a constant colour for each texture unit,
        // so it is written to every blend stage. Unit 0 is made active again afterwards, as
        // ApplyCombiner and BindUnit also do.
        for (int i = 0; i < blendStages; ++i)
        {
            glActiveTexture(GL_TEXTURE0 + GLenum(i));
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
        }
        glActiveTexture(GL_TEXTURE0);
        c.TextureFactor = b->TextureFactor;
        ++GLumenStateCalls;
    }
}

// Changes the two write masks outside a full state block. Recording the bits in the cache lets the
// next SetRenderState compare against what GL really has and restore the masks if its block
// differs.
void D3D9RenderDevice::SetColorWrite(bool rgb, bool alpha)
{
    const uint8_t bits = uint8_t((rgb ? StateColorWrite : 0) | (alpha ? StateAlphaWrite : 0));
    if ((stateCache.Flags & (StateColorWrite | StateAlphaWrite)) == bits)
        return;
    glColorMask(rgb, rgb, rgb, alpha);
    ++GLumenStateCalls;
    stateCache.Flags = uint8_t((stateCache.Flags & ~(StateColorWrite | StateAlphaWrite)) | bits);
}

void D3D9RenderDevice::SetCullInvert(bool invert)
{
    // Nothing reaches GL here; the new sense takes effect at the next SetRenderState, which sees
    // cullValid cleared and applies the cull code again.
    cullInvert = invert;
    cullValid = false;
}

void D3D9RenderDevice::SetDepthBias(float bias, float slopeScale)
{
    // The bias is a fraction of the depth range; GL counts it in steps of
    // the 24-bit depth buffer.
    if (bias == 0.0f && slopeScale == 0.0f)
        glDisable(GL_POLYGON_OFFSET_FILL);
    else
        glEnable(GL_POLYGON_OFFSET_FILL);
    // The slope factor comes first in GL's argument order. 16777215 is 2^24 - 1, so a bias of
    // 0.0001 becomes about 1678 depth steps.
    glPolygonOffset(slopeScale, bias * 16777215.0f);
}

// ---------------------------------------------------------------- texture stages

void D3D9RenderDevice::ApplyCombiner(int unit)
{
    // Sends the unit's whole colour and alpha setup from combiners, so the caller must have stored
    // its changes there first. For operations that mix in the texture, the texture is the fixed
    // first argument and only the second can be chosen.
    Combiner const& k = combiners[unit];
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    GLenum mode = GL_REPLACE;
    GLint scale = 1;
    switch (k.colorOp)
    {
    // Operations 1 to 4 pass a single source through. Their numbers don't match the argument
    // codes: operation 2 selects code 4, the texture, and 3 selects code 2, diffuse.
    case 1: ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 1); break;
    case 2: ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 4); break;
    case 3: ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 2); break;
    case 4: ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 3); break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        // Five multiplies, 6 multiplies and doubles, 7 adds, 8 adds with a bias of -0.5, and 9
        // does that and doubles. With operation 6, texture 0.5 and argument 0.6 give 0.5 * 0.6 * 2
        // = 0.6.
        mode = k.colorOp <= 6 ? GL_MODULATE : k.colorOp == 7 ? GL_ADD : GL_ADD_SIGNED;
        scale = k.colorOp == 6 || k.colorOp == 9 ? 2 : 1;
        ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 4);
        ColorSource(GL_SRC1_RGB, GL_OPERAND1_RGB, k.colorArg2);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    {
        mode = GL_INTERPOLATE;
        ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 4);
        ColorSource(GL_SRC1_RGB, GL_OPERAND1_RGB, k.colorArg2);
        // GL_INTERPOLATE weighs source 0 by source 2 and source 1 by the rest. The operation picks
        // whose alpha is the weight: under 11, a texture alpha of 0.25 gives a quarter texture and
        // three quarters argument 2.
        const GLenum by = k.colorOp == 10   ? GL_PRIMARY_COLOR
                          : k.colorOp == 11 ? GL_TEXTURE
                          : k.colorOp == 12 ? GL_CONSTANT
                                            : GL_PREVIOUS;
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GLint(by));
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
        break;
    }
    case 14:
        // current + current alpha * argument 2
        mode = GL_MODULATE_ADD_ATI;
        // This mode computes source 0 times source 2 plus source 1, which is why the colour to be
        // added sits in slot 1 and argument 2 in slot 2.
        ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 5);
        ColorSource(GL_SRC1_RGB, GL_OPERAND1_RGB, 1);
        ColorSource(GL_SRC2_RGB, GL_OPERAND2_RGB, k.colorArg2);
        break;
    case 15:
        mode = GL_MODULATE;
        ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 1);
        ColorSource(GL_SRC1_RGB, GL_OPERAND1_RGB, k.colorArg2);
        break;
    default: ColorSource(GL_SRC0_RGB, GL_OPERAND0_RGB, 1); break;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(mode));
    // Sent even when it is 1, or the doubling from an earlier operation 6 or 9 would stay on the
    // unit.
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);

    mode = GL_REPLACE;
    scale = 1;
    // Alpha has fewer operations than colour. Code 1 and codes without a case take the default,
    // which passes the previous unit's alpha on unchanged.
    switch (k.alphaOp)
    {
    case 2: AlphaSource(GL_SRC0_ALPHA, GL_OPERAND0_ALPHA, 4); break;
    case 3: AlphaSource(GL_SRC0_ALPHA, GL_OPERAND0_ALPHA, 2); break;
    case 4: AlphaSource(GL_SRC0_ALPHA, GL_OPERAND0_ALPHA, 3); break;
    case 5:
    case 7:
    case 8:
    case 9:
        mode = k.alphaOp == 5 ? GL_MODULATE : k.alphaOp == 7 ? GL_ADD : GL_ADD_SIGNED;
        scale = k.alphaOp == 9 ? 2 : 1;
        AlphaSource(GL_SRC0_ALPHA, GL_OPERAND0_ALPHA, 4);
        AlphaSource(GL_SRC1_ALPHA, GL_OPERAND1_ALPHA, k.alphaArg2);
        break;
    default: AlphaSource(GL_SRC0_ALPHA, GL_OPERAND0_ALPHA, 1); break;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(mode));
    glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, scale);
    glActiveTexture(GL_TEXTURE0);
    ++GLumenStateCalls;
}

void D3D9RenderDevice::BindUnit(int unit, int textureId)
{
    // An id below 1 or absent from the table leaves object at 0, so the unit is unbound rather
    // than keeping its old texture.
    GLuint object = 0;
    GLenum target = GL_TEXTURE_2D;
    if (textureId >= 1 && textures.Contains(textureId))
        object = textures[textureId].object, target = textures[textureId].target;
    glBindTextureUnit(GLuint(unit), object);
    // Only the fixed-function units need a target enabled. The vertex units that SetTextures
    // places from PixelUnits upwards are just bound.
    if (unit < PixelUnits && unit < blendStages)
    {
        // Fixed function samples the enabled target of each unit.
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        // All three are cleared because GL ranks enabled targets: a cube map left on would win
        // over a 2D texture bound later.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_TEXTURE_3D);
        // A render buffer is not a texture target that glEnable accepts, so such a unit stays off,
        // as does one with no object.
        if (object && target != GL_RENDERBUFFER)
            glEnable(target);
        glActiveTexture(GL_TEXTURE0);
    }
    ++GLumenStateCalls;
}

void D3D9RenderDevice::ApplyStage(int cacheIndex, int glUnit, bool pixelStage, TextureStage const& s)
{
    // Zero in an operation, argument, filter or address field means leave this setting alone, so a
    // stage may carry only its changes. Bytes 0 to 3 drive the combiner and 4 to 7 the sampler
    // group; the cache holds them in the same order.
    StageCache& c = stages[cacheIndex];
    uint8_t const* b = &s.ColorOp;
    uint8_t bytes[8] = {s.ColorOp, s.ColorArg, s.AlphaOp, s.AlphaArg, s.Filter, s.Address, s.XformFlags, s.CoordIndex};
    (void)b;
    bool anyNonzero = false;
    for (uint8_t v : bytes)
        anyNonzero |= v != 0;
    if (!anyNonzero)
        return;
    // A quick test for each half. A zero field against a nonzero cached one counts as a difference
    // here, so the tests on single fields below still have to skip zeros.
    const bool firstDiffers = std::memcmp(bytes, c.bytes, 4) != 0;
    const bool secondDiffers = std::memcmp(bytes + 4, c.bytes + 4, 4) != 0;
    if (!firstDiffers && !secondDiffers)
        return;
    const bool firstNonzero = bytes[0] | bytes[1] | bytes[2] | bytes[3];
    if (pixelStage && firstNonzero && firstDiffers)
    {
        Combiner& k = combiners[glUnit];
        bool change = false;
        // The four fields follow one pattern: a value in range goes into the combiner, while one
        // out of range is only recorded in the cache and the combiner keeps its earlier setting.
        if (s.ColorOp && s.ColorOp != c.bytes[0])
        {
            if (s.ColorOp >= 1 && s.ColorOp <= 15)
                k.colorOp = s.ColorOp, change = true;
            c.bytes[0] = s.ColorOp;
        }
        if (s.ColorArg && s.ColorArg != c.bytes[1])
        {
            if (s.ColorArg >= 1 && s.ColorArg <= 5)
                k.colorArg2 = s.ColorArg, change = true;
            c.bytes[1] = s.ColorArg;
        }
        if (s.AlphaOp && s.AlphaOp != c.bytes[2])
        {
            // Six is left out because ApplyCombiner has no alpha case for it.
            if (s.AlphaOp >= 1 && s.AlphaOp <= 9 && s.AlphaOp != 6)
                k.alphaOp = s.AlphaOp, change = true;
            c.bytes[2] = s.AlphaOp;
        }
        if (s.AlphaArg && s.AlphaArg != c.bytes[3])
        {
            if (s.AlphaArg >= 1 && s.AlphaArg <= 4)
                k.alphaArg2 = s.AlphaArg, change = true;
            c.bytes[3] = s.AlphaArg;
        }
        // Up to four changed fields are gathered into one pass, since ApplyCombiner resends the
        // whole unit anyway.
        if (change)
            ApplyCombiner(glUnit);
    }
    const bool secondNonzero = bytes[4] | bytes[5] | bytes[6] | bytes[7];
    if (secondNonzero && secondDiffers)
    {
        // Filtering and addressing live in the unit's sampler object, which overrides the
        // texture's own parameters, so they persist when another texture is bound.
        const GLuint sampler = samplers[glUnit];
        if (s.Filter && s.Filter != c.bytes[4])
        {
            // Filter 1 is nearest, 2 linear without mipmaps, 3 linear within the nearest mipmap, 4
            // blended between mipmaps, and 5 adds anisotropy to that.
            GLenum mag = GL_LINEAR, min = GL_LINEAR;
            float aniso = 1.0f;
            switch (s.Filter)
            {
            case 1: mag = min = GL_NEAREST; break;
            case 2: break;
            case 3: min = GL_LINEAR_MIPMAP_NEAREST; break;
            case 4: min = GL_LINEAR_MIPMAP_LINEAR; break;
            case 5:
            {
                min = GL_LINEAR_MIPMAP_LINEAR;
                GLfloat most = 1.0f;
                glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
                // Anisotropy is capped at 4: a driver limit of 16 gives 4 and a limit of 2 gives
                // 2. The starting value of 1 covers a query that writes nothing.
                aniso = most < 4.0f ? most : 4.0f;
                break;
            }
            default: break;
            }
            if (s.Filter <= 5)
            {
                glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(mag));
                glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
                // Sent for every filter code up to 5, so going from 5 back to a plainer filter
                // returns anisotropy to 1.
                glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, aniso < 1.0f ? 1.0f : aniso);
                ++GLumenStateCalls;
            }
            c.bytes[4] = s.Filter;
        }
        if (s.Address && s.Address != c.bytes[5])
        {
            // Zero marks an address code without a GL mode; the wrap settings are then left alone,
            // though the code is still cached.
            GLenum mode = 0;
            switch (s.Address)
            {
            case 1: mode = GL_REPEAT; break;
            case 2: mode = GL_CLAMP_TO_EDGE; break;
            case 3: mode = GL_MIRRORED_REPEAT; break;
            case 4:
            {
                mode = GL_CLAMP_TO_BORDER;
                float border[4];
                Color4(s.BorderColor, border);
                glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
                break;
            }
            default: break;
            }
            if (mode)
            {
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(mode));
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(mode));
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(mode));
                ++GLumenStateCalls;
            }
            c.bytes[5] = s.Address;
        }
        // Projected coordinates: GL's fixed function always divides by q,
        // so the flag is only remembered.
        if (pixelStage && s.XformFlags != c.bytes[6])
            c.bytes[6] = s.XformFlags;
    }
}

void D3D9RenderDevice::SetTextures(TextureStage const* list, int count)
{
    if (!list || !deviceReady)
        return;
    for (int i = 0; i < count; ++i)
    {
        TextureStage const& s = list[i];
        int cacheIndex = -1, glUnit = -1;
        bool pixel = false;
        // Pixel stages use their unit number directly. The four vertex units are packed behind
        // them, so VertexUnitBase + 2 becomes PixelUnits + 2. Entries with any other unit are
        // skipped.
        if (s.Unit >= 0 && s.Unit < blendStages && s.Unit < PixelUnits)
            cacheIndex = glUnit = s.Unit, pixel = true;
        else if (s.Unit >= VertexUnitBase && s.Unit < VertexUnitBase + 4)
            cacheIndex = glUnit = PixelUnits + (s.Unit - VertexUnitBase);
        else
            continue;
        // Id 0 means keep the bound texture. To unbind, a caller passes a negative id, for which
        // BindUnit binds object 0.
        if (s.TextureId != 0 && s.TextureId != stages[cacheIndex].textureId)
        {
            BindUnit(glUnit, s.TextureId);
            stages[cacheIndex].textureId = s.TextureId;
        }
        ApplyStage(cacheIndex, glUnit, pixel, s);
        // The bump-environment matrix has no counterpart in GL's fixed
        // function; shaders read their own registers instead.
    }
}

void D3D9RenderDevice::ResetTextureStages()
{
    if (!context)
        return;
    for (int i = 0; i < blendStages && i < PixelUnits; ++i)
    {
        // The value -1 matches no real texture id, so the next SetTextures binds again even if it
        // names the texture that was here before. Filters, addressing and combiners keep their
        // cached state.
        stages[i].textureId = -1;
        BindUnit(i, 0);
    }
}

// ---------------------------------------------------------------- fog, lights, matrices

void D3D9RenderDevice::SetFog(FogParams const* fog)
{
    // Mode indexes the four-entry table below, so a larger value is refused before anything is
    // changed.
    if (!fog || fog->Mode > 3)
        return;
    // Mode 0 is no fog: GL's mode is left as it was and its fog kept off.
    static constexpr GLint modes[4] = {0, GL_EXP, GL_EXP2, GL_LINEAR};
    if (fog->Mode != 0)
        glFogi(GL_FOG_MODE, modes[fog->Mode]);
    glFogf(GL_FOG_START, fog->Start);
    glFogf(GL_FOG_END, fog->End);
    glFogf(GL_FOG_DENSITY, fog->Density);
    fogColor = fog->Color;
    // Flipping the lowest bit guarantees a value unlike the new colour, which gets past
    // ApplyFogColor's early return.
    fogColorSet = fog->Color ^ 1u; // force
    ApplyFogColor(fog->Color);
    fogMode = fog->Mode;
    ApplyFogSwitch();
}

void D3D9RenderDevice::EnableFog(bool on)
{
    fogSwitchedOn = on;
    ApplyFogSwitch();
}

void D3D9RenderDevice::ApplyFogSwitch()
{
    // Fog needs both the switch and a mode other than 0. Keeping them apart lets SetFog and
    // EnableFog be called in either order with the same outcome.
    fogSwitchedOn && fogMode != 0 ? glEnable(GL_FOG) : glDisable(GL_FOG);
}

void D3D9RenderDevice::SetLight(int index, LightParams const* light)
{
    if (!light || index < 0 || index >= 8)
        return;
    const GLenum l = GL_LIGHT0 + GLenum(index);
    // Type 0 turns the light off, 1 is a point light and 2 a directional one. Other types return
    // below with the light unchanged.
    if (light->Type == 0)
    {
        glDisable(l);
        return;
    }
    if (light->Type != 1 && light->Type != 2)
        return;
    const float diffuse[4] = {light->Diffuse[0], light->Diffuse[1], light->Diffuse[2], 0.0f};
    const float specular[4] = {light->Specular[0], light->Specular[1], light->Specular[2], 0.0f};
    const float ambient[4] = {light->Ambient[0], light->Ambient[1], light->Ambient[2], 0.0f};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // GL transforms a light's position by the modelview matrix current at the glLightfv call and
    // stores the result in eye space. The world matrix must therefore be absent here, and after a
    // view change the lights have to be set again.
    glLoadMatrixf(&viewMatrix.m[0][0]); // lights are given in world space
    glLightfv(l, GL_DIFFUSE, diffuse);
    glLightfv(l, GL_SPECULAR, specular);
    glLightfv(l, GL_AMBIENT, ambient);
    if (light->Type == 1)
    {
        float a0, a1, a2;
        lumen::PointLightAttenuation(light->Range, a0, a1, a2);
        // A w of 1 makes this a position, which the view matrix both rotates and moves; the
        // directional branch uses 0, so only rotation applies.
        const float position[4] = {light->Position.x, light->Position.y, light->Position.z, 1.0f};
        glLightfv(l, GL_POSITION, position);
        glLightf(l, GL_CONSTANT_ATTENUATION, a0);
        glLightf(l, GL_LINEAR_ATTENUATION, a1);
        glLightf(l, GL_QUADRATIC_ATTENUATION, a2);
    }
    else
    {
        // GL wants the direction towards the light.
        const float direction[4] = {-light->Direction.x, -light->Direction.y, -light->Direction.z, 0.0f};
        glLightfv(l, GL_POSITION, direction);
        // Constant 1 with the other terms 0 means no falloff, replacing whatever a point light
        // left at this index.
        glLightf(l, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(l, GL_LINEAR_ATTENUATION, 0.0f);
        glLightf(l, GL_QUADRATIC_ATTENUATION, 0.0f);
    }
    // Brings back the combined view and world matrix that drawing relies on.
    glPopMatrix();
    glEnable(l);
}

namespace
{
// Row-vector matrices read as column-major are the column-vector ones.
void LoadModelView(Matrix const& view, Matrix const& world)
{
    // GL multiplies on the right, so loading the view first and then the world transforms a vertex
    // by world before view.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&view.m[0][0]);
    glMultMatrixf(&world.m[0][0]);
}
} // namespace

void D3D9RenderDevice::SetWorldMatrix(Matrix const* m)
{
    if (!m)
        return;
    // Both matrices are kept because GL holds only their product; changing one means rebuilding it
    // from the other.
    WorldMatrix = *m;
    LoadModelView(viewMatrix, WorldMatrix);
}

void D3D9RenderDevice::SetViewMatrix(Matrix const* m)
{
    if (!m)
        return;
    viewMatrix = *m;
    LoadModelView(viewMatrix, WorldMatrix);
}

void D3D9RenderDevice::SetProjectionMatrix(Matrix const* m)
{
    if (!m)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&m->m[0][0]);
    // Returns to the modelview mode that the other matrix functions also leave selected.
    glMatrixMode(GL_MODELVIEW);
}

// ---------------------------------------------------------------- drawing

void D3D9RenderDevice::Draw(int kind, int start, int primitiveCount, int minVertex, int vertexCount, int baseVertex)
{
    if (!deviceReady || kind < 0 || kind > 5 || primitiveCount <= 0 || start < 0)
        return;
    framePrimitiveCount += primitiveCount;
    frameDrawCount += 1;
    ApplyDrawState();
    const GLenum mode = kPrimitive[kind];
    const int count = lumen::VerticesForPrimitives(kind, primitiveCount);
    // A selected stream of kind 1 makes this an indexed draw with start counted in indices;
    // otherwise start is the first vertex.
    if (indexStream >= 0 && streams.Contains(indexStream) && streams[indexStream].kind == 1)
    {
        StreamEntry const& s = streams[indexStream];
        // Widened to 64 bits so that a large start plus count cannot overflow and slip past the
        // test.
        if (int64_t(start) + count > s.count)
            return; // beyond the index buffer
        const GLenum type = s.elementSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // With an index buffer bound, GL reads this pointer as a byte offset: start 6 with 2-byte
        // indices gives 12.
        void const* at = reinterpret_cast<void const*>(uintptr_t(start) * uintptr_t(s.elementSize));
        if (minVertex == -1)
        {
            minVertex = 0;
            vertexCount = indexedVertexCount;
        }
        (void)vertexCount;
        // GL adds baseVertex to each index it fetches, so the same indices can address meshes at
        // different places in a vertex buffer.
        glDrawElementsBaseVertex(mode, count, type, at, baseVertex);
    }
    else
        glDrawArrays(mode, start, count);
}

bool D3D9RenderDevice::SupportsVertexTextures()
{
    // Float textures can always be sampled in vertex programs here.
    return true;
}

// ---------------------------------------------------------------- occlusion queries

QueryId D3D9RenderDevice::CreateOcclusionQuery(int kind)
{
    // Kind 1 is the only one served; other kinds and a device that isn't ready give -1.
    if (kind != 1 || !deviceReady)
        return -1;
    GLuint q = 0;
    glGenQueries(1, &q);
    if (!q)
    {
        LumenLog.Print("!!!!!! LUMEN ERROR - CANNOT CREATE OCCLUSION QUERY\n");
        return -1;
    }
    // The state runs 0 idle, 1 counting, 2 ended with its result pending, then back to 0 once the
    // result is read. A released slot holds -1.
    QueryEntry e{q, 0};
    int id = freeQueryIds.Take();
    // A freed id is reused in place; without one, the entry is added to the table.
    if (id >= 0 && queries.Contains(id))
        queries[id] = e;
    else
        id = queries.Add(e);
    return id;
}

void D3D9RenderDevice::ReleaseOcclusionQuery(QueryId id)
{
    // Testing for -1 makes a second release harmless: the id would otherwise enter the free list
    // twice and be handed to two owners.
    if (!queries.Contains(id) || queries[id].state == -1)
        return;
    // A query still counting is ended first, so GL_SAMPLES_PASSED is free for the next one.
    if (queries[id].state == 1)
        glEndQuery(GL_SAMPLES_PASSED);
    if (queries[id].query)
        glDeleteQueries(1, &queries[id].query);
    queries[id] = QueryEntry{0, -1};
    freeQueryIds.Release(id);
}

int D3D9RenderDevice::BeginOcclusionQuery(QueryId id)
{
    // Returns 1 for refusal and 0 for success. Only an idle query may start, so an earlier result
    // must be collected first. GL allows one active query on this target, so callers must end one
    // before beginning another.
    if (!queries.Contains(id) || queries[id].state != 0 || !queries[id].query)
        return 1;
    ApplyTargets();
    glBeginQuery(GL_SAMPLES_PASSED, queries[id].query);
    queries[id].state = 1;
    ++FrameQueries;
    return 0;
}

int D3D9RenderDevice::EndOcclusionQuery(QueryId id)
{
    if (!queries.Contains(id) || queries[id].state != 1)
        return 1;
    glEndQuery(GL_SAMPLES_PASSED);
    queries[id].state = 2;
    return 0;
}

int D3D9RenderDevice::GetOcclusionQueryResult(QueryId id, unsigned* pixels, int flags)
{
    if (!queries.Contains(id) || queries[id].state != 2)
        return 1;
    GLuint available = 0;
    glGetQueryObjectuiv(queries[id].query, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available)
    {
        // Bit 0 of flags asks for a flush, which pushes queued commands to the GPU so that a
        // caller polling in a loop gets its result eventually.
        if (flags & 1)
            glFlush();
        return 1;
    }
    GLuint count = 0;
    // Availability was confirmed above, so this read doesn't stall.
    glGetQueryObjectuiv(queries[id].query, GL_QUERY_RESULT, &count);
    // Idle again, so the query can be restarted; asking a second time without a new begin and end
    // returns 1.
    queries[id].state = 0;
    if (pixels)
        *pixels = count;
    if (count == 0)
        ++FrameOccluded;
    return 0;
}

// ---------------------------------------------------------------- not offered by this device

int D3D9RenderDevice::QueryFeature(int)
{
    return 0;
}

BoneBufferId D3D9RenderDevice::CreateBoneBuffer(int)
{
    return 0;
}

void D3D9RenderDevice::ReleaseBoneBuffer(BoneBufferId)
{
}

void D3D9RenderDevice::FillBoneBuffer(BoneBufferId, Matrix const*)
{
}

int D3D9RenderDevice::SetBoneBuffer(BoneBufferId)
{
    return 0;
}

void D3D9RenderDevice::RebuildStateObjects(int)
{
}
