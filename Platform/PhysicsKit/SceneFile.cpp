/*
 * Turns a scene into a flat run of bytes and back. Reading moves a bounds-checked cursor over the
 * caller's buffer and stops at the first failed check; writing appends to a growing byte vector.
 * Both go through bodies, then constraints, then actions, field by field in the same order, so a
 * change to one side needs the same change in the other. Values are copied as they lie in memory,
 * so the files are little-endian only on a little-endian host.
 */
#include "Platform/PhysicsKit/SceneFile.h"

#include <cmath>
#include <cstring>

namespace kit
{
namespace
{
// The version written, and the newest one read. Raising it needs a version test around the new
// fields in Read, as those of version 2 have.
constexpr uint32_t kVersion = 2;
// The reader refuses a longer name, while the writer cuts it to this many bytes.
constexpr uint32_t kLongestName = 255;

// A cursor over bytes it does not own: p and left move together, so left is what remains from p
// on. Reads chain with && because a failed one ends the parse.
struct In
{
    const uint8_t* p;
    size_t left;

    // On failure neither the output nor the cursor changes.
    bool Bytes(void* out, size_t n)
    {
        if (n > left)
            return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) { return Bytes(&v, 2); }
    bool U32(uint32_t& v) { return Bytes(&v, 4); }
    bool I32(int32_t& v) { return Bytes(&v, 4); }
    // A NaN or infinity fails here, after v has been set and the cursor moved.
    bool F32(float& v) { return Bytes(&v, 4) && std::isfinite(v); }
    bool V3(Vec3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
    // A count of elements of at least `each` bytes that fit what is left.
    bool Count(uint32_t& n, size_t each) { return U32(n) && size_t(n) <= left / each; }
    bool Name(std::string& s)
    {
        uint32_t n = 0;
        if (!U32(n) || n > kLongestName || n > left)
            return false;
        s.assign(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return true;
    }
};

struct Out
{
    std::vector<uint8_t> bytes;
    void Bytes(const void* d, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(d);
        bytes.insert(bytes.end(), b, b + n);
    }
    template <class T>
    void Put(T v)
    {
        // The type of v sets how many bytes go out, so callers cast sizes to uint32_t and bools to
        // uint8_t to match the reader.
        Bytes(&v, sizeof v);
    }
    void V3(const Vec3& v)
    {
        Put(v.x);
        Put(v.y);
        Put(v.z);
    }
    void Name(const std::string& s)
    {
        const uint32_t n = uint32_t(std::min<size_t>(s.size(), kLongestName));
        Put(n);
        Bytes(s.data(), n);
    }
};

// With 3 bodies, -1 (none) and 0 to 2 pass; -2 and 3 do not.
bool Body(int32_t bodies, int32_t b) { return b == -1 || (b >= 0 && b < bodies); }

// Fills s as it goes, so after a failure s holds part of a scene.
bool Read(In& in, Scene& s)
{
    char magic[4];
    uint32_t version = 0;
    if (!in.Bytes(magic, 4) || std::memcmp(magic, "GHSC", 4) != 0 || !in.U32(version) || version < 1 ||
        version > kVersion)
        return false;
    uint32_t n = 0;
    // A body takes at least 4 + 1 + 4 + 12 + 16 + 4 + 4 bytes.
    if (!in.Count(n, 45))
        return false;
    s.bodies.resize(n);
    for (SceneBody& b : s.bodies)
    {
        uint8_t flags = 0;
        uint32_t vertices = 0, triangles = 0;
        if (!in.Name(b.name) || !in.U8(flags) || !in.F32(b.mass) || !in.V3(b.position) || !in.F32(b.rotation.x) ||
            !in.F32(b.rotation.y) || !in.F32(b.rotation.z) || !in.F32(b.rotation.w))
            return false;
        if (flags > 1)
            return false; // no other flags exist
        b.fixed = flags == 1;
        // Triangle indices are 16 bits and reach 65535 at most, so more vertices could not be
        // addressed.
        if (!in.Count(vertices, 12) || vertices > 65536)
            return false;
        b.vertices.resize(vertices);
        for (Vec3& v : b.vertices)
            if (!in.V3(v))
                return false;
        if (!in.Count(triangles, 6))
            return false;
        // Widened before the multiplication, so that three indices a triangle do not wrap in 32
        // bits.
        b.triangles.resize(size_t(triangles) * 3);
        for (uint16_t& i : b.triangles)
            if (!in.U16(i) || i >= vertices)
                return false;
    }
    // Known only once the bodies are read, which is why they precede the constraints and actions
    // that refer to them.
    const int32_t bodies = int32_t(s.bodies.size());
    if (!in.Count(n, 4 + 4 + 4 + 1 + 4 + 24))
        return false;
    s.constraints.resize(n);
    for (SceneConstraint& c : s.constraints)
    {
        uint8_t breakable = 0;
        if (!in.Name(c.kind) || !in.I32(c.bodyA) || !in.I32(c.bodyB) || !in.U8(breakable) || !in.F32(c.threshold) ||
            !in.V3(c.pivotA) || !in.V3(c.pivotB) || !Body(bodies, c.bodyA) || !Body(bodies, c.bodyB))
            return false;
        if (breakable > 1)
            return false;
        c.breakable = breakable == 1;
        // A version 1 constraint ends here; the remaining fields keep their struct initialisers.
        if (version < 2)
            continue;
        uint8_t limits = 0;
        if (!in.U8(limits) || limits > 1 || !in.V3(c.axisA) || !in.V3(c.axisB) || !in.V3(c.perpA) ||
            !in.V3(c.perpB))
            return false;
        c.limitsOn = limits == 1;
        for (float& l : c.limits)
            if (!in.F32(l))
                return false;
        if (!in.F32(c.length) || !in.F32(c.friction))
            return false;
    }
    if (!in.Count(n, 4 + 4 + 4 + 4 + 4 + 4 + 24))
        return false;
    s.actions.resize(n);
    for (SceneAction& a : s.actions)
    {
        if (!in.Name(a.kind) || !in.Name(a.name) || !in.I32(a.bodyA) || !in.I32(a.bodyB) || !in.F32(a.strength) ||
            !in.F32(a.damping) || !in.V3(a.pivotA) || !in.V3(a.pivotB) || !Body(bodies, a.bodyA) ||
            !Body(bodies, a.bodyB))
            return false;
        if (version >= 2 && (!in.F32(a.rotation.x) || !in.F32(a.rotation.y) || !in.F32(a.rotation.z) ||
                             !in.F32(a.rotation.w) || !in.F32(a.restLength) || !in.U8(a.springFlags[0]) ||
                             !in.U8(a.springFlags[1])))
            return false;
    }
    return true;
}
} // namespace

bool ReadScene(const uint8_t* data, size_t size, Scene& out)
{
    out = Scene{};
    if (!data)
        return false;
    In in{data, size};
    // Parsed into a local scene, so a failure halfway leaves the caller's empty.
    Scene s;
    if (!Read(in, s))
        return false;
    out = std::move(s);
    return true;
}

std::vector<uint8_t> WriteScene(const Scene& s)
{
    Out o;
    // The length of 4 leaves out the literal's terminating zero.
    o.Bytes("GHSC", 4);
    o.Put(kVersion);
    o.Put(uint32_t(s.bodies.size()));
    for (const SceneBody& b : s.bodies)
    {
        o.Name(b.name);
        o.Put(uint8_t(b.fixed ? 1 : 0));
        o.Put(b.mass);
        o.V3(b.position);
        o.Put(b.rotation.x);
        o.Put(b.rotation.y);
        o.Put(b.rotation.z);
        o.Put(b.rotation.w);
        o.Put(uint32_t(b.vertices.size()));
        for (const Vec3& v : b.vertices)
            o.V3(v);
        // Whole triples only: 7 indices give a count of 2, and the loop below writes 6 and drops
        // the last. Testing i + 2 also keeps an empty list from wrapping below zero.
        o.Put(uint32_t(b.triangles.size() / 3));
        for (size_t i = 0; i + 2 < b.triangles.size(); i += 3)
        {
            o.Put(b.triangles[i]);
            o.Put(b.triangles[i + 1]);
            o.Put(b.triangles[i + 2]);
        }
    }
    o.Put(uint32_t(s.constraints.size()));
    for (const SceneConstraint& c : s.constraints)
    {
        o.Name(c.kind);
        o.Put(c.bodyA);
        o.Put(c.bodyB);
        o.Put(uint8_t(c.breakable ? 1 : 0));
        o.Put(c.threshold);
        o.V3(c.pivotA);
        o.V3(c.pivotB);
        o.Put(uint8_t(c.limitsOn ? 1 : 0));
        o.V3(c.axisA);
        o.V3(c.axisB);
        o.V3(c.perpA);
        o.V3(c.perpB);
        for (float l : c.limits)
            o.Put(l);
        o.Put(c.length);
        o.Put(c.friction);
    }
    o.Put(uint32_t(s.actions.size()));
    for (const SceneAction& a : s.actions)
    {
        o.Name(a.kind);
        o.Name(a.name);
        o.Put(a.bodyA);
        o.Put(a.bodyB);
        o.Put(a.strength);
        o.Put(a.damping);
        o.V3(a.pivotA);
        o.V3(a.pivotB);
        o.Put(a.rotation.x);
        o.Put(a.rotation.y);
        o.Put(a.rotation.z);
        o.Put(a.rotation.w);
        o.Put(a.restLength);
        o.Put(a.springFlags[0]);
        o.Put(a.springFlags[1]);
    }
    return o.bytes;
}
} // namespace kit
