/*
 * Parse turns description text into Items, and Build hands them on to three outputs: MakeMesh
 * makes the geometry for the mesh package, LevelScript writes the entities as Lua, and boxes and
 * zones marked as objects go into the object package. The functions share no state beyond the Item
 * list, whose order carries through to every output. Parse settles how many points and numbers an
 * item holds, and MakeMesh and LevelScript index them without checking, so an Item made by other
 * means must keep the same counts.
 */
#include "Tools/LevelBuilder/LevelBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Core/Object/ObjectPackage.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

namespace LevelBuilder
{
namespace
{
// Appends to out and stops at the first value that does not read, so a failed call may leave some
// points behind; Parse then drops the whole item.
bool ReadPoints(std::istringstream& in, int n, std::vector<Vector>& out)
{
    for (int i = 0; i < n; ++i)
    {
        Vector v;
        if (!(in >> v.x >> v.y >> v.z))
            return false;
        out.push_back(v);
    }
    return true;
}

// How many metres of the level one repeat of a texture covers.
constexpr float kMetresPerRepeat = 2.0f;

// A point's texture coordinate on a face: the point projected along the
// face's main axis, in repeats, so that a texture keeps its scale whatever
// the face's size and runs on across neighbouring faces. On walls v runs
// down the height, so that courses and rows lie level.
TexCoord PlanarCoord(const Vector& p, const Vector& front)
{
    const float ax = std::fabs(front.x), ay = std::fabs(front.y), az = std::fabs(front.z);
    // Ties go to y first, then x. A floor point (4, 0, 6) gets (2, 3); the point (0, 3, 5) on a
    // wall facing x gets (2.5, -1.5).
    if (ay >= ax && ay >= az)
        return TexCoord(p.x / kMetresPerRepeat, p.z / kMetresPerRepeat);
    if (ax >= az)
        return TexCoord(p.z / kMetresPerRepeat, -p.y / kMetresPerRepeat);
    return TexCoord(p.x / kMetresPerRepeat, -p.y / kMetresPerRepeat);
}

// The front may have any length, since only its direction counts. Each face gets four vertices of
// its own, because neighbouring faces need other normals and texture coordinates at the same
// corner. A trough, the largest mesh made here, has 3 * 6 * 4 = 72 vertices, well within the
// 16-bit indices.
void AddFace(WorldMesh& m, const Vector (&corner)[4], const Vector& front)
{
    // Two triangles, each wound so that (P1 - P0) x (P2 - P0) points to the
    // front; the vertex normal is the front's.
    const int base = m.vertices.count;
    Vector n = front;
    n.Normalize();
    for (int i = 0; i < 4; ++i)
        m.vertices.Add(MeshVertex(corner[i], n, PlanarCoord(corner[i], front)));
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : tris)
    {
        int a = t[0], b = t[1], c = t[2];
        // Callers may list corners in either direction round the face. The low-x face of a box,
        // corners 0, 2, 6, 4, gives a cross product along +x against a front of -x, so its first
        // triangle is stored as 0, 2, 1.
        if (Dot(Cross(corner[b] - corner[a], corner[c] - corner[a]), front) < 0)
            std::swap(b, c);
        for (int k : {a, b, c})
            m.indices.Add(static_cast<uint16_t>(base + k));
    }
}
// Names that may stand quoted in the level script as they are.
bool PlainName(const std::string& s)
{
    // Quoted adds quotes without escaping anything, so a quote, backslash or line break must be
    // refused here, before a name reaches the script. Two dots in a row are refused anywhere in
    // the name, even in "a..b".
    if (s.empty() || s.size() > 64)
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-' || c == '/'))
            return false;
    return s.find("..") == std::string::npos;
}

bool ReadNumbers(std::istringstream& in, int n, std::vector<float>& out)
{
    for (int i = 0; i < n; ++i)
    {
        float v = 0;
        // Number would print an infinity or a NaN as a word, which is no Lua numeral.
        if (!(in >> v) || !std::isfinite(v))
            return false;
        out.push_back(v);
    }
    return true;
}

// The shortest text that reads back as the same float.
std::string Number(float v)
{
    char b[32];
    // Nine significant digits identify any 32-bit float, so the loop ends on an exact text. 0.1 is
    // done at six digits; 16777216 needs eight, as 1.67772e+07 reads back as 16777200.
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf(b, sizeof b, "%.*g", digits, double(v));
        if (std::strtof(b, nullptr) == v)
            break;
    }
    return b;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
} // namespace

bool IsZoneName(const std::string& name)
{
    // The level loader's order: portals and anti-portals are told apart
    // before zones.
    auto holds = [&](const char* word) { return name.find(word) != std::string::npos; };
    // The words match anywhere in the name and in lower case only: "icezone_1" is a zone,
    // "zoneportal" is not.
    return holds("zone") && !holds("portal") && !holds("antyp");
}

// Adds to items without clearing it, and stops at the first bad line with the items before it
// already added.
bool Parse(const std::string& text, std::vector<Item>& items, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines count too, so the number matches what a text editor shows.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string word;
        // A carriage return is whitespace to >>, so files with Windows line ends read the same and
        // their blank lines are skipped as well.
        if (!(in >> word))
            continue;
        Item item;
        bool object = false;
        if (word == "object")
        {
            object = true;
            // A failed read can leave "object" in word; cleared, it matches no kind and the line
            // is reported.
            if (!(in >> word))
                word.clear();
        }
        // Stays false for an unknown word, or for "object" before a kind that does not allow it,
        // so the item's default kind of Box never gets through.
        bool ok = false;
        if (word == "box")
        {
            item.kind = object ? Item::ObjectBox : Item::Box;
            ok = (in >> item.name >> item.texture) && ReadPoints(in, 2, item.points);
        }
        else if (word == "quad" && !object)
        {
            item.kind = Item::Quad;
            ok = (in >> item.name >> item.texture) && ReadPoints(in, 4, item.points);
        }
        else if (word == "trough" && !object)
        {
            item.kind = Item::Trough;
            // The bounds leave a gap between the walls and some wall above the slab. With x from 0
            // to 4, a thickness of 1 passes and 2 fails, as 2 * 2 is not below 4. The && order
            // ensures that both points exist before they are indexed.
            ok = (in >> item.name >> item.texture) && ReadPoints(in, 2, item.points) && (in >> item.thickness) &&
                 item.thickness > 0.0f && 2.0f * item.thickness < item.points[1].x - item.points[0].x &&
                 item.thickness < item.points[1].y - item.points[0].y;
        }
        else if (word == "effect" && !object)
        {
            item.kind = Item::Effect;
            ok = (in >> item.name >> item.texture) && ReadPoints(in, 1, item.points);
        }
        else if (word == "trail" && !object)
        {
            item.kind = Item::Trail;
            ok = (in >> item.name >> item.texture >> item.follows) && PlainName(item.follows);
        }
        else if (word == "corona" && !object)
        {
            item.kind = Item::Corona;
            std::string colour;
            // Exactly "0x" and eight hex digits, as in 0xFF8000FF, so the stoul below can neither
            // throw nor exceed 32 bits.
            ok = (in >> item.name >> item.texture) && ReadPoints(in, 1, item.points) && (in >> colour) &&
                 colour.size() == 10 && colour.compare(0, 2, "0x") == 0 &&
                 colour.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos &&
                 ReadNumbers(in, 11, item.numbers);
            if (ok)
                item.colour = uint32_t(std::stoul(colour.substr(2), nullptr, 16));
        }
        else if (word == "sound" && !object)
        {
            item.kind = Item::Sound;
            ok = (in >> item.name >> item.texture) && ReadPoints(in, 1, item.points) && ReadNumbers(in, 4, item.numbers);
        }
        else if (word == "zone" && object)
        {
            item.kind = Item::ObjectZone;
            ok = (in >> item.name) && ReadPoints(in, 2, item.points);
        }
        // Only these kinds are written into the script, so only their names have to be plain.
        const bool entity = item.kind == Item::Effect || item.kind == Item::Trail || item.kind == Item::Corona ||
                            item.kind == Item::Sound;
        if (ok && entity)
        {
            ok = PlainName(item.name) && PlainName(item.texture);
            for (const Vector& p : item.points)
                ok = ok && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        }
        std::string rest;
        // A leftover word fails the line too: a box with seven coordinates is an error, not a box
        // with one ignored.
        if (!ok || (in >> rest))
        {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        items.push_back(item);
    }
    return true;
}

// The caller owns the returned mesh. A quad needs four points; every other kind takes the box path
// and needs two, the minimum first.
WorldMesh* MakeMesh(const Item& item)
{
    WorldMesh* m = new WorldMesh;
    m->SetName(String(item.name.c_str()));
    m->Flags = WorldMesh::FlagNTU; // level geometry, normal in the vertex
    if (item.kind == Item::Quad)
    {
        const Vector c[4] = {item.points[0], item.points[1], item.points[2], item.points[3]};
        // The corners' own winding gives the side the quad faces.
        AddFace(*m, c, Cross(c[1] - c[0], c[2] - c[0]));
    }
    else
    {
        // A zone is seen from inside; anything else is a solid seen from
        // outside.
        const float side = IsZoneName(item.name) ? -1.0f : 1.0f;
        auto addBox = [&](const Vector& lo, const Vector& hi) {
            // The bits of i pick the high side of x, y and z: corner 5 = 1 + 4 is (hi.x, lo.y,
            // hi.z).
            auto p = [&](int i) { return Vector((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z); };
            // Each row walks round its face's rim, so that AddFace's split along corners 0 and 2
            // covers it. Rows pair with out by index: 0, 2, 6, 4 all have the x bit clear and go
            // with (-1, 0, 0). Reordering one table means reordering the other.
            const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 1, 3, 2}, {4, 5, 7, 6}};
            const Vector out[6] = {Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, -1, 0),
                                   Vector(0, 1, 0),  Vector(0, 0, -1), Vector(0, 0, 1)};
            for (int f = 0; f < 6; ++f)
            {
                const Vector c[4] = {p(faces[f][0]), p(faces[f][1]), p(faces[f][2]), p(faces[f][3])};
                AddFace(*m, c, out[f] * side);
            }
        };
        const Vector lo = item.points[0], hi = item.points[1];
        if (item.kind == Item::Trough)
        {
            // The walls stand on the slab rather than beside it, so the boxes touch without
            // overlapping. From (0,0,0) to (4,2,6) with t = 0.5, the slab fills y 0 to 0.5 and the
            // walls x 0 to 0.5 and 3.5 to 4, from y 0.5 up. Both z ends stay open.
            const float t = item.thickness;
            addBox(lo, Vector(hi.x, lo.y + t, hi.z));
            addBox(Vector(lo.x, lo.y + t, lo.z), Vector(lo.x + t, hi.y, hi.z));
            addBox(Vector(hi.x - t, lo.y + t, lo.z), Vector(hi.x, hi.y, hi.z));
        }
        else
            addBox(lo, hi);
    }
    Submesh sub;
    sub.primitiveCount = m->indices.count / 3;
    sub.textureName = String(item.texture.c_str());
    sub.colorLayer.name = sub.textureName;
    // The values the loader gives every layer, so that a package read and
    // written again keeps its bytes.
    sub.colorLayer.tile = TexCoord(1000.0f, 1.0f);
    sub.blendLayer.tile = TexCoord(1.0f, 500.0f);
    m->submeshes.Add(sub);
    m->RecomputeBox();
    m->Init();
    m->SetupTangents();
    return m;
}

// Blocks run in item order, so a trail looks up its followed entity after the earlier items'
// blocks and before the later ones'.
std::string LevelScript(const std::vector<Item>& items)
{
    std::string out;
    for (const Item& item : items)
    {
        const std::string at = item.points.empty() ? std::string()
                                                   : Number(item.points[0].x) + ", " + Number(item.points[0].y) +
                                                         ", " + Number(item.points[0].z);
        const std::vector<float>& n = item.numbers;
        switch (item.kind)
        {
        case Item::Effect:
            // Zero counts as true in Lua, so the script tests for it as well as for nil.
            out += "id = ENTITY.Create(3, \"\", " + Quoted(item.name) + ")\nif id and id ~= 0 then\n"
                   "    PARTICLE.AddEmitter(id, " + Quoted(item.texture) + ")\n    ENTITY.SetPosition(id, " + at +
                   ")\n    WORLD.AddEntity(id)\nend\n";
            break;
        case Item::Trail:
            out += "id = ENTITY.Create(10, " + Quoted(item.texture) + ", " + Quoted(item.name) +
                   ")\nif id and id ~= 0 then\n    local followed = WORLD.FindEntityByName(" + Quoted(item.follows) +
                   ")\n    if followed and followed ~= 0 then ENTITY.AttachTrailToBones(followed, id) end\n"
                   "    WORLD.AddEntity(id)\nend\n";
            break;
        case Item::Corona:
        {
            char colour[16];
            std::snprintf(colour, sizeof colour, "0x%08X", unsigned(item.colour));
            std::string values;
            // The call's order differs from the description's: values 1 to 9 come first, then
            // texture and colour, then value 0 (the mode), and value 10 last.
            for (int i = 1; i <= 9; ++i)
                values += Number(n[size_t(i)]) + ", ";
            out += "id = ENTITY.Create(8, \"\", " + Quoted(item.name) + ")\nif id and id ~= 0 then\n"
                   "    BILLBOARD.SetupCorona(id, " + values + Quoted(item.texture) + ", " + colour + ", " +
                   Number(n[0]) + ", false, nil, 0, " + Number(n[10]) + ")\n    ENTITY.SetPosition(id, " + at +
                   ")\n    WORLD.AddEntity(id)\nend\n";
            break;
        }
        case Item::Sound:
            out += "id = ENTITY.Create(11, " + Quoted(item.texture) + ", " + Quoted(item.name) +
                   ")\nif id and id ~= 0 then\n    ENTITY.SetPosition(id, " + at + ")\n    SND.Setup3D(id, " +
                   Quoted(item.texture) + ", " + Number(n[0]) + ", " + Number(n[1]) + ", " + Number(n[2]) + ", " +
                   Number(n[3]) + ", true)\n    WORLD.AddEntity(id)\n    SND.Play(id)\nend\n";
            break;
        default:
            break;
        }
    }
    if (out.empty())
        return out;
    return "-- Written by the level builder: the level's particle effects, trails,\n"
           "-- coronas and placed sounds, made when the level is loaded afresh.\nlocal id\n" +
           out;
}

// Writes meshes, then script, then objects, and returns at the first failure, leaving on disk what
// was already written.
bool Build(const std::vector<Item>& items, const std::string& meshPackage, const std::string& objectPackage,
           std::string& error)
{
    DynamicArray<WorldMesh*> meshes;
    for (const Item& item : items)
        if (item.kind == Item::Box || item.kind == Item::Quad || item.kind == Item::Trough)
            meshes.Add(MakeMesh(item));
    // Nothing reads ec: it keeps these filesystem calls from throwing, and the result of each
    // write decides success.
    std::error_code ec;
    std::filesystem::path target(meshPackage);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    const int written = World::SaveMeshPakArray(meshPackage.c_str(), meshes);
    // The meshes are freed before the result is checked, so the failure path frees them too.
    for (int i = 0; i < meshes.count; ++i)
        delete meshes[i];
    if (written != 1)
    {
        error = "cannot write " + meshPackage;
        return false;
    }
    std::filesystem::path script = target;
    script.replace_extension(".lua");
    const std::string levelScript = LevelScript(items);
    // Removed before the test for an empty script, so that a level whose entities were all taken
    // out does not keep its old ones.
    std::filesystem::remove(script, ec);
    if (!levelScript.empty())
    {
        FILE* f = std::fopen(script.string().c_str(), "wb");
        const bool wrote = f && std::fwrite(levelScript.data(), 1, levelScript.size(), f) == levelScript.size();
        if (f)
            std::fclose(f);
        if (!wrote)
        {
            error = "cannot write " + script.string();
            return false;
        }
    }
    if (objectPackage.empty())
        return true;
    std::filesystem::remove(objectPackage, ec);
    ObjectPackage package(objectPackage.c_str());
    package.SetOwnsObjects(true);
    for (const Item& item : items)
    {
        if (item.kind == Item::ObjectBox)
        {
            // The package owns the object it creates, so the geometry is built apart in made and
            // copied in. Both paths delete made; mesh is left to the package.
            WorldMesh* mesh = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", item.name.c_str()));
            WorldMesh* made = MakeMesh(item);
            if (!mesh)
            {
                delete made;
                error = "cannot add " + item.name + " to the object package";
                return false;
            }
            mesh->CopyFrom(*made);
            mesh->Flags = made->Flags;
            mesh->RecomputeBox();
            delete made;
        }
        else if (item.kind == Item::ObjectZone)
        {
            Zone* zone = static_cast<Zone*>(package.CreateObject("Zone", item.name.c_str()));
            if (!zone)
            {
                error = "cannot add " + item.name + " to the object package";
                return false;
            }
            zone->Box = BoundingBox(item.points[0], item.points[1]);
        }
    }
    if (!package.Save(objectPackage.c_str()))
    {
        error = "cannot write " + objectPackage;
        return false;
    }
    return true;
}
} // namespace LevelBuilder
