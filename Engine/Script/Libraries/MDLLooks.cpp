// MDL, how a model looks: materials, textures and cube maps of its shapes
// (the script calls them submeshes), shape visibility and lighting, blend
// alpha, water impacts, its shadow, decals and gibs; and the joint queries
// that read the ragdoll's joint table.

#include "Script/Libraries/MDLLooks.h"

#include <cmath>

#include "Core/System/LogBuffer.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Ragdoll.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/Texture.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Reads an entity handle from the script argument at position and uses it as an index into the
// world's entity table. With a count of 50, handles 1 to 49 can match; 0, negative numbers and 50
// give null. An empty slot, an entity of another kind and a model without a mesh give null too, so
// callers may use m->mesh without testing it again.
Model* ModelOf(Script& s, int position = 1)
{
    World* world = GEngine ? GEngine->world : nullptr;
    const int handle = s.GetInt(position, 0);
    if (!world || handle <= 0 || handle >= world->entities.count)
        return nullptr;
    Entity* e = world->entities.data[handle];
    if (!e || e->Kind != EntityKindModel)
        return nullptr;
    // The cast does no check of its own, so the kind test above has to come first.
    Model* m = static_cast<Model*>(e);
    return m->mesh ? m : nullptr;
}

constexpr float kByte = 0.003921569f; // 1 / 255

// Reads three arguments in a row, starting at first, and scales them from 0..255 to 0..1: 255,
// 128, 0 becomes about 1.0, 0.502, 0. Nothing is clamped, so 510 comes out as about 2.
Vector ByteColour(Script& s, int first)
{
    return Vector(s.GetFloat(first, 0) * kByte, s.GetFloat(first + 1, 0) * kByte, s.GetFloat(first + 2, 0) * kByte);
}

// A table 1..n of one string per shape.
template <typename F>
int PushShapeStrings(Script& s, Model* m, F text)
{
    // The table is made even for a null model, so the script gets an empty table to loop over and
    // not nil.
    s.NewTable();
    // The index is kept because each key and value pushed below moves the top of the stack away
    // from the table.
    const int table = s.GetTop();
    for (int i = 0; m && i < m->mesh->meshes.count; ++i)
    {
        // Lua tables count from 1 while shapes count from 0, so entry 3 of the table is the shape
        // that GetSubmeshNameByID knows as 2.
        s.PushInt(i + 1);
        s.PushString(text(i));
        s.SetTable(table);
    }
    return 1;
}
} // namespace

namespace mdl
{
// ---------------------------------------------------------------- materials and textures

int SetMaterial(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetMaterial(s.GetString(2, ""), s.GetInt(3, -1));
    return 0;
}

// Names the material each shape draws with: the one set on this model's own shape state if there
// is one, else the first pass material of the mesh.
int GetMaterials(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    return PushShapeStrings(s, m, [m](int i) -> char const* {
        // The count is tested before the state is indexed, so a shape beyond the end of the state
        // list falls back to the mesh's material.
        const Material* mat = i < m->submeshStates.count && m->submeshStates[i].material
                                  ? m->submeshStates[i].material
                                  : m->mesh->meshes[i].passMaterials[0];
        // A shape with neither material still gets an entry, an empty string, which keeps the
        // table free of gaps.
        return mat ? mat->Name.AsChar() : "";
    });
}

// The script gives only the material name and one number; the colour passed along is fixed at
// white.
int SetMaterialSpecular(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetMaterialSpecular(s.GetString(2, ""), Vector(1, 1, 1), s.GetFloat(3, 0));
    return 0;
}

int ResetMaterialSpecular(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->ResetMaterialSpecular();
    return 0;
}

// Takes the colour as one packed integer, red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
// 0xFF8000 gives about 1.0, 0.502, 0; higher bits are masked off.
int SetMaterialSurface(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
    {
        // Made unsigned so that the shifts below work on plain bits even when the script passes a
        // negative number.
        const unsigned rgb = unsigned(s.GetInt(3, 0));
        const Vector colour(float((rgb >> 16) & 0xFF) * kByte, float((rgb >> 8) & 0xFF) * kByte,
                            float(rgb & 0xFF) * kByte);
        m->SetMaterialSurface(s.GetString(2, ""), colour, s.GetFloat(4, 0), s.GetFloat(5, 0), s.GetFloat(6, 0.5f));
    }
    return 0;
}

// After the name come two numbers at 3 and 4, then two byte colours at 5 to 7 and 8 to 10.
int SetMaterialRefractFresnel(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetMaterialRefractFresnel(s.GetString(2, ""), s.GetFloat(3, 0), s.GetFloat(4, 0), ByteColour(s, 5),
                                     ByteColour(s, 8));
    return 0;
}

int SetTexture(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetTexture(s.GetString(2, ""), s.GetString(3, ""));
    return 0;
}

// A nil third argument reaches the model as a null pointer, whereas SetTexture turns a left out
// name into an empty string.
int SetCubeMap(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetCubeMap(s.GetString(2, ""), s.IsNil(3) ? nullptr : s.GetString(3, nullptr));
    return 0;
}

int SetTexturesPriority(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    if (!m || !m->mesh)
        return 0;
    const unsigned priority = unsigned(s.GetInt(2, 0));
    // Each mesh of the model: its submeshes' colour maps and its own
    // normal, light and cube maps.
    for (int i = 0; i < m->mesh->meshes.count; ++i)
        m->mesh->meshes[i].SetTexturesPriority(priority);
    return 0;
}

// The switch is kept on the mesh, not on the model, and a left out argument counts as off.
int EnableNormalMaps(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const bool on = s.GetBool(2, false);
    // Rebuilding the render data is skipped when the setting already has the wanted value, so
    // repeated calls cost little.
    if (m && m->mesh->useNormalMaps != on)
    {
        // The flag is changed before the cleanup and initialise pair, so the render data is
        // rebuilt under the new setting.
        m->mesh->useNormalMaps = on;
        m->mesh->RenderCleanup();
        m->mesh->RenderInitialize();
    }
    return 0;
}

int SetBlendAlpha(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetBlendAlpha(s.GetFloat(2, 0));
    return 0;
}

// ---------------------------------------------------------------- shapes

int GetSubmeshIDByName(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    if (!m)
        return 0;
    const String wanted(s.GetString(2, ""));
    // Shapes are searched from 0 upward, so when two share a name the lower number wins. Without a
    // match the function returns no value at all, not -1.
    for (int i = 0; i < m->mesh->meshes.count; ++i)
        if (String(m->mesh->meshes[i].Name()) == wanted)
        {
            s.PushInt(i);
            return 1;
        }
    return 0;
}

int GetSubmeshNameByID(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const int id = s.GetInt(2, 0);
    if (!m || id < 0 || id >= m->mesh->meshes.count)
        return 0;
    char const* name = m->mesh->meshes[id].Name();
    // An unnamed shape is pushed as a null pointer and still counts as one result, while an ID out
    // of range returns none.
    s.PushString(name[0] ? name : nullptr);
    return 1;
}

int GetMeshesNames(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    return PushShapeStrings(s, m, [m](int i) { return m->mesh->meshes[i].Name(); });
}

// The colour sits at 4 to 6 and is used only when its last part is present; otherwise the light
// colour is white.
int SetMeshLighting(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetMeshLighting(s.GetString(2, ""), s.GetBool(3, true), s.IsNil(6) ? Vector(1, 1, 1) : ByteColour(s, 4));
    return 0;
}

// ---------------------------------------------------------------- water, shadows, decals, gibs

int SetWaterImpact(lua_State* L)
{
    // The integer at position 9 is the model's first parameter. UpdateWaterImpact reads the same
    // positions with the same defaults, so change the two together.
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetWaterImpact(s.GetInt(9, 0), Vector(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0)),
                          s.GetFloat(5, 1), s.GetFloat(6, 1), s.GetFloat(7, 20), s.GetFloat(8, 6));
    return 0;
}

int UpdateWaterImpact(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->UpdateWaterImpact(s.GetInt(9, 0), Vector(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0)),
                             s.GetFloat(5, 1), s.GetFloat(6, 1), s.GetFloat(7, 20), s.GetFloat(8, 6));
    return 0;
}

// The switch is a number here, not a boolean: 0 or a left out argument turns the shadow off.
int CreateShadowMap(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->EnableShadow(s.GetInt(2, 0) != 0, false);
    return 0;
}

int CreateDecalMap(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->CreateMeshDecalMap(s.GetString(2, ""), s.GetBool(3, false), s.GetString(4, ""), s.GetInt(5, 16),
                              s.GetInt(6, 16), s.GetFloat(7, 1), s.GetFloat(8, 1), s.GetFloat(9, 0.3f), 256, 256);
    return 0;
}

int SpawnDecal(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SpawnDecal(Vector(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0)), s.GetInt(5, 64), s.GetInt(6, 64));
    return 0;
}

// Uses the SpawnDecal overload that takes two integers and a number in place of a position, plus a
// spread vector from arguments 7 to 9.
int SpawnBoneDecal(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
    {
        const Vector spread(s.GetFloat(7, 0), s.GetFloat(8, 0), s.GetFloat(9, 0));
        m->SpawnDecal(s.GetInt(2, 0), s.GetInt(3, 0), s.GetFloat(4, 0), s.GetInt(5, 64), s.GetInt(6, 64), &spread);
    }
    return 0;
}

int MakeGib(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    World* world = GEngine ? GEngine->world : nullptr;
    Model* gib = nullptr;
    if (m && world)
    {
        // Held in a local so that the characters handed to GibModel stay alive during the call. A
        // resource named crate gives crate_gib.
        const String name = m->ResourceName + "_gib";
        gib = world->GibModel(m, name.AsChar(), 10, 6, nullptr, 0, s.GetInt(2, 0), s.GetString(3, ""));
    }
    if (gib)
        s.PushInt(gib->Id);
    else
        s.PushNil();
    return 1;
}

// ---------------------------------------------------------------- joints

int GetClosestJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const Vector p(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0));
    int best = -1;
    float bestDistance = 9999999.0f;
    // The joint table's flag marks the joints of the model's ragdoll.
    for (int j = 0; m && j < m->ragdollSkeleton.count; ++j)
    {
        const RagdollJointInfo& info = m->ragdollSkeleton[j];
        if (!info.inRagdoll)
            continue;
        // Row 3 of the matrix holds the joint's translation. The point is compared with it
        // directly, so the script must give it in the same space as the joint table.
        const float d = (Vector(info.matrix.m[3][0], info.matrix.m[3][1], info.matrix.m[3][2]) - p).Length();
        // The strict comparison keeps the lower joint number when two are equally near.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = j;
        }
    }
    s.PushInt(best);
    s.PushFloat(bestDistance);
    return 2;
}

// Arguments 1 and 2 name the source model and joint, 3 and 4 the target. The source needs no
// ragdoll, since its matrix comes from the model itself.
int CopyMatrixFromJointToJoint(lua_State* L)
{
    Script s(L, 0);
    Model* source = ModelOf(s, 1);
    const int sourceJoint = s.GetInt(2, 0);
    Model* target = ModelOf(s, 3);
    const int targetJoint = s.GetInt(4, 0);
    // Only a ragdoll takes a joint matrix; a model without one is left
    // alone.
    if (source && target)
        if (Ragdoll* r = target->GetRagdoll())
            r->Joint_SetMatrix(targetJoint, source->GetJointTransform(sourceJoint));
    return 0;
}

int DrawJointNames(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->DrawJointNames(0xFFFFFFFFu);
    return 0;
}
} // namespace mdl
