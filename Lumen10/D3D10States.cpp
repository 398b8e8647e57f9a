// D3D10RenderDevice: state objects (blend, depth-stencil, rasterizer,
// sampler) cached by description, the prepared states of material passes,
// and texture-stage binding.
#include <cstring>

#include "System/VyxSystem.h"
#include "Lumen10/D3D10RenderDevice.h"
#include "Lumen10/GL.h"
#include "Lumen10/Lumen10Log.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"

namespace Lumen10
{

namespace
{

// The winding OpenGL calls front when a triangle is counter-clockwise as the
// engine sees the screen (y down). With the upper-left clip origin the
// window's y axis runs down, so screen winding and OpenGL's window winding
// agree.
constexpr GLenum ScreenCounterClockwise = GL_CCW;
constexpr GLenum ScreenClockwise = GL_CW;

// A value outside the listed cases falls through to GL_ONE, so the result can go straight to
// glBlendFuncSeparate without a check.
GLenum GLBlend(Blend b)
{
    switch (b)
    {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

GLenum GLBlendOp(BlendOp op)
{
    switch (op)
    {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    }
    return GL_FUNC_ADD;
}

// None maps to GL_ALWAYS: a description that names no comparison lets every fragment pass instead
// of rejecting it.
GLenum GLCompare(Compare c)
{
    switch (c)
    {
    case Compare::Never: return GL_NEVER;
    case Compare::Less: return GL_LESS;
    case Compare::Equal: return GL_EQUAL;
    case Compare::LessEqual: return GL_LEQUAL;
    case Compare::Greater: return GL_GREATER;
    case Compare::NotEqual: return GL_NOTEQUAL;
    case Compare::GreaterEqual: return GL_GEQUAL;
    case Compare::Always:
    case Compare::None: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

// OpenGL's plain names are the saturating ones, so the pairs look crossed. With an 8-bit stencil
// value of 255, IncrSat (GL_INCR) stays at 255, while Incr (GL_INCR_WRAP) goes to 0.
GLenum GLStencilOp(StencilOp op)
{
    switch (op)
    {
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    case StencilOp::Keep:
    case StencilOp::None: return GL_KEEP;
    }
    return GL_KEEP;
}

GLenum GLAddress(Address a)
{
    switch (a)
    {
    case Address::Wrap: return GL_REPEAT;
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Border: return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

// Enable flags and write masks are set for each of the eight draw buffers, but the factors and
// equations are set once and hold for all of them.
void ApplyBlend(BlendDescription const& d)
{
    for (GLuint i = 0; i < 8; ++i)
    {
        if (d.BlendEnable[i])
            glEnablei(GL_BLEND, i);
        else
            glDisablei(GL_BLEND, i);
        uint8_t m = d.WriteMask[i];
        glColorMaski(i, (m & WriteRed) != 0, (m & WriteGreen) != 0, (m & WriteBlue) != 0, (m & WriteAlpha) != 0);
    }
    glBlendFuncSeparate(GLBlend(d.SrcBlend), GLBlend(d.DestBlend), GLBlend(d.SrcBlendAlpha),
                        GLBlend(d.DestBlendAlpha));
    glBlendEquationSeparate(GLBlendOp(d.Op), GLBlendOp(d.OpAlpha));
}

// The reference value comes in beside the description because it is not part of it: blocks that
// differ only in their reference can share one cached entry. Both faces get the same reference and
// read mask; their comparisons and operations are set separately.
void ApplyDepthStencil(DepthStencilDescription const& d, uint8_t ref)
{
    if (d.DepthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    // OpenGL writes no depth while the depth test is disabled, so DepthWrite only has an effect
    // together with DepthEnable. The mask also governs depth clears, and the stencil mask below
    // does the same for stencil clears.
    glDepthMask(d.DepthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(GLCompare(d.DepthFunc));
    if (d.StencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT, GLCompare(d.Front.Func), ref, d.StencilReadMask);
    glStencilFuncSeparate(GL_BACK, GLCompare(d.Back.Func), ref, d.StencilReadMask);
    glStencilOpSeparate(GL_FRONT, GLStencilOp(d.Front.FailOp), GLStencilOp(d.Front.DepthFailOp),
                        GLStencilOp(d.Front.PassOp));
    glStencilOpSeparate(GL_BACK, GLStencilOp(d.Back.FailOp), GLStencilOp(d.Back.DepthFailOp),
                        GLStencilOp(d.Back.PassOp));
    glStencilMask(d.StencilWriteMask);
}

// Expects a newly created sampler object. Anisotropy and the comparison mode are written only for
// the filters that use them; for the others OpenGL's initial values stay in force, so reusing an
// object for a second description would leave old settings behind.
void ApplySampler(GLuint sampler, SamplerDescription const& d)
{
    // These starting values serve any filter the switch does not name, which gives trilinear
    // filtering.
    GLenum minFilter = GL_LINEAR_MIPMAP_LINEAR, magFilter = GL_LINEAR;
    switch (d.Filtering)
    {
    case Filter::MinMagMipPoint:
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
        magFilter = GL_NEAREST;
        break;
    case Filter::MinMagLinearMipPoint:
    case Filter::ComparisonMinMagLinearMipPoint:
        minFilter = GL_LINEAR_MIPMAP_NEAREST;
        magFilter = GL_LINEAR;
        break;
    case Filter::MinMagMipLinear:
    case Filter::Anisotropic:
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
        break;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLAddress(d.AddressU)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLAddress(d.AddressV)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(GLAddress(d.AddressW)));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.MipLodBias);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, d.MinLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, d.MaxLod);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, d.BorderColor);
    if (d.Filtering == Filter::Anisotropic)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(d.MaxAnisotropy));
    // In this mode a lookup returns the result of comparing the shader's reference value with the
    // stored depth, not the depth itself, so the shader has to read the unit through a shadow
    // sampler type.
    if (d.Filtering == Filter::ComparisonMinMagLinearMipPoint)
    {
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(GLCompare(d.Comparison)));
    }
    // Anisotropy may be unsupported; an error here must not stay pending.
    glGetError();
}

// Calls f with every material of the material system, when it offers a
// walk over them (ForEachMaterial with a callable); otherwise nothing is
// prepared and every pass takes the unprepared path.
template <class Materials, class F>
void WalkMaterials(Materials* materials, F f)
{
    // The requires test depends on the template parameter, so a material system without the walk
    // selects the other branch instead of failing to compile.
    if constexpr (requires { materials->ForEachMaterial(f); })
        materials->ForEachMaterial(f);
    else
    {
        (void)materials;
        (void)f;
    }
}

// Texture unit of a stage position: pixel slots 0..7, vertex slots 8..11.
GLuint UnitOfPosition(int position)
{
    return static_cast<GLuint>(position);
}

} // namespace

// ---------------------------------------------------------------- state lists

int D3D10RenderDevice::FindOrCreateBlend(BlendDescription const& d)
{
    // The returned index is the handle used by the bind calls and the prepared states. Entries are
    // only ever appended here, so an index holds until ReleaseStateObjects frees the list. The
    // object name stays 0 because OpenGL has no blend object: BindBlend replays the description
    // through ApplyBlend.
    for (int i = 0; i < blendStates.Count(); ++i)
        if (blendStates[i].Description == d)
            return i;
    return blendStates.Add(StateEntry<BlendDescription>{d, 0});
}

int D3D10RenderDevice::FindOrCreateDepthStencil(DepthStencilDescription const& d)
{
    for (int i = 0; i < depthStates.Count(); ++i)
        if (depthStates[i].Description == d)
            return i;
    return depthStates.Add(StateEntry<DepthStencilDescription>{d, 0});
}

int D3D10RenderDevice::FindOrCreateRasterizer(RasterizerDescription const& d)
{
    for (int i = 0; i < rasterStates.Count(); ++i)
        if (rasterStates[i].Description == d)
            return i;
    return rasterStates.Add(StateEntry<RasterizerDescription>{d, 0});
}

// Samplers are the one kind of state here backed by a real OpenGL object. The prepared flag only
// selects the wording of the log message. On failure nothing is added to the list, so a later call
// with the same description tries again.
int D3D10RenderDevice::FindOrCreateSampler(SamplerDescription const& d, bool prepared)
{
    for (int i = 0; i < samplerStates.Count(); ++i)
        if (samplerStates[i].Description == d)
            return i;
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    if (!sampler)
    {
        Lumen10Log.Print(prepared ? "ERROR:Cannot create SamplerState\n" : "Error:Cannot create SamplerState\n");
        return -1;
    }
    ApplySampler(sampler, d);
    return samplerStates.Add(StateEntry<SamplerDescription>{d, sampler});
}

// The sampler names have to be deleted while the list still holds them. Both maps store indexes
// into these lists, so they are emptied together with them; a surviving entry would point at
// whatever is added next. Setting the bound indexes to -1 makes the next bind apply its state,
// even if it gets the same index as before.
void D3D10RenderDevice::ReleaseStateObjects()
{
    for (int i = 0; i < samplerStates.Count(); ++i)
        if (samplerStates[i].Object)
            glDeleteSamplers(1, &samplerStates[i].Object);
    blendStates.Free();
    depthStates.Free();
    rasterStates.Free();
    samplerStates.Free();
    renderStateMap.Clear();
    samplerMap.Clear();
    boundBlend = boundDepthStencil = boundRaster = -1;
    for (int i = 0; i < 12; ++i)
        boundSampler[i] = -1;
}

void D3D10RenderDevice::BindBlend(int index)
{
    // A negative index leaves the current state in place. The comparison trusts boundBlend to
    // mirror OpenGL, so code that changes blending or color masks directly must also set
    // boundBlend to -1, or the next bind may be skipped.
    if (index < 0 || index == boundBlend)
        return;
    ApplyBlend(blendStates[index].Description);
    boundBlend = index;
}

void D3D10RenderDevice::BindDepthStencil(int index, uint8_t stencilRef)
{
    // The reference is compared as well as the index: drawing with entry 3 and reference 1, then
    // entry 3 and reference 2, must apply the state again.
    if (index < 0 || (index == boundDepthStencil && stencilRef == boundStencilRef))
        return;
    ApplyDepthStencil(depthStates[index].Description, stencilRef);
    boundDepthStencil = index;
    boundStencilRef = stencilRef;
}

void D3D10RenderDevice::ApplyRasterizer(RasterizerDescription const& d)
{
    glPolygonMode(GL_FRONT_AND_BACK, d.Fill == FillMode::Wireframe ? GL_LINE : GL_FILL);
    if (d.Cull == CullMode::None)
        glDisable(GL_CULL_FACE);
    else
    {
        glEnable(GL_CULL_FACE);
        glCullFace(d.Cull == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(d.FrontCounterClockwise ? ScreenCounterClockwise : ScreenClockwise);
    // The constant bias counts in units of the smallest depth step.
    float units = static_cast<float>(d.DepthBias) * 0.001f;
    // For example, a DepthBias of 2000 gives 2.0 units. Offsetting is switched off only when both
    // the constant and the slope part are zero.
    if (units != 0.0f || d.SlopeScaledDepthBias != 0.0f)
    {
        // OpenGL has a separate switch for each polygon mode, so all three are set together;
        // wireframe drawing obeys the LINE switch, not the FILL one.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        glPolygonOffset(d.SlopeScaledDepthBias, units);
    }
    else
    {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
    // Depth clamping turns off clipping at the near and far planes, which makes it the opposite of
    // DepthClip.
    if (d.DepthClip)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    if (d.Scissor)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

void D3D10RenderDevice::BindRasterizer(int index)
{
    if (index < 0 || index == boundRaster)
        return;
    ApplyRasterizer(rasterStates[index].Description);
    boundRaster = index;
}

// ---------------------------------------------------------------- render states

void D3D10RenderDevice::SetRenderState(RenderStateBlock const* block)
{
    if (!block || !context)
        return;
    // Prepared states are found by the block's address, not its contents. Of the block's fields
    // only Cull is compared again below, so a change to another field of a prepared block,
    // StencilRef included, shows up only after RebuildStateObjects.
    if (PreparedState* prepared = renderStateMap.FindMutable(block))
    {
        // A block whose cull mode was changed after it was prepared (the
        // point lights choose theirs per light) gets its rasterizer anew.
        if (prepared->Cull != block->Cull)
        {
            // Starting from reset descriptions makes the result depend on this block alone, not on
            // what was drawn before. All three are needed for the call, but only the rasterizer is
            // used.
            RasterizerDescription raster;
            DepthStencilDescription depth;
            BlendDescription blend;
            ResetPreparedDescriptions(raster, depth, blend);
            DeriveFromBlock(*block, true, false, raster, depth, blend);
            const int r = FindOrCreateRasterizer(raster);
            if (r >= 0)
            {
                prepared->Rasterizer = r;
                prepared->Cull = block->Cull;
                // The mirrored variant was derived from the old cull mode, so it is dropped and
                // made again on the next mirrored draw.
                prepared->InvertedRasterizer = -1;
            }
        }
        // Mirrored drawing culls the other winding here too, as unprepared
        // blocks and the first device do: otherwise a mirror shows the
        // back faces of what it reflects.
        if (cullInvert && block->Cull != 0)
        {
            // The mirrored rasterizer is made the first time it is needed and its index kept, so
            // later mirrored draws of this block cost only the lookup.
            if (prepared->InvertedRasterizer < 0)
            {
                RasterizerDescription raster;
                DepthStencilDescription depth;
                BlendDescription blend;
                ResetPreparedDescriptions(raster, depth, blend);
                DeriveFromBlock(*block, true, false, raster, depth, blend);
                // Back becomes Front and Front becomes Back. Any other value would also become
                // Front; blocks with Cull 0 do not get here and bind the same rasterizer whether
                // mirrored or not.
                raster.Cull = raster.Cull == CullMode::Front ? CullMode::Back : CullMode::Front;
                prepared->InvertedRasterizer = FindOrCreateRasterizer(raster);
            }
            if (prepared->InvertedRasterizer >= 0)
            {
                BindRasterizer(prepared->InvertedRasterizer);
                BindDepthStencil(prepared->DepthStencil, prepared->StencilRef);
                BindBlend(prepared->Blend);
                return;
            }
        }
        BindRasterizer(prepared->Rasterizer);
        BindDepthStencil(prepared->DepthStencil, prepared->StencilRef);
        BindBlend(prepared->Blend);
        return;
    }
    // Unlike the prepared path, this derives on top of the current descriptions, so whatever
    // DeriveFromBlock leaves alone carries over from earlier calls. Mirroring is handled by
    // passing cullInvert into the derivation.
    DeriveFromBlock(*block, false, cullInvert, currentRaster, currentDepthStencil, currentBlend);
    int raster = FindOrCreateRasterizer(currentRaster);
    int depth = FindOrCreateDepthStencil(currentDepthStencil);
    int blend = FindOrCreateBlend(currentBlend);
    BindRasterizer(raster);
    BindDepthStencil(depth, block->StencilRef);
    BindBlend(blend);
}

void D3D10RenderDevice::SetDepthBias(float bias, float slopeScale)
{
    // The values are stored before the context check, so they are kept even when nothing can be
    // bound yet. Binding a prepared block afterwards replaces this bias with the one in its own
    // rasterizer.
    currentRaster.DepthBias = DepthBiasUnits(bias);
    currentRaster.SlopeScaledDepthBias = slopeScale;
    if (!context)
        return;
    BindRasterizer(FindOrCreateRasterizer(currentRaster));
}

void D3D10RenderDevice::SetColorWrite(bool rgb, bool alpha)
{
    Lumen10Log.Print("D3D10RenderDevice::SetColorWrite\n");
    colorWriteRgb = rgb;
    colorWriteAlpha = alpha;
    // Only the mask of draw buffer 0 changes. For example, rgb true with alpha false gives red,
    // green and blue without alpha.
    currentBlend.WriteMask[0] =
        static_cast<uint8_t>((rgb ? WriteRed | WriteGreen | WriteBlue : 0) | (alpha ? WriteAlpha : 0));
    if (!context)
        return;
    BindBlend(FindOrCreateBlend(currentBlend));
}

// Only records the flag; it takes effect at the next SetRenderState, and the rasterizer bound now
// stays as it is.
void D3D10RenderDevice::SetCullInvert(bool invert)
{
    cullInvert = invert;
}

void D3D10RenderDevice::RebuildStateObjects(int)
{
    if (!context)
        return;
    // The old states go first, even if no material system is found. In that case the maps stay
    // empty and SetRenderState and SetTextures derive what they need at draw time.
    ReleaseStateObjects();
    GraphicsDevice* graphics = GEngine ? GEngine->graphics : nullptr;
    MaterialSystem* materials = graphics ? graphics->materials : nullptr;
    if (!materials)
        return;
    WalkMaterials(materials, [this](Material* material) {
        if (!material)
            return;
        bool directionalLight = material->Name.Find("def_light_dir_hi") || material->Name.Find("def_light_dir_lo");
        for (int p = 0; p < material->PassCount && p < Material::PassMax; ++p)
        {
            MaterialPass& pass = material->Passes[p];
            // The key is the address of the block inside the pass, so passes must stay where they
            // are until the next rebuild. A block met a second time keeps its first entry.
            if (!renderStateMap.Find(&pass.States))
            {
                RasterizerDescription raster;
                DepthStencilDescription depth;
                BlendDescription blend;
                ResetPreparedDescriptions(raster, depth, blend);
                DeriveFromBlock(pass.States, true, false, raster, depth, blend);
                int r = FindOrCreateRasterizer(raster);
                int d = FindOrCreateDepthStencil(depth);
                int b = FindOrCreateBlend(blend);
                // An entry is stored only when all three indexes are valid; otherwise the block
                // stays out of the map and SetRenderState takes the unprepared path for it. The
                // initializer runs depth-stencil, blend, rasterizer, unlike the order of creation
                // above.
                if (r >= 0 && d >= 0 && b >= 0)
                    renderStateMap.Add(&pass.States, PreparedState{d, b, r, pass.States.StencilRef, pass.States.Cull});
                else
                    Lumen10Log.Print("ERROR:Hash renderstate not complete\n");
            }
            for (int s = 0; s < pass.StageCount; ++s)
            {
                TextureStage const& stage = pass.Stages[s];
                if (samplerMap.Find(&stage))
                    continue;
                // In the materials matched by name above, unit 4 gets the comparison sampler
                // whatever filtering its stage asks for. Unit 4 of other materials is derived from
                // the stage as usual.
                SamplerDescription d =
                    directionalLight && stage.Unit == 4 ? ComparisonSampler() : DeriveSampler(stage);
                int sampler = FindOrCreateSampler(d, true);
                if (sampler >= 0)
                    samplerMap.Add(&stage, sampler);
            }
        }
    });
}

// ---------------------------------------------------------------- texture stages

void D3D10RenderDevice::SetTextures(TextureStage const* stages, int count)
{
    if (!stages || count <= 0 || !context)
        return;
    for (int i = 0; i < count; ++i)
    {
        TextureStage const& stage = stages[i];
        int position;
        // Units 0 to 7 keep their number and 257 to 260 become positions 8 to 11, so unit 259
        // lands on 10. Stages with any other unit are skipped, which also keeps the index inside
        // the twelve cached positions.
        if (stage.Unit >= 0 && stage.Unit <= 7)
            position = stage.Unit;
        else if (stage.Unit >= 257 && stage.Unit <= 260)
            position = 8 + (stage.Unit - 257);
        else
            continue;
        // A stage without a texture leaves its unit untouched: the texture and sampler bound there
        // earlier remain.
        if (stage.TextureId == 0)
            continue;
        GLuint unit = UnitOfPosition(position);
        const int id = stage.TextureId;
        if (id != boundTexture[position])
        {
            // An id outside the list, or one without a shader view, unbinds the unit. The id is
            // remembered either way, so the same id is not looked up again at this position until
            // the cached value changes.
            if (id > 0 && id < textures.Count() && textures[id].ShaderView)
                glBindTextureUnit(unit, textures[id].Name);
            else
                glBindTextureUnit(unit, 0);
            boundTexture[position] = id;
        }
        // The sampler follows the stage even when its texture is already
        // bound: another stage (or the same one after its filtering changed
        // and the states were rebuilt) may sample the same texture its own
        // way.
        int sampler;
        // The lookup goes by the stage's address, so a copy of a prepared stage misses and is
        // derived from its fields, without the special choice for unit 4 made in
        // RebuildStateObjects.
        if (int32_t const* prepared = samplerMap.Find(&stage))
            sampler = *prepared;
        else
            sampler = FindOrCreateSampler(DeriveSampler(stage), false);
        if (sampler != boundSampler[position])
        {
            // Sampler 0 means no sampler object, so after a failed creation the texture's own
            // sampling parameters apply. The cached -1 stands for exactly that state.
            glBindSampler(unit, sampler >= 0 ? samplerStates[sampler].Object : 0);
            boundSampler[position] = sampler;
        }
    }
}

void D3D10RenderDevice::ResetTextureStages()
{
    // The cache is cleared even without a context. Positions 6 and 7 are forgotten here but not
    // unbound below, so their textures stay in place until SetTextures binds anew. Sampler
    // bindings and their cached indexes are both left alone and so still agree.
    for (int i = 0; i < 8; ++i)
        boundTexture[i] = -1;
    // Vertex slot 0 is unbound below, so its cached id goes too: kept, the
    // next bind of the same texture there would be skipped and the vertex
    // shader would read no texture.
    boundTexture[8] = -1;
    if (!context)
        return;
    for (GLuint unit = 0; unit < 6; ++unit)
        glBindTextureUnit(unit, 0);
    glBindTextureUnit(UnitOfPosition(8), 0);
}

} // namespace Lumen10
