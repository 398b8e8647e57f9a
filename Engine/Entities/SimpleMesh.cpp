/*
 * Serialises, checks, prepares and draws an indexed triangle mesh. Load fills a scratch mesh,
 * passes it through ValidateGeometry, copies the result into the live object and calls Init, which
 * derives the vertex range that Render later hands to the device. The tangent builders work on
 * demand from the vertices and the triangle list, and what they have built serves as their marker
 * for not building again. Render asks FillRenderInput for the textures and transforms of one
 * submesh at a time, so a deriving class can change the bindings without touching the draw loop.
 */
#include "Entities/SimpleMesh.h"

#include <cstring>
#include <initializer_list>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"

namespace
{
String BareName(const String& name)
{
    if (name.Size() == 0)
        return name;
    return String::StripExtension(String::BaseName(name));
}

// The threshold keeps a zero or nearly zero vector from being divided by its length, so degenerate
// input comes back unchanged instead of turning into infinities or NaNs.
Vector NormalizedOrSame(Vector v)
{
    if (v.Length() > 1e-7f)
        v.Normalize();
    return v;
}

// Accumulates the face tangents of the triangle list into tangents, using
// each vertex's first texture coordinate and the given normal.
template <class NormalOf, class UvOf>
void AccumulateTangents(const SimpleMesh& mesh, DynamicArray<Vector>& tangents, NormalOf normalOf, UvOf uvOf)
{
    const int v = mesh.vertices.count;
    // Stepping by three with t + 2 in range drops one or two leftover indices at the end of the
    // list.
    for (int t = 0; t + 2 < mesh.indices.count; t += 3)
    {
        const int i[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        // Indices are unsigned 16-bit values, so the upper bound is the one test needed before
        // they address vertices and tangents.
        if (i[0] >= v || i[1] >= v || i[2] >= v)
            continue;
        const Vector& p0 = mesh.vertices[i[0]].pos;
        const Vector e1 = mesh.vertices[i[1]].pos - p0;
        const Vector e2 = mesh.vertices[i[2]].pos - p0;
        const TexCoord a = uvOf(i[0]), b = uvOf(i[1]), c = uvOf(i[2]);
        const float ds1 = b.u - a.u, dt1 = b.v - a.v, ds2 = c.u - a.u, dt2 = c.v - a.v;
        // The determinant of the two texture-coordinate edges. It is zero when the triangle covers
        // no area in texture space, and the division below would then fail. With coordinates
        // (0,0), (1,0) and (0,1) the edges are ds1=1, dt1=0, ds2=0, dt2=1, so d is 1 and the
        // tangent is e1 normalized.
        const float d = dt2 * ds1 - ds2 * dt1;
        if (d == 0.0f)
            continue; // no usable texture direction
        const Vector tangent = NormalizedOrSame((e1 * dt2 - e2 * dt1) * (1.0f / d));
        for (int k = 0; k < 3; ++k)
        {
            const Vector n = normalOf(i[k]);
            // Removes the part of the tangent along the vertex normal, which assumes a unit
            // normal; a zero normal leaves the tangent as it is. Normalizing before adding gives
            // faces equal weight whatever their size.
            tangents[i[k]] += NormalizedOrSame(tangent - n * Dot(n, tangent));
        }
    }
}
} // namespace

// The order of fields here is the block's layout and has to stay in step with Load. The && chain
// stops at the first failed write. Of a submesh, just the texture name, first index and primitive
// count are stored.
bool SimpleMesh::Save(GFile* file) const
{
    bool ok = Record::WriteString(file, extraName) && Record::WriteString(file, lightMapName) &&
              Record::WriteString(file, normalMapName);
    ok = ok && Record::Write(file, static_cast<uint32_t>(submeshes.count));
    for (int i = 0; ok && i < submeshes.count; ++i)
        ok = Record::WriteString(file, submeshes[i].textureName) && Record::Write(file, submeshes[i].firstIndex) &&
             Record::Write(file, submeshes[i].primitiveCount);
    return ok && Record::WriteArray(file, indices) && Record::WriteArray(file, stripIndices) &&
           Record::WriteArray(file, vertices) && Record::WriteArray(file, normals) &&
           Record::WriteArray(file, tangents);
}

bool SimpleMesh::Load(GFile* file)
{
    // Read into a scratch mesh, so that a refused block changes nothing.
    SimpleMesh m;
    // ReadString leaves its target alone when the stored count is 0, so the scratch mesh starts
    // with the current names and an absent name keeps the present value.
    m.extraName = extraName;
    m.lightMapName = lightMapName;
    m.normalMapName = normalMapName;
    bool ok = Record::ReadString(file, m.extraName) && Record::ReadString(file, m.lightMapName) &&
              Record::ReadString(file, m.normalMapName);
    uint32_t s = 0;
    // A submesh record is at least a 4-byte count and two 4-byte numbers.
    ok = ok && Record::ReadCount(file, s, 12);
    if (ok && s > 0)
        m.submeshes.Resize(static_cast<int>(s));
    for (uint32_t i = 0; ok && i < s; ++i)
    {
        Submesh& sub = m.submeshes[static_cast<int>(i)];
        ok = Record::ReadString(file, sub.textureName) && Record::Read(file, sub.firstIndex) &&
             Record::Read(file, sub.primitiveCount);
        // A stored count of 0 leaves the submesh's default name "notex" in place.
        if (ok)
            sub.textureName = BareName(sub.textureName);
    }
    ok = ok && Record::ReadArray(file, m.indices) && Record::ReadArray(file, m.stripIndices) &&
         Record::ReadArray(file, m.vertices) && Record::ReadArray(file, m.normals);
    uint32_t t = 0;
    // Stored tangents are stepped over, not read: 12 bytes each, relative to the current position,
    // so that the file ends up just past the block. ReadCount has already made sure that many
    // bytes remain.
    ok = ok && Record::ReadCount(file, t, 12) && file->Seek(static_cast<int64_t>(t) * 12, 1) == 0;
    if (!ok)
    {
        ReportRefusal("ERROR: Mesh block: cut short\n");
        return false;
    }
    // Normals are optional, but when present they are looked up by vertex number, so the two
    // counts must agree.
    if (m.normals.count != 0 && m.normals.count != m.vertices.count)
    {
        ReportRefusal("ERROR: Mesh block: %d normals for %d vertices\n", m.normals.count, m.vertices.count);
        return false;
    }
    // Runs on the scratch mesh before the first member is assigned, so a refusal here leaves the
    // live mesh untouched.
    if (!m.ValidateGeometry("Mesh block"))
        return false;
    m.lightMapName = BareName(m.lightMapName);
    m.normalMapName = BareName(m.normalMapName);
    extraName = m.extraName;
    lightMapName = m.lightMapName;
    normalMapName = m.normalMapName;
    submeshes = m.submeshes;
    indices = m.indices;
    stripIndices = m.stripIndices;
    // With normals (the two-coordinate-set layout) the word after each
    // position is kept as the whole number of the real it holds.
    if (m.normals.count)
        for (int i = 0; i < m.vertices.count; ++i)
            m.vertices[i].col.color = TruncatedVertexWord(m.vertices[i].col.color);
    if (m.vertices.count)
        vertices = m.vertices;
    normals = m.normals;
    // An empty array lets MakeTangents build tangents for the new geometry; it returns at once
    // when it finds some.
    tangents.Clear();
    // Has to come after the copies, since it reads the live index lists, submeshes and vertex
    // count.
    Init();
    return true;
}

bool SimpleMesh::ValidateGeometry(char const* label) const
{
    const int v = vertices.count;
    if (v > MaxVertices)
    {
        ReportRefusal("ERROR: %s: %d vertices (at most %d)\n", label, v, MaxVertices);
        return false;
    }
    for (const DynamicArray<uint16_t>* list : {&indices, &stripIndices})
    {
        // The largest index first (a loop the compiler runs many lanes
        // wide); only a list that holds one too large is searched for it.
        const uint16_t* at = list->data;
        const int n = list->count;
        unsigned largest = 0;
        for (int i = 0; i < n; ++i)
            largest = at[i] > largest ? at[i] : largest;
        if (n == 0 || int(largest) < v)
            continue;
        for (int i = 0; i < n; ++i)
            if (at[i] >= v)
            {
                ReportRefusal("ERROR: %s: index %d outside %d vertices\n", label, at[i], v);
                return false;
            }
    }
    // Submesh ranges refer to the strip whenever there is one, otherwise to the triangle list;
    // Init makes the same choice.
    const bool strip = stripIndices.count > 0;
    const int64_t listSize = strip ? stripIndices.count : indices.count;
    for (int i = 0; i < submeshes.count; ++i)
    {
        const Submesh& sub = submeshes[i];
        // A strip of n triangles takes n + 2 indices and a list takes 3n: 10 triangles need 12 or
        // 30. A run of none needs 0, not 2. The 64-bit arithmetic keeps large counts from a file
        // from overflowing before the comparison.
        const int64_t used = sub.primitiveCount == 0 ? 0 : (strip ? sub.primitiveCount + 2LL : sub.primitiveCount * 3LL);
        if (sub.firstIndex < 0 || sub.primitiveCount < 0 || sub.firstIndex + used > listSize)
        {
            ReportRefusal("ERROR: %s: submesh %d (indices %d, %d triangles) outside %lld indices\n", label, i, sub.firstIndex,
                       sub.primitiveCount, static_cast<long long>(listSize));
            return false;
        }
    }
    return true;
}

// Scans each submesh's run of indices for its smallest and largest vertex number. Without any
// indices the stored ranges stay as they were.
void SimpleMesh::Init()
{
    const DynamicArray<uint16_t>* list = stripIndices.count ? &stripIndices : (indices.count ? &indices : nullptr);
    if (!list)
        return;
    for (int j = 0; j < submeshes.count; ++j)
    {
        int begin = submeshes[j].firstIndex;
        // A run ends where the next submesh starts, or at the end of the list for the last one;
        // primitiveCount is not consulted. This relies on submeshes being ordered by firstIndex.
        int end = j + 1 < submeshes.count ? submeshes[j + 1].firstIndex : list->count;
        if (begin < 0)
            begin = 0;
        if (end > list->count)
            end = list->count;
        int lowest = vertices.count, highest = 0;
        if (begin < end)
        {
            const uint16_t* at = list->data;
            unsigned low = 0xFFFFu, high = 0;
            for (int i = begin; i < end; ++i)
            {
                low = at[i] < low ? at[i] : low;
                high = at[i] > high ? at[i] : high;
            }
            lowest = int(low) < lowest ? int(low) : lowest;
            highest = int(high);
        }
        submeshes[j].lowestVertex = lowest;
        // Both ends are counted: indices 4 to 9 give a span of 6. An empty run in a mesh of 100
        // vertices gives 0 - 100 + 1 = -99, which Render takes as no known span.
        submeshes[j].vertexSpan = highest - lowest + 1;
    }
}

void SimpleMesh::SetTextureName(int kind, const String& name)
{
    switch (kind)
    {
    case 1: blendMask.name = name; break;
    case 2: normalMapName = name; break;
    case 4: cubeMapName = name; break;
    default: return;
    }
    // The kind doubles as its flag bit, so setting kinds 1 and 4 leaves 5. Other kinds, a combined
    // 3 included, have returned before this point.
    textureNameFlags |= static_cast<uint32_t>(kind);
}

void SimpleMesh::MakeTangents()
{
    if (tangents.count)
        return;
    tangents.Resize(vertices.count);
    // The face tangents are summed onto these entries, so they must start from zero.
    for (int i = 0; i < tangents.count; ++i)
        tangents[i] = Vector(0, 0, 0);
    AccumulateTangents(
        *this, tangents, [&](int i) { return vertices[i].lit.normal; }, [&](int i) { return vertices[i].lit.uv; });
    for (int i = 0; i < tangents.count; ++i)
        tangents[i] = NormalizedOrSame(tangents[i]);
}

void SimpleMesh::MakeTangentsTU2()
{
    if (tangentBases.count)
        return;
    const bool haveNormals = normals.count == vertices.count;
    auto normalOf = [&](int i) { return haveNormals ? normals[i] : Vector(0, 0, 0); };
    // Tangents that already match the vertex count are reused. Those built here stay as
    // unnormalized sums; just the copy placed in tangentBases is normalized.
    if (tangents.count != vertices.count)
    {
        tangents.Resize(vertices.count);
        for (int i = 0; i < tangents.count; ++i)
            tangents[i] = Vector(0, 0, 0);
        AccumulateTangents(*this, tangents, normalOf, [&](int i) { return vertices[i].col.uv; });
    }
    tangentBases.Resize(vertices.count);
    for (int i = 0; i < vertices.count; ++i)
        tangentBases[i] = MeshTangentBasis{normalOf(i), NormalizedOrSame(tangents[i])};
}

uint32_t SimpleMesh::TruncatedVertexWord(uint32_t word)
{
    float real;
    std::memcpy(&real, &word, sizeof real);
    int32_t whole = 0;
    // Converting a real outside the integer's range is undefined in C++, so both ends are handled
    // before the cast. A NaN fails all three comparisons and keeps the 0. The word 0x40200000
    // holds 2.5 and becomes 2.
    if (real >= 2147483648.0f)
        whole = INT32_MAX;
    else if (real <= -2147483648.0f)
        whole = INT32_MIN;
    else if (real == real)
        whole = static_cast<int32_t>(real); // toward zero
    return static_cast<uint32_t>(whole);
}

// The input keeps pointers into the caller's transforms array, which needs room for two entries
// and must outlive the use of the input. Slot 3 is not set here.
void SimpleMesh::FillRenderInput(int s, MaterialInput& input, TextureTransform* transforms) const
{
    const Submesh& sub = submeshes[s];
    input.Textures[0] = sub.colorMap;
    input.Textures[1] = lightMapTexture;
    input.Textures[2] = sub.normalMap;
    input.Textures[4] = cubeMapTexture;
    input.Textures[5] = sub.blendLayer.texture;
    input.Textures[6] = blendMask.texture;
    input.Textures[7] = sub.emissiveMap;
    input.Textures[8] = sub.glossMap;
    transforms[0] = TextureTransform{sub.colorLayer.a, sub.colorLayer.b, sub.colorLayer.tile.u, sub.colorLayer.tile.v,
                                     sub.colorLayer.last};
    transforms[1] = TextureTransform{sub.blendLayer.a, sub.blendLayer.b, sub.blendLayer.tile.u, sub.blendLayer.tile.v,
                                     sub.blendLayer.last};
    input.Transforms[0] = &transforms[0];
    input.Transforms[1] = &transforms[1];
}

int SimpleMesh::Render(Material* material)
{
    RenderDevice* device = MaterialSystem::Device();
    if (!material || material->PassCount <= 0 || submeshes.count == 0 || !device)
        return 0;
    int drawn = 0;
    for (int p = 0; p < material->PassCount; ++p)
    {
        material->SetRenderState(material->Passes[p]);
        // Restarted for each pass, so the result counts submeshes, not draws: two passes over
        // three drawable submeshes make six draws and return 3.
        drawn = 0;
        for (int s = 0; s < submeshes.count; ++s)
        {
            const Submesh& sub = submeshes[s];
            // A run of no triangles has nothing to draw.
            if (!sub.enabled || sub.primitiveCount <= 0)
                continue;
            MaterialInput input;
            TextureTransform transforms[2];
            FillRenderInput(s, input, transforms);
            material->SetTextures(material->Passes[p], &input);
            // Falls back to the whole vertex count when the span is not positive, as before Init
            // has run or after an empty run.
            const int span = sub.vertexSpan > 0 ? sub.vertexSpan : vertices.count;
            device->Draw(primitiveKind, sub.firstIndex, sub.primitiveCount, sub.lowestVertex, span, 0);
            ++drawn;
        }
    }
    return drawn;
}

void SimpleMesh::SetTexturesPriority(uint32_t priority)
{
    RenderDevice* device = MaterialSystem::Device();
    if (!device)
        return;
    // A texture shared by several submeshes is simply given the same priority again.
    for (int s = 0; s < submeshes.count; ++s)
        if (Texture* t = submeshes[s].colorMap)
            device->SetTexturePriority(t, priority);
    for (Texture* t : {normalMapTexture, lightMapTexture, cubeMapTexture})
        if (t)
            device->SetTexturePriority(t, priority);
}
