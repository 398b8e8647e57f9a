// Environments: membership, the box and volume tests, their lights, the
// shadow grid and their demo records.
#include "Entities/Environment.h"

#include <bit>
#include <cmath>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Render/Shadows/ShadowTargetPool.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

// The first two Kept words hold the bit patterns of floats, not integers, so WriteFog and ReadFog
// have to cast them.
FogParams DefaultFog()
{
    FogParams f;
    f.Mode = 0;
    f.Start = 0.0f;
    f.End = 50.0f;
    f.Density = 0.0f;
    f.Color = 0xFFFFFF;
    f.Kept[0] = std::bit_cast<uint32_t>(0.0f);
    f.Kept[1] = std::bit_cast<uint32_t>(50.0f);
    f.Kept[2] = 0xFFFFFF;
    f.Kept[3] = 0;
    f.Further[0] = 0.0f;
    f.Further[1] = 60.0f;
    f.Further[2] = -60.0f;
    f.Further[3] = 0.0f;
    return f;
}

Environment::Environment() : Entity(EntityKindEnvironment), fog(DefaultFog())
{
    for (Light& l : dirLights)
        l.SetType(Light::TypeDirectional);
}

Environment::~Environment()
{
    ReleaseShadowMaps(0);
    ReleaseShadowMaps(1);
    // Clears only back pointers that still lead here, since an entity may have been added to
    // another environment without leaving this list.
    for (int i = 0; i < entities.count; ++i)
        if (entities.data[i]->environment == this)
            entities.data[i]->environment = nullptr;
    // The lights it listed light entities again once no environment lists
    // them; a light the world no longer holds is not touched.
    for (int i = lightList.count - 1; i >= 0; --i)
        RemoveLight(lightList.data[i]);
}

// ---------------------------------------------------------------- members

void Environment::AddEntity(Entity* e)
{
    if (!e)
        return;
    entities.Add(e);
    // Restarting the blend at zero makes Entity::GetEnvironmentAmbient fade from the colour the
    // entity has now to this environment's. When an entity moves, it must leave the old
    // environment first: RemoveEntity clears the pointer whichever environment it names, so a
    // later removal would undo this one.
    e->environment = this;
    e->ambientBlendTime = blendTime;
    e->ambientBlend = 0.0f;
    e->ambientStep = 0.0f;
}

void Environment::RemoveEntity(Entity* e)
{
    const int i = entities.Find(e);
    if (i < 0)
        return;
    entities.FastRemove(i);
    e->environment = nullptr;
    e->ambientBlendTime = blendTime;
    e->ambientBlend = 0.0f;
    e->ambientStep = 0.0f;
}

void Environment::UpdateEntityBox()
{
    // WorldBox has to be current before it seeds the entity box. The box then grows around the
    // listed world meshes, leaving out those with flag 0x4; other kinds of entity do not widen it.
    UpdateTransform(true);
    entityBox = WorldBox;
    for (int i = 0; i < entities.count; ++i)
    {
        const Entity* e = entities.data[i];
        if (e->Kind != EntityKindWorldMesh || (e->Flags & 0x4))
            continue;
        entityBox += e->WorldBox.min;
        entityBox += e->WorldBox.max;
    }
}

namespace
{
// True while the light is an entity of a world (its id names it): only then
// is its count ours to change.
bool WorldHolds(const Light* light)
{
    if (!light->world)
        return false;
    // The id alone is not enough, because its slot may hold a different entity; the pointer found
    // there must be this light.
    return light->world->GetEntityByIndex(light->Id) == light;
}
} // namespace

void Environment::AddLight(Light* light)
{
    if (!light)
        return;
    lightList.Add(light);
    // Counts list entries, not just yes or no. A light listed by two environments has 2, and after
    // one removes it the remaining 1 still confines it. At 0 Entity::AddLight offers it to
    // entities everywhere again.
    ++light->environmentLight;
}

void Environment::RemoveLight(Light* light)
{
    if (!light)
        return;
    const int i = lightList.Find(light);
    if (i < 0)
        return;
    lightList.FastRemove(i);
    if (WorldHolds(light) && light->environmentLight > 0)
        --light->environmentLight;
}

void Environment::RemoveLights()
{
    // Runs backwards so that taking an entry out does not disturb the indices still to be visited.
    for (int i = lightList.count - 1; i >= 0; --i)
        RemoveLight(lightList.data[i]);
    lightList.Clear();
}

// ---------------------------------------------------------------- tests

int Environment::PointTest(const Vector& p) const
{
    // The box is the cheap first test. The planes face outwards, so a positive distance is outside
    // and a point exactly on a plane is inside. An axis-aligned environment has no planes and the
    // box alone decides.
    if (!WorldBox.Contains(p))
        return 0;
    for (int i = 0; i < volume.UsedPlanes(); ++i)
        if (volume.planes[i].Distance(p) > 0.0f)
            return 0;
    return 1;
}

// Gives 0 for apart, 1 for partly inside and 2 for wholly inside. Touching counts as overlap:
// against a world box from 0 to 10, a box from 10 to 12 on one axis gives 1. Only WorldBox is
// used, so for a rotated environment this is coarser than PointTest.
int Environment::BoxTest(const BoundingBox& box, float) const
{
    const BoundingBox& w = WorldBox;
    if (box.max.x < w.min.x || box.min.x > w.max.x || box.max.y < w.min.y || box.min.y > w.max.y ||
        box.max.z < w.min.z || box.min.z > w.max.z)
        return 0;
    if (box.min.x >= w.min.x && box.max.x <= w.max.x && box.min.y >= w.min.y && box.max.y <= w.max.y &&
        box.min.z >= w.min.z && box.max.z <= w.max.z)
        return 2;
    return 1;
}

void Environment::UpdateTransform(bool notifyWorld)
{
    // The base is told not to notify the world, so that the world hears of the change once, at the
    // end, when the volume matches the new matrix.
    Entity::UpdateTransform(false);
    const Quaternion& q = Rotation;
    // Both signs of w mean no rotation. The world box is then the exact shape, and a plane count
    // of zero tells PointTest so.
    const bool axisAligned = q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && (q.w == 1.0f || q.w == -1.0f);
    if (axisAligned)
        volume.count = 0;
    else
    {
        const BoundingBox& b = LocalBox;
        const Plane local[6] = {
            Plane(-1, 0, 0, -b.min.x), Plane(1, 0, 0, b.max.x), Plane(0, -1, 0, -b.min.y),
            Plane(0, 1, 0, b.max.y),   Plane(0, 0, -1, -b.min.z), Plane(0, 0, 1, b.max.z),
        };
        // A plane (n, d) in object space becomes, under p' = p·M, the plane
        // whose normal is n carried by the rotation and scale and whose
        // distance follows the point n·d.
        const Matrix& m = WorldMatrix;
        volume.count = 6;
        for (int i = 0; i < 6; ++i)
        {
            const Vector n = local[i].Normal();
            const Vector onPlane = n * local[i].d;
            // A normal is a direction, so the matrix's translation row is left out here; the point
            // on the plane below does take it. Leaving rotation aside, a plane at x = 5 under
            // scale 2 and a shift of 10 keeps normal (1, 0, 0) and gets distance 20.
            Vector wn(n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                      n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                      n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]);
            // Scale stretches the normal, and Distance would then no longer measure in world
            // units.
            wn.Normalize();
            const Vector wp = onPlane * m;
            volume.planes[i] = Plane(wn, Dot(wn, wp));
        }
    }
    if (notifyWorld && world)
        world->UpdateEntity(this);
}

// ---------------------------------------------------------------- shadows

namespace
{
ShadowTargetPool* Pool()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->shadowPool : nullptr;
}
} // namespace

// The set is used as an index without a check, so callers must pass 0 or 1.
void Environment::ReleaseShadowMaps(int set)
{
    // The targets go back to the pool that handed them out; without a pool
    // (the graphics device is gone, and its targets with it) only the list
    // is emptied.
    if (ShadowTargetPool* pool = Pool())
        for (int i = 0; i < shadowMaps[set].count; ++i)
            pool->Release(shadowMaps[set].data[i]);
    shadowMaps[set].Clear();
}

bool Environment::SetShadows(int set, bool enable, float lightDistance, float blurFactor, int blurCount,
                             uint32_t color, int cellsX, int cellsZ, uint32_t size)
{
    if (set != 0 && set != 1)
    {
        ReportRefusal("ERROR: Environment::SetShadows: there is no shadow set %d\n", set);
        return false;
    }
    // The product is taken in 64 bits because two large counts, such as 70000 x 70000, would
    // overflow an int. A refusal here comes before anything is changed, so the old shadows stay.
    if (enable && (cellsX < 1 || cellsZ < 1 || static_cast<int64_t>(cellsX) * cellsZ > MaxShadowCells))
    {
        ReportRefusal("ERROR: Environment::SetShadows: a grid of %d x %d cells is refused (1 to %d cells)\n", cellsX, cellsZ,
                   MaxShadowCells);
        return false;
    }
    // Limits the size to 16 through 2048 without rounding: 1000 stays 1000 and 3000 becomes 2048.
    if (size < 16)
        size = 16;
    else if (size > 2047)
        size = 2048;
    shadowMapSize[set] = size;
    // The old targets go back first, which also empties the list; the loop below appends and
    // relies on starting from nothing.
    ReleaseShadowMaps(set);
    const uint32_t flag = set == 0 ? FlagShadows0 : FlagShadows1;
    if (!enable)
    {
        envFlags &= ~flag;
        return true;
    }
    // One target a cell, each in its cell's place (j x cellsX + i); a cell
    // the pool cannot serve stays null and is neither drawn nor lit.
    ShadowTargetPool* pool = Pool();
    const int cells = cellsX * cellsZ;
    for (int i = 0; i < cells; ++i)
        shadowMaps[set].Add(nullptr);
    // Visits the grid column by column but stores it row by row, which is why the list is filled
    // with nulls beforehand. With four cells in x, cell (1, 2) lands at index 9.
    for (int i = 0; i < cellsX; ++i)
        for (int j = 0; j < cellsZ; ++j)
            shadowMaps[set].data[j * cellsX + i] = pool ? pool->GetTarget(int(size)) : nullptr;
    shadowLightDistance[set] = lightDistance;
    shadowColor[set] = Color(color);
    shadowBlurFactor[set] = blurFactor;
    shadowBlurCounter[set] = static_cast<float>(blurCount);
    // There is one grid for both sets, and GetShadowMap works out its indices from it, so both
    // sets need the same cell counts.
    shadowCellsX = cellsX;
    shadowCellsZ = cellsZ;
    envFlags |= flag;
    return true;
}

void Environment::RenderShadows()
{
    World* w = GEngine ? GEngine->world : nullptr;
    if (!(envFlags & (FlagShadows0 | FlagShadows1)) || !w)
        return;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    ShadowTargetPool* pool = g ? g->shadowPool : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!pool || !view || !device)
        return;
    // The casters: the level's meshes that never move. Glass and other
    // translucent meshes let the light through and cast nothing.
    DynamicArray<Entity*> casters;
    // Gathered once and used for every cell of both sets.
    for (int i = 0; i < w->meshes.count; ++i)
        if (WorldMesh* m = w->meshes.data[i];
            m && !(m->Flags & (WorldMesh::FlagMovable | WorldMesh::FlagTranslucent)))
            casters.Add(m);
    // Locked without clearing the screen; the view's own clear is kept for
    // its frames.
    Viewport& vp = view->MainViewport;
    const int32_t clear = vp.ClearFlags;
    vp.ClearFlags = 0;
    const bool locked = device->Lock(&vp);
    // Put back before the result is tested, so that a failed lock does not leave the view without
    // its clear.
    vp.ClearFlags = clear;
    if (!locked)
        return;
    for (int set = 0; set < 2; ++set)
    {
        if (!(envFlags & (set == 0 ? FlagShadows0 : FlagShadows1)))
            continue;
        for (int i = 0; i < shadowCellsX; ++i)
            for (int j = 0; j < shadowCellsZ; ++j)
                if (Texture* target = GetShadowMap(set, i, j))
                {
                    // The matrix is worked out afresh for each cell, so it follows the present box
                    // and light direction.
                    const Matrix m = GetShadowMapMatrix(set, i, j);
                    pool->BlurShadowMap(m, m, target, casters.data, casters.count, shadowBlurFactor[set],
                                        int(shadowBlurCounter[set]));
                }
    }
    device->Unlock();
}

void Environment::ProcessEvent(int event)
{
    if (event == 2)
        RenderShadows();
}

Texture* Environment::GetShadowMap(int set, int cellX, int cellZ) const
{
    if (set != 0 && set != 1)
        return nullptr;
    if (cellX < 0 || cellZ < 0 || cellX >= shadowCellsX || cellZ >= shadowCellsZ)
        return nullptr;
    // A set that was never enabled has an empty list, so the index is checked against the list as
    // well as the grid.
    const int index = cellZ * shadowCellsX + cellX;
    Texture* t = index < shadowMaps[set].count ? shadowMaps[set].data[index] : nullptr;
    // Only a target the current pool still lends out: after the graphics
    // device was replaced the old targets are gone.
    ShadowTargetPool* pool = Pool();
    return t && pool && pool->used.Find(t) >= 0 ? t : nullptr;
}

// Cuts the world box in x and z only; each cell keeps the full height. With x from 0 to 100 and
// four cells, i = 1 covers 25 to 50. A grid not yet set counts as one cell, which avoids dividing
// by zero.
BoundingBox Environment::GetDividedBox(int i, int j) const
{
    const BoundingBox& w = WorldBox;
    const int cx = shadowCellsX > 0 ? shadowCellsX : 1;
    const int cz = shadowCellsZ > 0 ? shadowCellsZ : 1;
    const float dx = (w.max.x - w.min.x) / static_cast<float>(cx);
    const float dz = (w.max.z - w.min.z) / static_cast<float>(cz);
    return BoundingBox(Vector(w.min.x + static_cast<float>(i) * dx, w.min.y, w.min.z + static_cast<float>(j) * dz),
                       Vector(w.min.x + static_cast<float>(i + 1) * dx, w.max.y,
                              w.min.z + static_cast<float>(j + 1) * dz));
}

// Returns a reference and so must always find a light: a bad index becomes 0, and without a world
// the environment's own lights serve even if the flag is off.
const Light& Environment::DirLight(int index) const
{
    if (index < 0 || index >= NUM_ENV_LIGHTS)
        index = 0;
    if ((envFlags & FlagOwnLights) || !GEngine || !GEngine->world)
        return dirLights[index];
    return GEngine->world->defaultEnvironment.dirLights[index];
}

// The set number also chooses the directional light. The position lies upstream of the cell's
// centre: direction (1, 0, 0) and distance 50 put it 50 units towards -x.
Vector Environment::GetLightPos(int set, int i, int j) const
{
    const BoundingBox b = GetDividedBox(i, j);
    const Vector centre = (b.min + b.max) * 0.5f;
    const float distance = set == 0 || set == 1 ? shadowLightDistance[set] : 0.0f;
    return centre - DirLight(set).direction * distance;
}

Matrix Environment::GetLightViewMatrix(int set, int i, int j) const
{
    const BoundingBox b = GetDividedBox(i, j);
    // Left-handed, looking along +z (Matrix::LookAt's z axis is eye -
    // target): what the orthographic projection below expects.
    const Vector eye = GetLightPos(set, i, j);
    Matrix v;
    // The target is the cell's centre mirrored through the eye. With the eye at x = 50 and the
    // centre at 0 the target is 100, so eye - target points to -x, towards the cell, and its
    // corners get positive depth.
    v.LookAt(eye, eye - ((b.min + b.max) * 0.5f - eye), Vector(0, 1, 0));
    return v;
}

Matrix Environment::GetShadowMapMatrix(int set, int i, int j) const
{
    const Matrix v = GetLightViewMatrix(set, i, j);
    const BoundingBox b = GetDividedBox(i, j);
    // Unlike the other limits, maxZ starts at zero, which keeps the far plane at 1.6 or more and
    // so beyond the near one.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX, maxZ = 0.0f;
    for (int c = 0; c < 8; ++c)
    {
        // The three bits of c choose the corner: 5 takes the largest x and z and the smallest y.
        const Vector p((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z);
        const Vector q = p * v;
        minX = std::fmin(minX, q.x);
        maxX = std::fmax(maxX, q.x);
        minY = std::fmin(minY, q.y);
        maxY = std::fmax(maxY, q.y);
        maxZ = std::fmax(maxZ, q.z);
    }
    // Orthographic, left-handed, depth 0 at near and 1 at far.
    const float zn = 0.1f, zf = maxZ + 1.6f;
    Matrix p = GIdentityMatrix;
    // Maps the cell's extent in light space onto -1 to 1. For x from -10 to 30 the scale is 0.05
    // and the offset -0.5, so 30 gives 1 and -10 gives -1.
    p.m[0][0] = 2.0f / (maxX - minX);
    p.m[1][1] = 2.0f / (maxY - minY);
    p.m[2][2] = 1.0f / (zf - zn);
    p.m[3][0] = (minX + maxX) / (minX - maxX);
    p.m[3][1] = (minY + maxY) / (minY - maxY);
    p.m[3][2] = zn / (zn - zf);
    // Vectors multiply from the left, so the view has to come before the projection.
    return v * p;
}

Plane Environment::GetShadowColor(int set) const
{
    if (set != 0 && set != 1)
        return Plane(0, 0, 0, 0);
    const Color c = shadowColor[set];
    // The plane is only a carrier for four floats, here red, green, blue and alpha from 0 to 1.
    return Plane(c.R() / 255.0f, c.G() / 255.0f, c.B() / 255.0f, c.A() / 255.0f);
}

// ---------------------------------------------------------------- demo records

bool Environment::WriteLightIds(GFile* file) const
{
    const uint32_t n = static_cast<uint32_t>(lightList.count);
    bool ok = Record::Write(file, n);
    for (int i = 0; i < lightList.count && ok; ++i)
        ok = Record::Write(file, lightList.data[i]->Id);
    return ok;
}

bool Environment::ReadLightIds(GFile* file)
{
    uint32_t n = 0;
    if (!Record::ReadCount(file, n, 4))
        return false;
    // The ids are collected first, so a list cut short leaves the lights now held as they were.
    DynamicArray<int32_t> ids;
    for (uint32_t i = 0; i < n; ++i)
    {
        int32_t id = 0;
        if (!Record::Read(file, id))
            return false;
        ids.Add(id);
    }
    // The writer always sends the whole list: it replaces the one held.
    RemoveLights();
    World* w = GEngine ? GEngine->world : nullptr;
    for (int i = 0; i < ids.count && w; ++i)
    {
        Entity* e = w->GetEntityByIndex(ids.data[i]);
        // The kind is checked before the cast. An id that names nothing, or an entity that is not
        // a light, is passed over without failing the record.
        if (e && e->Kind == EntityKindLight)
            AddLight(static_cast<Light*>(e));
    }
    return true;
}

bool Environment::DemoCalcSize(int& size, uint32_t& mask)
{
    const bool changed = Entity::DemoCalcSize(size, mask);
    // Adds what WriteLightIds writes, a four-byte count and four bytes an id: three lights add 16.
    // The size grows even when nothing changed, so callers must go by the result and not by the
    // size.
    size += 4 + 4 * lightList.count;
    return changed;
}

bool Environment::DemoWriteEntity(GFile* file)
{
    int size = 0;
    uint32_t mask = 0;
    // Has to be asked before the base writes, because packing stores the current values as the
    // last sent. Without this test an unchanged entity would put out its light ids with no record
    // in front of them.
    if (!DemoCalcSize(size, mask))
        return true;
    return Entity::DemoWriteEntity(file) && WriteLightIds(file);
}

// The light ids follow the entity's fields directly, so both parts must be read in this order.
bool Environment::DemoReadEntity(GFile* file) { return Entity::DemoReadEntity(file) && ReadLightIds(file); }

namespace
{
bool ReadDemoName(GFile* file, String& text)
{
    int8_t n = 0;
    if (!Record::Read(file, n))
        return false;
    // A negative count is read as an empty name. The largest, 127, leaves exactly one byte of the
    // buffer for the terminator.
    const int len = n < 0 ? 0 : n;
    char buffer[128];
    if (!Record::ReadBytes(file, buffer, len))
        return false;
    buffer[len] = 0;
    text = String(buffer);
    return true;
}

bool WriteFog(GFile* file, const FogParams& f)
{
    // The two words are written as floats. Kept[3] and Further are not part of the record.
    const float w0 = std::bit_cast<float>(f.Kept[0]), w1 = std::bit_cast<float>(f.Kept[1]);
    return Record::Write(file, f.Mode) && Record::Write(file, f.Start) && Record::Write(file, f.End) &&
           Record::Write(file, f.Density) && Record::Write(file, f.Color) && Record::Write(file, w0) &&
           Record::Write(file, w1) && Record::Write(file, f.Kept[2]);
}

bool ReadFog(GFile* file, FogParams& f)
{
    float w0 = 0, w1 = 0;
    // Starts from the present values, so the fields the record lacks survive, and a failed read
    // leaves the caller's fog unchanged.
    FogParams r = f;
    if (!(Record::Read(file, r.Mode) && Record::Read(file, r.Start) && Record::Read(file, r.End) &&
          Record::Read(file, r.Density) && Record::Read(file, r.Color) && Record::Read(file, w0) &&
          Record::Read(file, w1) && Record::Read(file, r.Kept[2])))
        return false;
    r.Kept[0] = std::bit_cast<uint32_t>(w0);
    r.Kept[1] = std::bit_cast<uint32_t>(w1);
    f = r;
    return true;
}
} // namespace

bool Environment::DemoWriteFull(GFile* file)
{
    // The base also resets its last-sent values, which makes the next small record carry the
    // fields afresh. From here on the first failed write stops the rest.
    bool ok = Entity::DemoWriteFull(file) && Record::Write(file, envFlags);
    for (Light& l : dirLights)
        ok = ok && l.DemoWriteFull(file);
    const uint32_t argb = ambient.argb;
    ok = ok && Record::Write(file, argb) && WriteFog(file, fog) && Record::Write(file, blendTime);
    const uint8_t planes = static_cast<uint8_t>(volume.UsedPlanes());
    ok = ok && Record::Write(file, planes);
    for (int i = 0; i < planes && ok; ++i)
        ok = Record::Write(file, volume.planes[i]);
    return ok && WriteLightIds(file);
}

bool Environment::DemoReadFull(GFile* file)
{
    // Begins at the environment flags: the names, scale and other entity fields that DemoWriteFull
    // puts first must already have been taken from the file.
    uint32_t flags = 0;
    if (!Record::Read(file, flags))
        return false;
    for (Light& l : dirLights)
    {
        // These seven fields come in the order in which Entity::DemoWriteFull writes them;
        // ReadLightPart takes the rest of each light.
        String resource, name;
        float scale = 1.0f, ttd = 0, fade = 0;
        uint32_t lightFlags = 0;
        int32_t group = 0;
        if (!(ReadDemoName(file, resource) && ReadDemoName(file, name) && Record::Read(file, scale) &&
              Record::Read(file, lightFlags) && Record::Read(file, ttd) && Record::Read(file, fade) &&
              Record::Read(file, group)))
            return false;
        l.ResourceName = resource;
        l.SetName(name);
        l.SetScale(scale);
        l.Flags = lightFlags & ~Light::FlagDynamic; // environment lights are in no world list
        l.timeToDie = ttd;
        l.fadeOutTime = fade;
        l.RenderGroup = group;
        if (!l.ReadLightPart(file))
            return false;
    }
    uint32_t argb = 0;
    float blend = 0;
    uint8_t planes = 0;
    if (!(Record::Read(file, argb) && ReadFog(file, fog) && Record::Read(file, blend) && Record::Read(file, planes)))
        return false;
    // Checked before the loop because the count indexes the fixed array of planes.
    if (planes > MaxPlanes)
    {
        ReportRefusal("ERROR: Environment record: %d volume planes refused (at most %d)\n", planes, MaxPlanes);
        return false;
    }
    ConvexVolume v;
    v.count = planes;
    for (int i = 0; i < planes; ++i)
        if (!Record::Read(file, v.planes[i]))
            return false;
    if (!ReadLightIds(file))
        return false;
    // Flags, ambient, blend time and volume are taken over only once the whole record has been
    // read. The directional lights and the fog are already replaced by then, so a failure further
    // on leaves those new and these old.
    envFlags = flags;
    ambient = Color(argb);
    blendTime = blend;
    volume = v;
    return true;
}
