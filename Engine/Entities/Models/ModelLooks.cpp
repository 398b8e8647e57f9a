// How a model looks: shape lighting and shading parameters, forced
// materials, texture overrides, cube maps, decal maps and water impacts.
#include <cmath>
#include <cstring>

#include "Core/Math/Random.h"
#include "Core/System/LogBuffer.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
// Each of these three helpers yields null when the engine or its graphics object is missing, so
// callers test the result before use instead of testing the whole chain.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }
RenderDevice* Device() { return Graphics() ? Graphics()->device : nullptr; }

// Texture names match when both are empty, or equal ignoring case.
bool NamesMatch(const String& a, const String& b)
{
    // Without this branch an empty name would go to the ordinary comparison; here it pairs only
    // with another empty name. So an empty wanted name in SetTexture matches a shape that has no
    // normal map name.
    if (a.Len() == 0 || b.Len() == 0)
        return a.Len() == 0 && b.Len() == 0;
    return a.EqualsNoCase(b);
}

// The slot owns one reference: the old one is given back and the new one is taken over without
// another being counted. A null replacement simply clears the slot. Callers create the new texture
// as an argument, so it exists before the old one is released.
void Replace(MaterialSystem* ms, Texture*& slot, Texture* with)
{
    if (slot && ms)
        ms->ReleaseTexture(slot, false);
    slot = with;
}

// The skinned points of one shape's LOD map: scratch space shared by every
// model (the map holds at most 64 x 64 points); used within one call only.
MeshVertex scratch[64 * 64];
} // namespace

// Null means there is no material system or that it delivered none; the callers in this file store
// the result in a slot as it is.
Texture* AnimatedMesh::CreateTexture(const String& file, unsigned long flags, int textureClass)
{
    MaterialSystem* ms = Materials();
    return ms ? ms->CreateTexture(file.AsChar(), flags, textureClass, false) : nullptr;
}

// ---------------------------------------------------------------- lighting and shading

void Model::SetMeshLighting(char const* name, bool lit, const Vector& colour)
{
    if (!mesh || !name)
        return;
    // The colour belongs to this model and is stored even when no shape matches, while the lit
    // flag below sits in the shared mesh and shows on every model using it.
    lightingColour = colour;
    // Unlike ForShapes, the loop does not stop at a match, so all shapes sharing the name are
    // changed.
    const bool every = String(name).EqualsNoCase(String("*"));
    for (int i = 0; i < mesh->meshes.count; ++i)
        if (every || String(mesh->meshes[i].Name()) == String(name))
            mesh->meshes[i].lit = lit;
}

namespace
{
// Every shape for an empty name, else the first of that name.
template <typename F>
void ForShapes(AnimatedMesh* mesh, char const* name, bool emptyMeansAll, F f)
{
    if (!mesh || !name)
        return;
    const String wanted(name);
    for (int i = 0; i < mesh->meshes.count; ++i)
    {
        // With emptyMeansAll off, an empty name falls through to the plain comparison and reaches
        // only a shape whose own name is empty.
        if (emptyMeansAll && wanted.Len() == 0)
        {
            f(mesh->meshes[i]);
            continue;
        }
        if (String(mesh->meshes[i].Name()) == wanted)
        {
            f(mesh->meshes[i]);
            // Stopping here leaves later shapes of the same name as they were.
            return;
        }
    }
}
} // namespace

void Model::SetMaterialSpecular(char const* name, const Vector& colour, float specular)
{
    ForShapes(mesh, name, true, [&](MeshShape& s) {
        s.secondColor = colour;
        s.specular = specular;
    });
}

void Model::SetMaterialSurface(char const* name, const Vector& colour, float a, float b, float c)
{
    ForShapes(mesh, name, true, [&](MeshShape& s) {
        s.surfaceColor = colour;
        s.surfaceValues[0] = a;
        s.surfaceValues[1] = b;
        s.surfaceValues[2] = c;
    });
}

void Model::SetMaterialRefractFresnel(char const* name, float refraction, float fresnel, const Vector& first,
                                      const Vector& second)
{
    // The false argument makes an empty name an ordinary name here, so it does not spread the
    // values to every shape as it does in the two setters above.
    ForShapes(mesh, name, false, [&](MeshShape& s) {
        s.refraction = refraction;
        s.fresnel = fresnel;
        s.fresnelColor = first;
        s.refractionColor = second;
    });
}

// Puts the colours, specular, refraction and fresnel values of every shape back to fixed defaults,
// whichever setter changed them. The three surfaceValues are not touched. As the shapes are
// shared, this affects all models of the mesh.
void Model::ResetMaterialSpecular()
{
    if (!mesh)
        return;
    for (int i = 0; i < mesh->meshes.count; ++i)
    {
        MeshShape& s = mesh->meshes[i];
        s.surfaceColor = Vector(0.5f, 0.5f, 0.5f);
        s.secondColor = Vector(0.5f, 0.5f, 0.5f);
        s.specular = 8.0f;
        s.refraction = 1.1f;
        s.fresnel = 0.3f;
        s.refractionColor = Vector(1, 1, 1);
        s.fresnelColor = Vector(1, 1, 1);
    }
}

// ---------------------------------------------------------------- materials and textures

void Model::SetMaterial(char const* name, int shape)
{
    MaterialSystem* ms = Materials();
    if (!Graphics() || !ms || !name)
        return;
    Material* m = ms->FindMaterial(name);
    // A material may have a companion with the suffix "_refl": for "glass" the lookup also tries
    // "glass_refl". It is optional, but it is used only when the main material exists.
    const String refl = String(name) + "_refl";
    Material* r = ms->FindMaterial(refl.AsChar());
    if (!m)
    {
        ms->ReleaseMaterial(r);
        return;
    }
    materialName = String(name);
    // Group 7 is kept whatever the material. Any other group is chosen anew from the transparency
    // flag, for the whole model, even when only one shape receives the material.
    if (RenderGroup != 7)
        RenderGroup = (m->Flags & MaterialFlagTrans) ? 4 : 1;
    for (int i = 0; i < submeshStates.count; ++i)
        if (shape < 0 || i == shape)
            submeshStates[i].material = m;
    // The companion goes into the shared mesh and into every shape, regardless of the shape
    // argument; only the forced material above is kept per model.
    if (r && mesh)
        for (int i = 0; i < mesh->meshes.count; ++i)
            mesh->meshes[i].passMaterials[2] = r;
    // The material system keeps its materials for its life; the references
    // taken by the lookups are not held.
    ms->ReleaseMaterial(m);
    ms->ReleaseMaterial(r);
}

void Model::SetTexture(char const* textureName, char const* fileName)
{
    MaterialSystem* ms = Materials();
    if (!Graphics() || !ms || !mesh || !textureName || !fileName)
        return;
    const String wanted(textureName), file(fileName);
    // Override textures take class 2 in render group 7 and class 3 elsewhere; the emissive texture
    // below is created with class 3 in both cases.
    const int textureClass = RenderGroup == 7 ? 2 : 3;
    auto make = [&](int cls) { return AnimatedMesh::CreateTexture(file, 0x80000, cls); };
    // Submesh states run parallel to the mesh's shapes; testing both counts keeps the index valid
    // should the two lists differ in length.
    for (int s = 0; s < mesh->meshes.count && s < submeshStates.count; ++s)
    {
        const MeshShape& shape = mesh->meshes[s];
        SubmeshState& st = submeshStates[s];
        // Each match calls make again, so each slot holds a reference of its own and can be
        // replaced or released independently of the others.
        if (NamesMatch(wanted, shape.normalMapName))
            Replace(ms, st.normalMapOverride, make(textureClass));
        for (int j = 0; j < shape.submeshes.count && j < st.stages.count; ++j)
        {
            const String& n = shape.submeshes[j].textureName;
            // The first match wins for a submesh. With a submesh texture "wall", the name "wall"
            // replaces its stage texture, "wall_nm" the normal map and "wall_s" the specular map.
            // The last two are held once per shape, so they apply to all its submeshes, while
            // texture and emissive stay with the one stage.
            if (NamesMatch(wanted, n))
                Replace(ms, st.stages[j].texture, make(textureClass));
            else if (NamesMatch(wanted, n + "_nm"))
                Replace(ms, st.normalMapOverride, make(textureClass));
            else if (NamesMatch(wanted, n + "_s"))
                Replace(ms, st.specularOverride, make(textureClass));
            else if (NamesMatch(wanted, n + "_e"))
                Replace(ms, st.stages[j].emissive, make(3));
        }
    }
}

void Model::SetCubeMap(char const* cubeName, char const* shapeName)
{
    MaterialSystem* ms = Materials();
    if (!mesh || !cubeName || !ms)
        return;
    for (int s = 0; s < mesh->meshes.count && s < submeshStates.count; ++s)
    {
        if (shapeName && String(mesh->meshes[s].Name()) != String(shapeName))
            continue;
        SubmeshState& st = submeshStates[s];
        // The cube map is requested once per shape rather than shared from a local, because each
        // slot releases its own reference when it is replaced.
        Replace(ms, st.cubeMap, ms->CreateCubeMap(cubeName, 0, 0));
        st.cubeMapName = String(cubeName);
    }
}

// ---------------------------------------------------------------- decal maps

void Model::DecalObserver::ProcessEvent(int event)
{
    // Only the restored event matters; reloading needs a working device to create the textures on.
    if (event == DeviceEventRestored && owner)
        owner->RestoreDecalMaps();
}

void Model::RestoreDecalMaps()
{
    MaterialSystem* ms = Materials();
    RenderDevice* d = Device();
    if (!ms || !d)
        return;
    for (int s = 0; s < submeshStates.count; ++s)
    {
        Texture* t = submeshStates[s].decalMap;
        String path;
        // A map whose file cannot be found on disk is left alone, since there is nothing to reload
        // it from.
        if (!t || !ms->TextureOnDisk(t->Name, path, 3))
            continue;
        // Decals drawn into the map are lost with the device's copy.
        if (t->DeviceId > 0)
        {
            // The old device texture is released before the new one is created; DeviceId would
            // otherwise be the only handle to it and could be overwritten.
            const int id = t->DeviceId;
            d->ReleaseResources(RenderResourceTextures, &id, 1);
        }
        if (t->LoadFile(path.AsChar()))
            d->CreateTexture(t);
        // The reloaded map holds no spawned decals, so the shape counts as undrawn again until
        // RenderToDecalMapUV sets the flag.
        submeshStates[s].decalDrawn = 0;
    }
}

// Creates or releases the decal maps of the shapes with this name. Creation also sets up the
// shape's LOD map, which SpawnDecal later searches for the nearest skin point, and registers the
// device observer that reloads the maps.
void Model::CreateMeshDecalMap(char const* shapeName, bool create, char const* decalFile, int columns, int rows,
                               float a, float b, float radius, int, int)
{
    GraphicsDevice* g = Graphics();
    MaterialSystem* ms = Materials();
    if (!g || !ms || !mesh || !shapeName)
        return;
    // Decal maps are not set up while the warp effects switch is on or decals stay longer than 10.
    if ((g->RenderSwitches & GraphicsDevice::SwitchWarpEffects) || g->DecalsStayTime > 10.0f)
        return;
    const String file(decalFile ? decalFile : "");
    // The companion maps are named after the decal file without its
    // extension.
    String base = file;
    // The search runs backwards and ends at a path separator, so dots in a folder name such as
    // "../Data" are not taken for an extension. "decals/blood.tga" gives the companions
    // "decals/blood_nm" and "decals/blood_s".
    for (int i = file.Len() - 1; i >= 0 && file.data[i] != '/' && file.data[i] != '\\'; --i)
        if (file.data[i] == '.')
        {
            base = file.SubStr(i, 0);
            break;
        }
    for (int s = 0; s < mesh->meshes.count && s < submeshStates.count; ++s)
    {
        MeshShape& shape = mesh->meshes[s];
        SubmeshState& st = submeshStates[s];
        if (String(shape.Name()) != String(shapeName))
            continue;
        // A shape that already has its map ends the whole call, so repeated requests do not create
        // the companion textures twice.
        if (create && st.decalMap)
            return;
        // The cap of 64 each way keeps the LOD map within the 4096 vertices of scratch: a request
        // for 100 by 32 becomes 64 by 32.
        shape.SetupMeshLOD(columns < 64 ? columns : 64, rows < 64 ? rows : 64, a, b, radius);
        if (!create)
        {
            if (st.decalMap)
                ReleaseDecalMap(s);
            continue;
        }
        // One texture serves all decal maps of the model. It is loaded on first need and kept
        // until ReleaseAllDecalMaps, so while it exists a later call reuses it whatever file it
        // names.
        if (!decalTexture && file.Len() > 0)
            decalTexture = ms->CreateTexture(file.AsChar(), 2, 3, true);
        if (!decalTexture)
            continue; // no texture, no decal map
        // This is a borrowed pointer; the model's single reference stays in decalTexture.
        st.decalMap = decalTexture;
        String path;
        const String nm = base + "_nm", sp = base + "_s";
        // A missing companion file is replaced by a builtin texture, which ReleaseDecalMap
        // recognises and does not release.
        st.decalNormalMap = ms->TextureOnDisk(nm, path, 3) ? ms->CreateTexture(nm.AsChar(), 2, 3, false)
                                                          : ms->GetBuiltinTexture(MaterialSystem::BuiltinNoBump);
        st.decalSpecularMap = ms->TextureOnDisk(sp, path, 3) ? ms->CreateTexture(sp.AsChar(), 2, 3, false)
                                                            : ms->GetBuiltinTexture(MaterialSystem::BuiltinGray);
        // The observer is registered once per model, however many shapes have maps. It points back
        // at this model, so it has to be removed before the model goes away.
        if (!observing)
            if (RenderDevice* d = Device())
            {
                decalObserver.owner = this;
                d->AddObserver(&decalObserver);
                observing = true;
            }
        decalMapsActive = 1;
    }
}

// Clears one shape's maps. The decal map itself is only forgotten, because decalTexture holds its
// reference and other shapes may still use it; the two companions are released here.
void Model::ReleaseDecalMap(int s)
{
    MaterialSystem* ms = Materials();
    SubmeshState& st = submeshStates[s];
    st.decalMap = nullptr;
    st.decalDrawn = 0;
    auto release = [&](Texture*& t) {
        bool builtin = false;
        // Builtin textures belong to the material system and were fetched without CreateTexture,
        // so any match with one of them blocks the release.
        for (int i = 0; ms && i < MaterialSystem::BuiltinCount; ++i)
            builtin = builtin || t == ms->GetBuiltinTexture(i);
        if (t && ms && !builtin)
            ms->ReleaseTexture(t, false);
        t = nullptr;
    };
    release(st.decalNormalMap);
    release(st.decalSpecularMap);
}

void Model::ReleaseAllDecalMaps()
{
    // The shapes drop their borrowed pointers first, so none is left pointing at decalTexture once
    // it is released below.
    for (int s = 0; s < submeshStates.count; ++s)
        if (submeshStates[s].decalMap)
            ReleaseDecalMap(s);
    if (observing)
    {
        if (RenderDevice* d = Device())
            d->RemoveObserver(&decalObserver);
        observing = false;
    }
    if (decalTexture)
    {
        if (MaterialSystem* ms = Materials())
            ms->ReleaseTexture(decalTexture, false);
        decalTexture = nullptr;
    }
    decalMapsActive = 0;
}

// Finds, for each shape with a decal map, the skinned LOD point nearest to the position, turns it
// into a texture coordinate and draws the decal there. One call can therefore draw into several
// shapes, and the result counts them.
int Model::SpawnDecal(const Vector& position, int width, int height)
{
    if (!decalMapsActive || !mesh)
        return 0;
    int drawn = 0;
    for (int s = 0; s < mesh->meshes.count && s < submeshStates.count; ++s)
    {
        MeshShape& shape = mesh->meshes[s];
        Texture* map = submeshStates[s].decalMap;
        if (!map)
            continue;
        // The LOD map is built on first use, so models that are never hit do not pay for it.
        if (!shape.HasLODMap())
            shape.BuildMeshLOD();
        const int n = shape.lodVertices.count < int(sizeof scratch / sizeof scratch[0])
                          ? shape.lodVertices.count
                          : int(sizeof scratch / sizeof scratch[0]);
        if (n == 0)
            continue;
        DynamicArray<MeshVertex> source(n);
        for (int i = 0; i < n; ++i)
            source[i] = shape.lodVertices[i];
        // The LOD points are stored unposed; skinning them with the current matrices lets them be
        // compared with a position on the animated model.
        mesh->AnimateArray(source, shape.lodInfluences, scratch, skinMatrices);
        int best = -1;
        // Starting from the LOD radius makes it the search limit: only a point strictly nearer
        // than this is accepted, and a shape without one is skipped.
        float bestDistance = shape.lodRadius;
        for (int i = 0; i < n; ++i)
        {
            const float dist = (scratch[i].pos - position).Length();
            if (dist < bestDistance)
            {
                bestDistance = dist;
                best = i;
            }
        }
        if (best < 0)
            continue;
        const Vector d = position - scratch[best].pos;
        const float w = map->Width > 0 ? float(map->Width) : 1.0f;
        const float h = map->Height > 0 ? float(map->Height) : 1.0f;
        // The remaining offset shifts the coordinate by 10 texels per unit, using x for u and y
        // for v; z is ignored. An offset of 2 in x on a map 256 wide adds 20 / 256, about 0.078.
        const TexCoord uv(scratch[best].lit.uv.u + d.x * 10.0f / w, scratch[best].lit.uv.v + d.y * 10.0f / h);
        // The random angle is a multiple of 5 degrees, so repeated decals do not all look alike.
        RenderToDecalMapUV(s, uv, width, height, float(GRand() % 100) * 5.0f);
        ++drawn;
    }
    return drawn;
}

int Model::SpawnDecal(int jointA, int jointB, float t, int width, int height, const Vector* spread)
{
    if (!decalMapsActive)
        return 0;
    const Matrix ma = GetJointTransform(jointA), mb = GetJointTransform(jointB);
    // Row 3 of a joint matrix holds its translation. The point then lies on the line between the
    // joints, at the first for t = 0 and at the second for t = 1.
    const Vector pa(ma.m[3][0], ma.m[3][1], ma.m[3][2]), pb(mb.m[3][0], mb.m[3][1], mb.m[3][2]);
    Vector p = pa + (pb - pa) * t;
    // One random factor scales the whole vector, so the point moves along the direction of spread
    // and not freely within a box.
    if (spread)
        p += *spread * (float(GRand() % 100) * 0.01f);
    return SpawnDecal(p, width, height);
}

// Draws one decal quad into the shape's decal map by making that map the render target, then
// restores the default targets. Width and height are in texels of the map and the angle is in
// degrees.
void Model::RenderToDecalMapUV(int s, const TexCoord& uv, int width, int height, float angle)
{
    if (s < 0 || s >= submeshStates.count || !submeshStates[s].decalMap)
        return;
    SubmeshState& st = submeshStates[s];
    st.decalDrawn = 1;
    Texture* map = st.decalMap;
    MaterialSystem* ms = Materials();
    RenderDevice* d = Device();
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    if (!ms || !d || !view || !GRenderPrimitives)
        return;
    const int W = map->Width, H = map->Height;
    if (W <= 0 || H <= 0)
        return;
    // Texel rectangle around the coordinate: uv (0.5, 0.25) on a 256 by 256 map has its centre at
    // (128, 64), and a size of 32 by 32 spans 112 to 144 across and 48 to 80 down.
    const int cx = int(uv.u * float(W)), cy = int(uv.v * float(H));
    int left = cx - width / 2, right = cx + width / 2, top = cy - height / 2, bottom = cy + height / 2;
    // The rectangle is cut at the map's edges and does not wrap round. One lying wholly outside
    // collapses to zero size and fails the test before drawing.
    left = left < 0 ? 0 : (left > W ? W : left);
    right = right < 0 ? 0 : (right > W ? W : right);
    top = top < 0 ? 0 : (top > H ? H : top);
    bottom = bottom < 0 ? 0 : (bottom > H ? H : bottom);
    Material* m = ms->FindMaterial("decalmap_fx");
    ms->ReleaseMaterial(m);
    // A rotation of the decal's coordinates about their centre.
    Matrix to, rot, back;
    to.SetTranslation(Vector(-0.5f, -0.5f, 0));
    // The factor converts degrees to radians. Moving the centre to the origin first keeps the
    // decal in place: at 180 degrees the corner (0, 0) becomes (-0.5, -0.5), then (0.5, 0.5), and
    // ends at (1, 1).
    rot.SetRotationZ(angle * 0.017453292f);
    back.SetTranslation(Vector(0.5f, 0.5f, 0));
    const Matrix r = (to * rot * back).Transpose();
    d->SetVertexShaderConstantF(0, &r.m[0][0], 4);
    // A copy of the view's viewport is resized to the map, leaving the view itself unchanged.
    // Clear flags of 0 keep the decals drawn earlier.
    Viewport vp = view->MainViewport;
    vp.X = vp.Y = 0;
    vp.Width = vp.FullWidth = W;
    vp.Height = vp.FullHeight = H;
    vp.ClearFlags = 0;
    if (m && right > left && bottom > top && d->Lock(&vp))
    {
        d->SetRenderTarget(0, map, 0);
        d->SetViewport(0, 0, W, H, 0.0f, 1.0f);
        // Texels become clip coordinates from -1 to 1. A left edge of 112 on a width of 256 gives
        // -0.125, and a width of 32 gives 0.25. Clip y points up while rows count down, so the
        // quad's lower edge comes from bottom: 80 of 256 gives 0.375.
        const float x = float(left) / float(W) * 2.0f - 1.0f;
        const float y = 1.0f - float(bottom) / float(H) * 2.0f;
        GRenderPrimitives->DrawUVQuad(m, nullptr, x, y, float(right - left) / float(W) * 2.0f,
                                      float(bottom - top) / float(H) * 2.0f, 0xFFFFFFFFu);
        d->Unlock();
    }
    d->RestoreDefaultTargets();
}

// ---------------------------------------------------------------- joint names

void Model::DrawJointNames(uint32_t colour)
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!mesh || !g || !g->hud || !view || !device)
        return;
    HUD* hud = g->hud;
    hud->SetRenderState();
    hud->SetFont("arial", 15);
    TextureStage stages[2];
    device->SetTextures(stages, 2);
    // The return value is not needed: false only means that the matrices were already current for
    // this frame.
    ComputeFrameMatrix(frameMatrices, WorldMatrix);
    const Matrix& toScreen = view->MainViewport.WorldToScreen;
    const float width = float(view->MainViewport.Width), height = float(view->MainViewport.Height);
    // Ragdoll joints are set a little apart, in yellow.
    constexpr uint32_t RagdollColour = 0xFFFFFF00u;
    for (int j = 0; j < JointCount() && j < frameMatrices.count; ++j)
    {
        const Matrix& m = frameMatrices[j];
        const Vector p(m.m[3][0], m.m[3][1], m.m[3][2]);
        // A joint behind the camera has no place on the screen.
        const float w = p.x * toScreen.m[0][3] + p.y * toScreen.m[1][3] + p.z * toScreen.m[2][3] + toScreen.m[3][3];
        // Written as a negation so that a NaN is rejected too; zero must not reach the divisions
        // below.
        if (!(w > 0.0f))
            continue;
        const float sx = p.x * toScreen.m[0][0] + p.y * toScreen.m[1][0] + p.z * toScreen.m[2][0] + toScreen.m[3][0];
        const float sy = p.x * toScreen.m[0][1] + p.y * toScreen.m[1][1] + p.z * toScreen.m[2][1] + toScreen.m[3][1];
        // Maps -1 to 1 onto the viewport, with y flipped because screen rows count downwards. A
        // projected x of 0 on a width of 800 lands at 400.
        float x = (sx / w + 1.0f) * width * 0.5f;
        float y = (1.0f - sy / w) * height * 0.5f;
        uint32_t c = colour;
        if (j < ragdollSkeleton.count && ragdollSkeleton[j].inRagdoll)
        {
            x += 0.4f;
            y -= 0.2f;
            c = RagdollColour;
        }
        // Converting a float that is not finite or does not fit an int is undefined, so such
        // positions are dropped before the casts below.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f)
            continue;
        hud->Print(int(x), int(y), GetJointName(j).AsChar(), c, false, 1.0f, 800, 600);
    }
}

// ---------------------------------------------------------------- water impacts

void Model::SetWaterImpact(int index, const Vector& position, float a, float b, float c, float e)
{
    if (index < 0 || index >= MaxImpacts)
        return;
    // Resetting the age starts the impact afresh; UpdateWaterImpact alone moves or alters a
    // running impact without changing its age.
    waterImpacts[index].age = 0.0f;
    UpdateWaterImpact(index, position, a, b, c, e);
}

void Model::UpdateWaterImpact(int index, const Vector& position, float a, float b, float c, float e)
{
    // The range is checked again because this method is also public and can be called without
    // SetWaterImpact.
    if (index < 0 || index >= MaxImpacts)
        return;
    WaterImpact& w = waterImpacts[index];
    w.position = position;
    w.params[0] = a;
    w.params[1] = b;
    w.params[2] = c;
    w.params[3] = e;
}
