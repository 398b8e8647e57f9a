/*
 * Projects a picture onto a world mesh by collecting the mesh triangles that lie in a unit box
 * around the hit point, then ages, draws and records the result. The overloads taking vectors
 * build a spawn matrix and pass it to the matrix overload, which fills the vertex array in the
 * mesh's own space. Tick turns the remaining time into a fade colour, and Draw applies that colour
 * to the vertices, either through a shared batch or with a draw call of its own. Records hold the
 * finished vertices, so loading one does not cut the mesh again.
 */
#include "Entities/Decal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Math/Plane.h"
#include "Core/Math/Random.h"
#include "Entities/RecordIO.h"
#include "Render/Decals/DecalEffect.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

int Decal::DecalCount = 0;

namespace
{
// Measured in decal space, where the box is 1 wide, so it amounts to a thousandth of the decal's
// size.
constexpr float kClipTolerance = 0.001f;

bool Finite(const Matrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gives a zero vector for a length near zero instead of dividing by it. A zero normal thus ends as
// a flat matrix, which Spawn refuses.
Vector Normalized(Vector v)
{
    const float len = v.Length();
    return len > 1e-20f ? v * (1.0f / len) : Vector(0, 0, 0);
}

// Axes go into the rows and the position into the last row, matching the row-vector products used
// here: a decal-space point times this matrix is a world point.
Matrix FromRows(const Vector& x, const Vector& y, const Vector& z, const Vector& p)
{
    Matrix s = GIdentityMatrix;
    s.m[0][0] = x.x, s.m[0][1] = x.y, s.m[0][2] = x.z, s.m[0][3] = 0;
    s.m[1][0] = y.x, s.m[1][1] = y.y, s.m[1][2] = y.z, s.m[1][3] = 0;
    s.m[2][0] = z.x, s.m[2][1] = z.y, s.m[2][2] = z.z, s.m[2][3] = 0;
    s.m[3][0] = p.x, s.m[3][1] = p.y, s.m[3][2] = p.z, s.m[3][3] = 1;
    return s;
}

// Decal-space clip planes (positive inside): y >= -0.5, y <= 0.5,
// x >= -0.5, x <= 0.5, and with a depth z >= -0.5, z <= 0.5.
const Plane kPlanes[6] = {Plane(0, 1, 0, -0.5f), Plane(0, -1, 0, -0.5f), Plane(1, 0, 0, -0.5f),
                          Plane(-1, 0, 0, -0.5f), Plane(0, 0, 1, -0.5f), Plane(0, 0, -1, -0.5f)};
} // namespace

Decal::Decal(DecalEffect* e) : Entity(EntityKindDecal), effect(e)
{
    timeLeft = e ? e->lifeTime : 0.0f;
    // A missing effect or one without a life time makes the decal permanent, and Tick then leaves
    // it alone.
    permanent = timeLeft <= 0.0f ? 1 : 0;
    RenderGroup = 3;
    const float s = e ? e->scale : 1.0f;
    // A provisional box; a spawn that gets as far as collecting triangles replaces it with one
    // fitted to the vertices.
    LocalBox = BoundingBox(Vector(-s, -s, -s), Vector(s, s, s));
    WorldBox = LocalBox; // the world matrix is the identity here
    ++DecalCount;
}

Decal::~Decal() { --DecalCount; }

// ---------------------------------------------------------------- spawning

void Decal::AddTriangle(const SimpleVertex& a, const SimpleVertex& b, const SimpleVertex& c)
{
    // Takes a whole triangle or nothing, so vertexCount stays a multiple of three, which
    // ReadFields insists on.
    if (vertexCount + 3 > MAX_ELEMS)
        return;
    vertices[vertexCount++] = a;
    vertices[vertexCount++] = b;
    vertices[vertexCount++] = c;
}

bool Decal::Spawn(Entity* t, const Matrix& s)
{
    // The kind test must come first: the cast to WorldMesh further down relies on it.
    if (!t || t->Kind != EntityKindWorldMesh || t->RenderGroup == 2)
        return false;
    spawnMatrix = s;
    target = t;
    vertexCount = 0;
    if (parent)
        return true;
    if (!effect || !Finite(s) || !Finite(t->WorldMatrix))
        return false;
    // A flat spawn matrix (a zero normal or size) or mesh has no inverse.
    const float ds = s.Determinant(), dw = t->WorldMatrix.Determinant();
    // The negated comparisons refuse a NaN determinant as well as one near zero.
    if (!(std::fabs(ds) > 1e-20f) || !(std::fabs(dw) > 1e-20f) || !std::isfinite(ds) || !std::isfinite(dw))
        return false;
    const Matrix sInverse = s.Inverse();
    // Mesh space to world, then world to decal space, where the picture covers -0.5..0.5 in x and
    // y. Its inverse brings cut corners back to mesh space, so the stored vertices can be drawn
    // with the world matrix.
    const Matrix toDecal = t->WorldMatrix * sInverse;
    const Matrix fromDecal = toDecal.Inverse();
    if (!Finite(sInverse) || !Finite(fromDecal))
        return false; // a flat spawn matrix or mesh: nothing lies under it
    // Attached only after the matrices have passed, so a refusal above leaves the target without a
    // new child.
    t->RegisterChild(this, true, NoJoint);

    // Row 2 of the spawn matrix is the direction into the surface. It is moved to mesh space so
    // that it can be compared with normals computed from mesh vertices.
    const Vector axis = Normalized(TransformNormal(s.GetRow(2), t->WorldMatrix.Inverse()));
    // Without a depth scale only the four side planes apply, and the decal reaches through the
    // mesh at any depth.
    const int planes = effect->depthScale > 0.0f ? 6 : 4;
    auto* mesh = static_cast<WorldMesh*>(t);
    // Drops an incomplete last triangle: 10 indices are treated as 9.
    const int indices = mesh->indices.count - mesh->indices.count % 3;
    const int vertexTotal = mesh->vertices.count;
    // Shifts decal coordinates from -0.5..0.5 to 0..1, with u taken from y and v from x. The white
    // colour is a placeholder that Draw overrides with the current one.
    auto corner = [&](const Vector& local, const Vector& d) {
        return SimpleVertex(local, 0xFFFFFFFFu, TexCoord(d.y + 0.5f, d.x + 0.5f));
    };
    for (int i = 0; i < indices && vertexCount <= MaxSpawnVertices - 2; i += 3)
    {
        const int i0 = mesh->indices[i], i1 = mesh->indices[i + 1], i2 = mesh->indices[i + 2];
        if (i0 >= vertexTotal || i1 >= vertexTotal || i2 >= vertexTotal)
            continue;
        const Vector p[3] = {mesh->vertices[i0].pos, mesh->vertices[i1].pos, mesh->vertices[i2].pos};
        // The threshold is a cosine. A triangle facing straight out of the surface scores 1 and
        // one facing away scores -1, so 0 drops the back faces and 0.5 keeps those within 60
        // degrees. At -1 or below the test is skipped.
        if (effect->cullBackFaces > -1.0f)
        {
            const Vector n = Normalized(Cross(p[1] - p[0], p[2] - p[0]));
            // Facing is measured against the way back out of the surface
            // (the level's meshes are wound so that this cross product
            // points out of their front face).
            if (effect->cullBackFaces > -Dot(n, axis))
                continue;
        }
        const Vector d[3] = {p[0] * toDecal, p[1] * toDecal, p[2] * toDecal};
        bool outside = false;
        // Rejects a triangle only when all three corners lie beyond the same plane. A large one
        // that misses the box diagonally can pass and is left to the cutting below.
        for (int k = 0; k < planes && !outside; ++k)
            outside = kPlanes[k].Distance(d[0]) < 0 && kPlanes[k].Distance(d[1]) < 0 && kPlanes[k].Distance(d[2]) < 0;
        if (outside)
            continue;
        // Uncut triangles go in whole, so their texture coordinates may run outside 0..1.
        if (!effect->cutTris)
        {
            AddTriangle(corner(p[0], d[0]), corner(p[1], d[1]), corner(p[2], d[2]));
        }
        else
        {
            ConvexPolygon poly;
            poly += d[0];
            poly += d[1];
            poly += d[2];
            bool gone = false;
            for (int k = 0; k < planes && !gone; ++k)
            {
                ConvexPolygon front, back;
                // The planes are positive inside, so the front part is what remains in the box. It
                // becomes the input for the next plane; a result other than 0 or 2 means nothing
                // is left.
                const int r = poly.Split(kPlanes[k], front, back, kClipTolerance);
                if (r == 0 || r == 2)
                    poly = front;
                else
                    gone = true;
            }
            const int n = gone ? 0 : poly.UsedVerts();
            // Splits the convex polygon into a fan around corner 0: five corners give (0,1,2),
            // (0,2,3) and (0,3,4).
            for (int k = 1; k + 1 < n && vertexCount <= MaxSpawnVertices - 2; ++k)
            {
                // Positions return to mesh space, while the texture coordinates come from the
                // decal-space corner.
                AddTriangle(corner(poly.verts[0] * fromDecal, poly.verts[0]),
                            corner(poly.verts[k] * fromDecal, poly.verts[k]),
                            corner(poly.verts[k + 1] * fromDecal, poly.verts[k + 1]));
            }
        }
        // The count grows in threes, so 123 lets the loop go on and 126 ends it.
        if (vertexCount > 124)
            break;
    }
    BoxFromVertices();
    UpdateTransform(true);
    return vertexCount > 0;
}

bool Decal::Spawn(Entity* t, const Vector& position, const Vector& normal)
{
    const float size = (effect ? effect->scale : 1.0f) * decalScale;
    // The decal looks into the surface, against the normal. Its length sets the depth of the box,
    // so a larger depthScale reaches further in.
    Vector z = normal * -1.0f;
    if (effect && effect->depthScale > 0.0f)
        z = z * effect->depthScale;
    const Vector a = MinorAxis(z);
    // Normalising before scaling keeps the width and height independent of the depth put into z.
    Vector x = Normalized(Cross(a, z)) * size;
    Vector y = Normalized(Cross(z, x)) * size;
    Matrix s = FromRows(x, y, z, position);
    if (!permanent)
    {
        // The factor makes a random value of 32767 a full turn: 32767 * 0.00019175345 = 6.2832.
        const float angle = float(GRand()) * 0.00019175345f;
        Matrix roll;
        roll.SetRotationAxis(angle, 0, 0, 1);
        // With row vectors the left matrix acts first, so the roll turns the picture about the
        // decal's own z axis and leaves its position alone.
        s = roll * s;
    }
    return Spawn(t, s);
}

bool Decal::Spawn(Entity* t, const Vector& position, const Vector& normal, const Vector& right, const Vector& up)
{
    const float size = (effect ? effect->scale : 1.0f) * decalScale;
    Vector z = normal * -1.0f;
    if (effect && effect->depthScale > 0.0f)
        z = z * effect->depthScale;
    // The given axes are not normalised, so their lengths also scale the decal. No random roll is
    // added, which keeps the caller's orientation.
    return Spawn(t, FromRows(right * size, up * size, z, position));
}

void Decal::SetTexture(const String& name)
{
    MaterialSystem* materials = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    // Checked before anything changes, so a refused name leaves the earlier name and texture in
    // place.
    if (!DecalEffect::IsSafeTextureName(name.AsChar()))
    {
        GFileManager::LogFileError("ERROR: decal texture name \"%.80s\" leaves the decal textures; not set\n",
                                   name.AsChar());
        return;
    }
    textureName = name;
    if (!materials)
        return;
    if (texture)
        materials->ReleaseTexture(texture, false);
    texture = materials->CreateTexture((String("Decals/") + name).AsChar(), 0, 0, false);
}

void Decal::BoxFromVertices()
{
    LocalBox.Reset();
    for (int i = 0; i < vertexCount; ++i)
        LocalBox += vertices[i].pos;
    // An empty decal gets a box of zero extent at the origin instead of the reset state.
    if (vertexCount == 0)
        LocalBox = BoundingBox(Vector(0, 0, 0), Vector(0, 0, 0));
}

// ---------------------------------------------------------------- life

void Decal::Tick(float step)
{
    if (permanent || !effect)
        return;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    // Effects with a frame rate age in plain time, in step with their frames. For others
    // KeepDecals stops the ageing, and DecalsStayTime is a rate: 2 uses the time up twice as fast.
    if (effect->fps > 0.0f)
        timeLeft -= step;
    else if (!(g && g->KeepDecals))
        timeLeft -= (g ? g->DecalsStayTime : 1.0f) * step;
    if (timeLeft < 0.0f)
    {
        // The deletion is delayed because this runs inside the decal's own Tick; the colour stays
        // zero until then.
        color = 0;
        if (world)
            world->DeleteEntityDelayed(this);
        return;
    }
    // timeLeft is not negative here, so passing this test means decayTime is above zero and the
    // division is sound. With 0.5 s left of a decayTime of 2, 63.75 is cut to 63 and the colour
    // becomes 0x3F3F3F3F.
    if (timeLeft < effect->decayTime)
    {
        const uint32_t a = uint32_t(timeLeft / effect->decayTime * 255.0f) & 0xFF;
        color = a * 0x01010101u;
    }
}

// ---------------------------------------------------------------- drawing

void Decal::Draw(RenderDevice* device, int flags)
{
    if (!(uint32_t(flags) & DrawFlag) || vertexCount <= 0 || !effect || !device)
        return;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    DecalLibrary* library = g ? g->decals : nullptr;
    if (!library)
        return;
    const float age = effect->lifeTime - timeLeft;
    // Picks the frame for the decal's age and holds the last one instead of looping: at 10 fps,
    // age 0.35 gives frame 3, and with 4 frames age 2 still gives 3. The value is limited before
    // the conversion because int cannot hold every float.
    auto frameOf = [&](int frames) {
        const float f = age * effect->fps;
        int frame = std::isfinite(f) && f > 0.0f ? (f < 1.0e6f ? int(f) : 1000000) : 0;
        if (frame > frames - 1)
            frame = frames - 1;
        return frame < 0 ? 0 : frame;
    };
    if (effect->batchIndex >= 0)
    {
        DecalBatch* batch = library->Batch(effect->batchIndex);
        if (!batch)
            return;
        Texture const* tex = effect->texture;
        if (effect->atlasFrames > 0 && tex && tex->Width > 0 && tex->Height > 0)
        {
            const int frame = frameOf(effect->atlasFrames);
            const int w = tex->Width, h = tex->Height;
            int columns = w / effect->tileWidth;
            if (columns < 1)
                columns = 1; // a tile wider than the texture: one column
            const float du = float(effect->tileWidth) / float(w), dv = float(effect->tileHeight) / float(h);
            // Frames run left to right, then down. With a 256 x 256 texture and 64 x 64 tiles
            // there are 4 columns, so frame 5 is column 1, row 1, and both left and top are 0.25.
            const float left = float(frame % columns) * du, right = left + du;
            const float top = float(frame / columns) * dv, bottom = top + dv;
            const TexCoord quad[6] = {TexCoord(right, top),   TexCoord(right, bottom), TexCoord(left, bottom),
                                      TexCoord(right, top),   TexCoord(left, bottom),  TexCoord(left, top)};
            for (int i = 0; i < vertexCount; ++i)
            {
                vertices[i].color = color;
                // The tile covers two triangles, so just the first six vertices get its corners;
                // later ones keep the coordinates from the spawn.
                if (i < 6)
                    vertices[i].uv = quad[i];
            }
        }
        else
        {
            for (int i = 0; i < vertexCount; ++i)
                vertices[i].color = color;
        }
        // The matrix goes along because the vertices are in mesh space. Nothing is drawn by this
        // decal itself on this path.
        batch->Append(vertexCount, vertices, &WorldMatrix);
        return;
    }

    SimpleVertex* p = library->ring.Lock(vertexCount);
    if (!p)
        return;
    // The colour goes with the copy, so these decals fade as batched ones do.
    for (int i = 0; i < vertexCount; ++i)
    {
        p[i] = vertices[i];
        p[i].color = color;
    }
    device->UnlockStream(library->ring.stream);
    // A texture set on the decal itself wins over the effect's. The batched path above does not
    // look at it.
    Texture* tex = texture ? texture : effect->texture;
    if (tex && effect->fps > 0.0f && tex->FrameCount > 0)
    {
        int frames = tex->FrameCount < Texture::MaxFrames ? tex->FrameCount : Texture::MaxFrames;
        // When the device does not know the frame's id, the base texture stays in use.
        if (Texture* frame = device->GetTexture(tex->FrameIds[frameOf(frames)]))
            tex = frame;
    }
    View* view = g->GetActiveView();
    const Matrix worldToScreen = view ? view->MainViewport.WorldToScreen : Matrix(GIdentityMatrix);
    // Mesh space to world to screen, then transposed so that each shader register holds the
    // factors of one output component.
    const Matrix vc = (WorldMatrix * worldToScreen).Transpose();
    device->SetVertexShaderConstantF(0, &vc.m[0][0], 4);
    device->SetStreams(&library->ring.stream, 1, -1, 0);
    if (!effect->material)
        return;
    effect->material->SetRenderState();
    MaterialInput input;
    input.Textures[0] = tex;
    effect->material->SetTextures(&input);
    device->Draw(PrimitiveTriangleList, library->ring.start, vertexCount / 3, -1, -1, 0);
}

// ---------------------------------------------------------------- records

bool Decal::WriteFields(GFile* file)
{
    bool ok = Record::WriteString(file, textureName) && Record::Write(file, decalScale) &&
              Record::Write(file, color) && Record::Write(file, timeLeft) && Record::Write(file, permanent);
    for (int r = 0; r < 4 && ok; ++r)
        for (int c = 0; c < 4 && ok; ++c)
            ok = Record::Write(file, spawnMatrix.m[r][c]);
    // The count precedes the vertices because ReadFields needs it to know how many follow.
    ok = ok && Record::Write(file, vertexCount);
    for (int i = 0; i < vertexCount && ok; ++i)
        ok = Record::Write(file, vertices[i].pos) && Record::Write(file, vertices[i].color) &&
             Record::Write(file, vertices[i].uv.u) && Record::Write(file, vertices[i].uv.v);
    return ok;
}

bool Decal::ReadFields(GFile* file)
{
    String name;
    float sc = 0, left = 0;
    uint32_t argb = 0;
    uint8_t perm = 0;
    Matrix s;
    int32_t count = 0;
    if (!(Record::ReadString(file, name) && Record::Read(file, sc) && Record::Read(file, argb) &&
          Record::Read(file, left) && Record::Read(file, perm)))
        return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!Record::Read(file, s.m[r][c]))
                return false;
    // The count is checked before it drives the loop into the fixed local array and the copy into
    // the member array.
    if (!Record::Read(file, count) || count < 0 || count > MaxSpawnVertices || count % 3 != 0)
        return false;
    if (!std::isfinite(sc) || !std::isfinite(left) || !Finite(s))
        return false;
    if (name.Len() > 0 && !DecalEffect::IsSafeTextureName(name.AsChar()))
        return false;
    // Vertices are gathered here first, so a record that breaks off or holds a bad number leaves
    // the current decal as it was.
    SimpleVertex read[MAX_ELEMS];
    for (int i = 0; i < count; ++i)
    {
        SimpleVertex& v = read[i];
        if (!(Record::Read(file, v.pos) && Record::Read(file, v.color) && Record::Read(file, v.uv.u) &&
              Record::Read(file, v.uv.v)))
            return false;
        if (!Finite(v.pos) || !std::isfinite(v.uv.u) || !std::isfinite(v.uv.v))
            return false;
    }
    if (name.Len() > 0)
        SetTexture(name);
    decalScale = sc;
    color = argb;
    timeLeft = left;
    permanent = perm ? 1 : 0;
    spawnMatrix = s;
    vertexCount = count;
    std::memcpy(static_cast<void*>(vertices), read, sizeof(SimpleVertex) * size_t(count));
    // The box is not part of the record and is rebuilt from the positions just copied.
    BoxFromVertices();
    return true;
}

bool Decal::SaveEntity(GFile* file)
{
    // LoadEntity expects the magic number first, so this header must be consumed before it is
    // called.
    WriteCreationHeader(file, *this, Scale, 0);
    if (!Record::Write(file, EntityMagic))
        return false;
    return Entity::SaveEntity(file) && WriteFields(file);
}

bool Decal::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    return ReadFields(file);
}

bool Decal::DemoWriteFull(GFile* file)
{
    return Entity::DemoWriteFull(file) && WriteFields(file);
}

bool Decal::DemoReadFull(GFile* file)
{
    // Reads only the decal's own fields; the entity part written ahead of them by DemoWriteFull
    // must be consumed by then.
    if (!ReadFields(file))
        return false;
    UpdateTransform(true);
    return true;
}
