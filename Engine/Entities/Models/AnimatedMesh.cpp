// Animated meshes: the model package record, the preparation after loading,
// the skeleton, processor skinning, palette weights and the LOD map.
#include "Entities/Models/AnimatedMesh.h"

#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Entities/RecordIO.h"

namespace
{
// A name of the i32-count form (0 or below: none) that must fit the file.
bool ReadName(GFile* file, DynamicArray<char>& out)
{
    // A count of 0 or below leaves the array as it came and still succeeds, so callers test the
    // array's count to tell whether there was a name.
    int32_t n = 0;
    if (!Record::Read(file, n))
        return false;
    if (n <= 0)
        return true;
    // Checked before the resize, so a damaged count cannot ask for a block larger than what is
    // left of the file.
    if (n > Record::Remaining(file))
        return false;
    out.Resize(n);
    if (!Record::ReadBytes(file, out.data, n))
        return false;
    // The count covers the terminator. Forcing the last byte to zero keeps a later String built
    // from the data inside the block even when the file holds no terminator.
    out.data[n - 1] = '\0';
    return true;
}

// The same form into a buffer kept from one name to the next (no block of
// its own a name); `present` says whether there was a name.
bool ReadNameInto(GFile* file, std::vector<char>& out, bool& present)
{
    int32_t n = 0;
    if (!Record::Read(file, n))
        return false;
    // When the count itself cannot be read, `present` keeps its old value, so it means something
    // only after a true return.
    present = n > 0;
    if (!present)
        return true;
    if (n > Record::Remaining(file))
        return false;
    // A vector keeps its capacity when it shrinks, so a run of joint names settles on one block as
    // large as the longest.
    out.resize(size_t(n));
    if (!Record::ReadBytes(file, out.data(), n))
        return false;
    out[size_t(n) - 1] = '\0';
    return true;
}

// Mirrors ReadName: the stored count includes the terminator, and an empty array writes a count of
// 0, which reads back as no name.
bool WriteName(GFile* file, const DynamicArray<char>& name)
{
    const int32_t n = name.count;
    return Record::Write(file, n) && Record::WriteBytes(file, name.data, n);
}

// Smallest bytes of one joint record and of one shape record.
constexpr int64_t JointRecordBytes = 4 + 64 + 1;
// Both sizes are lower bounds, with the variable parts counted as empty. Load multiplies them by
// the stored count before it makes anything: 1000 shapes need at least 8000 bytes left in the
// file. Being 64-bit, they also keep that product from overflowing.
constexpr int64_t ShapeRecordBytes = 4 + 4;
} // namespace

// ---------------------------------------------------------------- skeleton

int BindSkeleton::JointIndex(char const* name) const
{
    // A null name finds nothing. Where joints share a name, the forward scan gives the lowest
    // index.
    if (!name)
        return -1;
    const String wanted(name);
    for (int i = 0; i < joints.count; ++i)
        if (joints[i].name == wanted)
            return i;
    return -1;
}

std::unordered_map<std::string, int> BindSkeleton::NameIndex() const
{
    // emplace keeps the entry already there, so a repeated name maps to its first joint, the same
    // one JointIndex finds.
    std::unordered_map<std::string, int> index;
    index.reserve(size_t(joints.count));
    // A joint without a name (not even an empty one) matches no name.
    for (int i = 0; i < joints.count; ++i)
        if (joints[i].name.count > 0)
            index.emplace(std::string(joints[i].name.AsChar()), i);
    return index;
}

void BindSkeleton::ProcessRelations()
{
    // One index runs through all the roots: the walk of one tree leaves it at the first joint of
    // the next. The test against the joint count stops the loop when rootCount promises more trees
    // than there are joints.
    int index = 0;
    for (int r = 0; r < rootCount && index < joints.count; ++r)
        ProcessRelationsRecursive(index, -1);
}

void BindSkeleton::ProcessRelationsRecursive(int& index, int parent)
{
    // The walk reports a joint together with its parent's index, negative at the top of a tree.
    // There the `parent` passed in is stored instead, which is -1 when called from
    // ProcessRelations.
    WalkTree(index, joints.count, [&](int self, int up) {
        joints[self].parent = up < 0 ? parent : up;
    });
}

bool BindSkeleton::IsWellFormed() const
{
    // Walk the pre-order trees with an explicit count of joints still owed
    // to open subtrees; every joint must be reached exactly once.
    if (joints.count == 0)
        return rootCount == 0;
    int index = 0;
    for (int r = 0; r < rootCount; ++r)
    {
        if (index >= joints.count)
            return false;
        // Joints still owed to the tree, starting with its root. For child counts 2, 0, 0 it goes
        // 1, 2, 1, 0 and the tree ends after three joints. Being 64-bit, it cannot overflow on
        // large child counts.
        int64_t pending = 1;
        while (pending > 0)
        {
            if (index >= joints.count)
                return false;
            const int children = joints[index].childCount;
            if (children < 0)
                return false;
            ++index;
            // The joint just passed settles one owed joint and adds its own children, so a leaf
            // lowers the count by one.
            pending += children - 1;
        }
    }
    // Joints left over after the last root belong to no tree, and the skeleton is refused.
    return index == joints.count;
}

// Rebuilds the local matrices so that chaining them gives scaled bind-pose worlds with unit axes.
// It works in three passes: gather the chains, scale and orthonormalize them, then divide out the
// parents. The parent indices must be set first.
void BindSkeleton::NormalizeJoints(float scale)
{
    Matrix s;
    s.SetScale(scale);
    // The product of a joint's local matrix with those of all its ancestors,
    // as read (before any is rebuilt). ProcessRelations puts every parent
    // before its child, so each product is one step from its parent's; a
    // parent set out of that order is walked up the long way (bounded, as
    // such parents may form a loop).
    DynamicArray<Matrix> chain(joints.count);
    for (int i = 0; i < joints.count; ++i)
    {
        const int p = joints[i].parent;
        // A joint without a valid parent is a root, and its local matrix is already its world
        // matrix.
        if (p < 0 || p >= joints.count)
            chain[i] = joints[i].local;
        else if (p < i)
            chain[i] = joints[i].local * chain[p];
        else
        {
            // Reads the ancestors' local matrices directly, since chain[p] is not filled yet. The
            // step count ends the walk after joints.count ancestors if the parents form a loop.
            Matrix w = joints[i].local;
            int steps = 0;
            for (int a = p; a >= 0 && a < joints.count && steps++ < joints.count; a = joints[a].parent)
                w = w * joints[a].local;
            chain[i] = w;
        }
    }
    // Each chain becomes its joint's scaled, orthonormal bind-pose world.
    DynamicArray<Matrix>& bindWorld = chain;
    for (int i = 0; i < joints.count; ++i)
    {
        // The scale goes on the right, after the whole chain, so it moves the joint's position in
        // model space. Orthonormalize then takes it back out of the axes.
        Matrix w = chain[i] * s;
        w.Orthonormalize();
        bindWorld[i] = w;
    }
    // Each parent's inverse is made once, however many children it has,
    // and takes the parent's own slot: a parent stored before its child has
    // had its local matrix made by then. A parent stored after its child
    // (set out of order, or a joint its own parent) is still needed as it
    // stands, so that child gets the inverse on its own.
    std::vector<bool> inverted(size_t(joints.count), false);
    for (int j = 0; j < joints.count; ++j)
    {
        const int p = joints[j].parent;
        if (p < 0 || p >= joints.count)
        {
            joints[j].local = bindWorld[j];
            continue;
        }
        if (p >= j)
        {
            // World is local times parent world, so local is world times the parent's inverse. A
            // joint that is its own parent gets the identity this way, up to rounding.
            joints[j].local = bindWorld[j] * bindWorld[p].Inverse();
            continue;
        }
        if (!inverted[size_t(p)])
        {
            // From here on this slot holds the inverse and no longer the world matrix. Nothing
            // later needs the world: joint p was finished on an earlier turn, and joints stored
            // before p that name it as parent were too.
            bindWorld[p] = bindWorld[p].Inverse();
            inverted[size_t(p)] = true;
        }
        joints[j].local = bindWorld[j] * bindWorld[p];
    }
}

// ---------------------------------------------------------------- mesh

AnimatedMesh::AnimatedMesh() = default;

AnimatedMesh::~AnimatedMesh()
{
    ReleaseBoneBuffers();
    // Slots may be null, because LoadAnimation pads the list up to a requested slot; deleting null
    // does nothing. The mesh owns both the animations in slots and the retired ones.
    for (int i = 0; i < animations.count; ++i)
        delete animations[i];
    animations.Clear();
    for (int i = 0; i < retired.count; ++i)
        delete retired[i];
    retired.Clear();
    RenderCleanup();
}

AnimatedMeshMatPal::~AnimatedMeshMatPal() = default;

// Writes the fields in the order Load reads them. `ok` carries the first failure through to the
// end, and no further write is tried after it. Parent indices are not written, since the child
// counts in pre-order are enough to rebuild them.
bool AnimatedMesh::Save(GFile* file)
{
    const String& objectName = GetName();
    bool ok = Record::Write(file, int32_t(objectName.count)) &&
              Record::WriteBytes(file, objectName.data, objectName.count) && Record::Write(file, skeleton.rootCount) &&
              Record::Write(file, int32_t(skeleton.joints.count));
    for (int i = 0; ok && i < skeleton.joints.count; ++i)
    {
        const SkeletonJoint& j = skeleton.joints[i];
        ok = WriteName(file, j.name) && Record::Write(file, j.local) && Record::Write(file, j.childCount);
    }
    ok = ok && Record::Write(file, int32_t(meshes.count));
    for (int s = 0; ok && s < meshes.count; ++s)
    {
        const MeshShape& shape = meshes[s];
        ok = WriteName(file, shape.name) && shape.Save(file) && Record::Write(file, int32_t(shape.influences.count));
        for (int v = 0; ok && v < shape.influences.count; ++v)
        {
            const DynamicArray<InfluencePair>& pairs = shape.influences[v].pairs;
            ok = Record::Write(file, int32_t(pairs.count));
            for (int k = 0; ok && k < pairs.count; ++k)
                ok = Record::Write(file, pairs[k].joint) && Record::Write(file, pairs[k].weight);
        }
    }
    return ok;
}

// Reads into local objects and moves them into the mesh after the last check, so a refused record
// leaves the skeleton and shapes as they were. The object name is the exception: it is set as soon
// as it is read. Parents, scaling and bind matrices are left to LoadPreprocess.
bool AnimatedMesh::Load(GFile* file)
{
    auto refuse = [&](char const* why) {
        ReportRefusal("ERROR: Model record %s refused: %s\n", GetName().count > 0 ? GetName().AsChar() : "(unnamed)", why);
        return false;
    };
    DynamicArray<char> objectName;
    if (!ReadName(file, objectName))
        return refuse("its name does not fit the file");
    if (objectName.count > 0)
        SetName(String(objectName.data));

    BindSkeleton bones;
    int32_t jointCount = 0;
    if (!Record::Read(file, bones.rootCount) || !Record::Read(file, jointCount))
        return refuse("it is cut short");
    if (jointCount < 0)
        jointCount = 0;
    if (jointCount > BindSkeleton::MaxJoints)
        return refuse("it has more than 65535 joints");
    // The record size is 64-bit, so the product cannot overflow. At the limit of 65535 joints it
    // is 65535 * 69 = 4521915 bytes.
    if (jointCount * JointRecordBytes > Record::Remaining(file))
        return refuse("its joints do not fit the file");
    // Joints are made as they are read, and the tree is followed as it
    // comes (the rule of BindSkeleton::IsWellFormed), so a record refused
    // part-way costs no more than what was read of it.
    bones.joints.Clear(jointCount);
    std::vector<char> name;
    int32_t roots = 0;
    int64_t pending = 0;
    for (int i = 0; i < jointCount; ++i)
    {
        SkeletonJoint& j = *bones.joints.Create();
        bool named = false;
        if (!ReadNameInto(file, name, named) || !Record::Read(file, j.local) || !Record::Read(file, j.childCount))
            return refuse("a joint is cut short");
        if (named)
            j.name = String(name.data());
        // With nothing owed, the previous tree is complete and this joint starts a new one. With
        // two roots and child counts 1, 0, 0, the first tree takes two joints and the third joint
        // opens the second tree.
        if (pending == 0)
        {
            if (roots >= bones.rootCount)
                return refuse("its joint tree does not use exactly its joints");
            ++roots;
            pending = 1;
        }
        if (j.childCount < 0)
            return refuse("its joint tree does not use exactly its joints");
        pending += j.childCount - 1;
    }
    // Refuses both a last tree that still owes joints and a record with fewer trees than rootCount
    // states.
    if (pending != 0 || roots != bones.rootCount)
        return refuse("its joint tree does not use exactly its joints");

    int32_t shapeCount = 0;
    if (!Record::Read(file, shapeCount))
        return refuse("it is cut short");
    if (shapeCount < 0)
        shapeCount = 0;
    if (shapeCount * ShapeRecordBytes > Record::Remaining(file))
        return refuse("its shapes do not fit the file");
    // Room for every shape the count gives, each made when its record is
    // read.
    DynamicArray<MeshShape> shapes;
    shapes.Clear(shapeCount);
    for (int s = 0; s < shapeCount; ++s)
    {
        MeshShape& shape = *shapes.Create();
        if (!ReadName(file, shape.name))
            return refuse("a shape name does not fit the file");
        if (!shape.Load(file))
            return refuse("a shape's mesh block is damaged");
        int32_t lists = 0;
        if (!Record::Read(file, lists))
            return refuse("a shape is cut short");
        if (lists < 0)
            lists = 0;
        // One list per vertex is required, because the skinning code looks up influences by vertex
        // index.
        if (lists != shape.vertices.count)
            return refuse("a shape's influence lists do not match its vertices");
        if (lists * int64_t(4) > Record::Remaining(file))
            return refuse("a shape's influences do not fit the file");
        shape.influences.Resize(lists);
        for (int v = 0; v < lists; ++v)
        {
            int32_t c = 0;
            if (!Record::Read(file, c))
                return refuse("an influence list is cut short");
            if (c < 0)
                c = 0;
            // A pair takes six bytes in the file, two for the joint and four for the weight. The
            // check comes before the resize, so a false count allocates nothing.
            if (c * int64_t(6) > Record::Remaining(file))
                return refuse("an influence list does not fit the file");
            DynamicArray<InfluencePair>& pairs = shape.influences[v].pairs;
            pairs.Resize(c);
            for (int k = 0; k < c; ++k)
            {
                if (!Record::Read(file, pairs[k].joint) || !Record::Read(file, pairs[k].weight))
                    return refuse("an influence list is cut short");
                // The joint index is unsigned, so the upper bound alone decides whether it is
                // valid.
                if (pairs[k].joint >= jointCount)
                    return refuse("an influence names a joint the skeleton does not have");
            }
        }
        // Goes backwards so that a removal cannot bring a submesh that is still unchecked into a
        // place already passed.
        for (int i = shape.submeshes.count - 1; i >= 0; --i)
            if (shape.submeshes[i].primitiveCount == 0)
                shape.submeshes.Remove(i);
        shape.Init();
    }
    skeleton = static_cast<BindSkeleton&&>(bones);
    meshes = static_cast<DynamicArray<MeshShape>&&>(shapes);
    return true;
}

// Turns a freshly loaded record into a usable mesh. Call it once, after Load: positions and joint
// matrices are scaled in place, so a second call would scale them again and add a second ragdoll
// animation.
void AnimatedMesh::LoadPreprocess(float loadScale, char const* name)
{
    scale = loadScale;
    modelName = String(name ? name : "");
    box.Reset();
    for (int s = 0; s < meshes.count; ++s)
        for (int v = 0; v < meshes[s].vertices.count; ++v)
        {
            Vector& p = meshes[s].vertices[v].pos;
            p = Vector(p.x * scale, p.y * scale, p.z * scale);
            box += p;
        }
    // FLT_MAX still standing in the minimum means no vertex reached the box, as in a mesh without
    // shapes. The loop then pulls each axis to include the origin, treating min and max as three
    // floats in a row, so an empty mesh does not keep the huge reset values.
    if (box.min.x == FLT_MAX || box.min.y == FLT_MAX || box.min.z == FLT_MAX)
    {
        float* lo = &box.min.x;
        float* hi = &box.max.x;
        for (int a = 0; a < 3; ++a)
        {
            if (lo[a] > 0)
                lo[a] = 0;
            if (hi[a] < 0)
                hi[a] = 0;
        }
    }
    // The order matters: NormalizeJoints reads the parents set here, and the bind matrices are
    // chained from the local matrices it rebuilds.
    skeleton.ProcessRelations();
    skeleton.NormalizeJoints(scale);
    // Holds the bind-pose world matrices first, then their inverses in the same slots. An inverse
    // takes a bind-pose point from model space into the joint's own space.
    skeleton.inverseBind = ComputeBindMatrix(GIdentityMatrix);
    for (int i = 0; i < skeleton.inverseBind.count; ++i)
        skeleton.inverseBind[i] = skeleton.inverseBind[i].Inverse();
    RenderInitialize();
    // Appended behind whatever the list already holds, so it gets slot 0 when no animation was
    // loaded before. The destructor deletes it with the others.
    animations.Add(new RagdollAnimation(this));
}

const MeshShape* AnimatedMesh::FindMeshByName(const String& wanted) const
{
    // The result points into the shape array, so it holds only until that array is changed or
    // replaced. The first match wins.
    for (int i = 0; i < meshes.count; ++i)
        if (String(meshes[i].Name()) == wanted)
            return &meshes[i];
    return nullptr;
}

int AnimatedMesh::FindAnimationByName(const String& wanted) const
{
    // Null slots left by padding are skipped. The comparison ignores case, so LoadAnimation treats
    // names differing only in case as the same animation.
    for (int i = 0; i < animations.count; ++i)
        if (animations[i] && animations[i]->name.EqualsNoCase(wanted))
            return i;
    return -1;
}

DynamicArray<Matrix> AnimatedMesh::ComputeBindMatrix(const Matrix& root) const
{
    DynamicArray<Matrix> out(skeleton.joints.count);
    // Shared by all the trees, as in ProcessRelations: each walk carries on where the last one
    // stopped. The root matrix is applied to every tree.
    int index = 0;
    for (int r = 0; r < skeleton.rootCount && index < skeleton.joints.count; ++r)
        ComputeBindMatrix(root, out, index);
    return out;
}

void AnimatedMesh::ComputeBindMatrix(Matrix parent, DynamicArray<Matrix>& out, int& index) const
{
    skeleton.WalkTree(index, out.count, [&](int self, int up) {
        // Pre-order puts a parent before its children, so out[up] is already final when a child
        // multiplies by it.
        out[self] = skeleton.joints[self].local * (up < 0 ? parent : out[up]);
    });
}

// ---------------------------------------------------------------- skinning

namespace
{
inline Vector Scaled(const Vector& v, float w) { return Vector(v.x * w, v.y * w, v.z * w); }
inline Vector Sum(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }

// The matrix array comes from the caller and may be shorter than the skeleton, so joints are
// checked here although Load has checked them against the joint count.
inline bool JointOk(const DynamicArray<Matrix>& m, uint16_t j) { return j < m.count; }
} // namespace

// Blends position and normal on the processor; `out` needs room for all the shape's vertices. A
// vertex without influences is copied unchanged, and one with a single influence follows its
// matrix wholly, whatever the weight. Otherwise the transformed copies are summed by weight: x
// positions 10 and 20 with weights 0.75 and 0.25 give 12.5.
void AnimatedMesh::SkinShape(const MeshShape& shape, MeshVertex* out, const DynamicArray<Matrix>& m) const
{
    const int n = shape.vertices.count;
    for (int v = 0; v < n; ++v)
    {
        const MeshVertex& src = shape.vertices[v];
        MeshVertex& dst = out[v];
        dst.lit.uv = src.lit.uv;
        const DynamicArray<InfluencePair>* pairs = v < shape.influences.count ? &shape.influences[v].pairs : nullptr;
        const int c = pairs ? pairs->count : 0;
        if (c == 0)
        {
            dst.pos = src.pos;
            dst.lit.normal = src.lit.normal;
        }
        else if (c == 1)
        {
            const uint16_t j = (*pairs)[0].joint;
            if (!JointOk(m, j))
            {
                dst.pos = src.pos;
                dst.lit.normal = src.lit.normal;
                continue;
            }
            dst.pos = src.pos * m[j];
            dst.lit.normal = TransformNormal(src.lit.normal, m[j]);
        }
        else
        {
            Vector p(0, 0, 0), nn(0, 0, 0);
            for (int k = 0; k < c; ++k)
            {
                const InfluencePair& ip = (*pairs)[k];
                if (!JointOk(m, ip.joint))
                    continue;
                p = Sum(p, Scaled(src.pos * m[ip.joint], ip.weight));
                nn = Sum(nn, Scaled(TransformNormal(src.lit.normal, m[ip.joint]), ip.weight));
            }
            dst.pos = p;
            dst.lit.normal = nn;
        }
    }
}

// Like SkinShape, but for texture coordinates and positions alone: the normals in `out` are left
// untouched. Taking vertices and influences as separate arrays lets it work on sets that are not a
// whole shape.
void AnimatedMesh::AnimateArray(const DynamicArray<MeshVertex>& source, const DynamicArray<Influence>& influences,
                                MeshVertex* out, const DynamicArray<Matrix>& m) const
{
    for (int v = 0; v < source.count; ++v)
    {
        const MeshVertex& src = source[v];
        out[v].lit.uv = src.lit.uv;
        const int c = v < influences.count ? influences[v].pairs.count : 0;
        if (c == 0)
        {
            out[v].pos = src.pos;
            continue;
        }
        const InfluencePair* pairs = influences[v].pairs.data;
        if (c == 1)
        {
            out[v].pos = JointOk(m, pairs[0].joint) ? src.pos * m[pairs[0].joint] : src.pos;
            continue;
        }
        Vector p(0, 0, 0);
        for (int k = 0; k < c; ++k)
            if (JointOk(m, pairs[k].joint))
                p = Sum(p, Scaled(src.pos * m[pairs[k].joint], pairs[k].weight));
        out[v].pos = p;
    }
}

void AnimatedMesh::AnimateMesh(const MeshShape& shape, MeshVertex* destination, const DynamicArray<Matrix>& m) const
{
    AnimateArray(shape.vertices, shape.influences, destination, m);
}

void AnimatedMeshMatPal::SetBindPoseFrame(const Model* model) const
{
    Model* m = const_cast<Model*>(model);
    // With the same matrix in all slots, any blend whose weights add up to 1 reduces to the world
    // transform, so the mesh shows its bind pose at the model's place.
    for (int i = 0; i < m->skinMatrices.count; ++i)
        m->skinMatrices[i] = m->WorldMatrix;
}

// Copies the matrices in bonePalette order, the order that the bone indices made by
// SetupVertexWeights refer to. `out` must hold MaxPaletteEntries matrices; the return value says
// how many were written. A joint the model has no matrix for gets the identity.
int AnimatedMeshMatPal::GatherPalette(const MeshShape& shape, const Model& model, Matrix* out) const
{
    const int n = shape.bonePalette.count < MeshShape::MaxPaletteEntries ? shape.bonePalette.count
                                                                          : MeshShape::MaxPaletteEntries;
    for (int i = 0; i < n; ++i)
    {
        const uint16_t j = shape.bonePalette[i];
        out[i] = j < model.skinMatrices.count ? model.skinMatrices[j] : GIdentityMatrix;
    }
    return n;
}

// ---------------------------------------------------------------- weights

uint16_t MeshShape::RedirectBone(uint16_t joint)
{
    // Gives a joint its place in the shape's own palette, adding it on first sight. With an empty
    // palette, joints 7, 3, 7 return 0, 1, 0.
    for (int i = 0; i < bonePalette.count; ++i)
        if (bonePalette[i] == joint)
            return uint16_t(i);
    return uint16_t(bonePalette.Add(joint));
}

// Packs each vertex's influences into at most four palette entries and records the largest number
// used in maxInfluences. The palette fills up along the way, in the order joints are first met.
void MeshShape::SetupVertexWeights()
{
    maxInfluences = 0;
    if (vertices.count == 0)
        return;
    vertexWeights.Resize(vertices.count);
    bool unbound = false;
    for (int v = 0; v < vertices.count; ++v)
    {
        InfluencePair p[64];
        DynamicArray<InfluencePair> copy;
        if (v < influences.count)
            copy = influences[v].pairs;
        const int n = copy.count;
        // Sorts by falling weight so that a cut to four keeps the strongest. It works on a copy,
        // so the stored influences keep their order for processor skinning.
        for (int i = 0; i + 1 < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (copy[j].weight > copy[i].weight)
                    copy.Swap(i, j);
        int c = n;
        if (n > 4)
        {
            c = 4;
            // The four kept weights are divided by their sum to add up to 1 again: 0.4, 0.3, 0.2,
            // 0.05 out of five sum to 0.95 and become about 0.421, 0.316, 0.211, 0.053. If they
            // sum to 0, each gets a quarter, which avoids dividing by zero.
            const float sum = copy[0].weight + copy[1].weight + copy[2].weight + copy[3].weight;
            for (int k = 0; k < 4; ++k)
                p[k] = {copy[k].joint, sum != 0.0f ? copy[k].weight / sum : 0.25f};
        }
        else
            for (int k = 0; k < n; ++k)
                p[k] = copy[k];
        if (c == 0)
        {
            // Bound wholly to joint 0, so the vertex follows the skeleton.
            unbound = true;
            p[0] = {0, 1.0f};
            c = 1;
        }
        // Unused places stay at entry 0, and their weights are passed as 0 below.
        uint16_t idx[4] = {0, 0, 0, 0};
        for (int k = 0; k < c; ++k)
            idx[k] = RedirectBone(p[k].joint);
        switch (c)
        {
        case 1: vertexWeights[v] = VertexWeights(p[0].weight, 0, 0, idx[0], 0, 0, 0); break;
        case 2: vertexWeights[v] = VertexWeights(p[0].weight, p[1].weight, 0, idx[0], idx[1], 0, 0); break;
        case 3: vertexWeights[v] = VertexWeights(p[0].weight, p[1].weight, p[2].weight, idx[0], idx[1], idx[2], 0); break;
        default:
            // Four indices are passed but three weights. When the weights add up to 1 the fourth
            // is what the others leave: 0.4, 0.3 and 0.2 leave 0.1.
            vertexWeights[v] = VertexWeights(p[0].weight, p[1].weight, p[2].weight, idx[0], idx[1], idx[2], idx[3]);
            break;
        }
        if (c > maxInfluences)
            maxInfluences = c;
    }
    // Reported once for the shape, however many vertices were unbound.
    if (unbound)
        ReportRefusal("WARNING: Bad skinning in mesh %s: vertices without influences follow joint 0\n", Name());
}

// ---------------------------------------------------------------- LOD map

void MeshShape::SetupMeshLOD(int columns, int rows, float a, float b, float c)
{
    // Keeps the grid between 1 and 64 on a side, which limits it to 4096 cells and keeps
    // BuildMeshLOD from dividing by zero.
    auto clamp = [](int x) { return x < 1 ? 1 : (x > 64 ? 64 : x); };
    lodColumns = float(clamp(columns));
    lodRows = float(clamp(rows));
    lodParam3 = a;
    lodParam4 = b;
    lodRadius = c;
}

// Samples the shape on a grid over its texture coordinates and keeps the nearest vertex for each
// grid point, with its influences. It does nothing if the map exists already, so changed grid
// settings have no effect on a map already built.
void MeshShape::BuildMeshLOD()
{
    if (lodVertices.count > 0)
        return;
    if (lodColumns < 1 || lodRows < 1 || vertices.count == 0)
        return;
    float uMin = 1, vMin = 1, uMax = 0, vMax = 0;
    for (int i = 0; i < indices.count; ++i)
    {
        // The range comes from vertices the indices use; an index past the vertex array is skipped
        // instead of read.
        if (indices[i] >= vertices.count)
            continue;
        const TexCoord& t = vertices[indices[i]].lit.uv;
        if (t.u > uMax)
            uMax = t.u;
        if (t.u < uMin)
            uMin = t.u;
        if (t.v > vMax)
            vMax = t.v;
        if (t.v < vMin)
            vMin = t.v;
    }
    const int cols = int(lodColumns), rows = int(lodRows);
    // Grid points lie at the low edge of their cells: a range of 0 to 1 over 4 columns gives 0,
    // 0.25, 0.5 and 0.75, and the maximum itself is not sampled.
    const float du = (uMax - uMin) / lodColumns, dv = (vMax - vMin) / lodRows;
    const int n = cols * rows;
    DynamicArray<float> best(n);
    DynamicArray<int> nearest(n);
    for (int i = 0; i < n; ++i)
    {
        best[i] = FLT_MAX;
        nearest[i] = -1;
    }
    // Compares every vertex with every grid point, so the cost is vertices times cells. Squared
    // distances are enough for finding the nearest, and on a tie the lower vertex index stays.
    for (int v = 0; v < vertices.count; ++v)
    {
        const TexCoord& t = vertices[v].lit.uv;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
            {
                const int k = r * cols + c;
                const float pu = uMin + c * du, pv = vMin + r * dv;
                const float d = (t.v - pv) * (t.v - pv) + (t.u - pu) * (t.u - pu);
                if (d < best[k])
                {
                    best[k] = d;
                    nearest[k] = v;
                }
            }
    }
    for (int k = 0; k < n; ++k)
        if (nearest[k] >= 0)
        {
            // One vertex may be nearest to several grid points and is then added once for each.
            // Vertices and influences are added in step, so the same index fits both arrays; a
            // vertex without a list gets an empty one.
            lodVertices.Add(vertices[nearest[k]]);
            Influence inf;
            if (nearest[k] < influences.count)
                inf = influences[nearest[k]];
            lodInfluences.Add(inf);
        }
}

// ---------------------------------------------------------------- animations

#include "Core/Files/GFileManager.h"

namespace
{
// A name that stays one file inside the models folder.
bool IsPlainFileName(const String& s)
{
    if (s.Len() == 0)
        return false;
    for (int i = 0; i < s.Len(); ++i)
    {
        // The name is joined straight into a path, where a separator or a drive colon would lead
        // to another folder.
        const char c = s.AsChar()[i];
        if (c == '/' || c == '\\' || c == ':')
            return false;
    }
    return !s.Find("..");
}
} // namespace

// Returns the animation's slot, or -1 on failure. A name that is already loaded returns its
// present slot, and `loop`, `slot` and `model` are then ignored. LoadPreprocess must have run, as
// it sets the default model name and the scale used here.
int AnimatedMesh::LoadAnimation(const String& animName, bool loop, int slot, const String& model)
{
    const int existing = FindAnimationByName(animName);
    if (existing >= 0)
        return existing;
    const String source = model.Len() > 0 ? model : modelName;
    if (!IsPlainFileName(animName) || !IsPlainFileName(source))
    {
        ReportRefusal("ERROR: Animation %s of model %s refused: names stay inside the models folder\n",
                   animName.Len() ? animName.AsChar() : "", source.Len() ? source.AsChar() : "");
        return -1;
    }
    // -1 asks for a new slot at the end. The upper limit also bounds the null padding further
    // down.
    if (slot < -1 || slot >= MaxAnimationSlots)
    {
        ReportRefusal("ERROR: Animation %s refused: slot %d is outside 0..%d\n", animName.AsChar(), slot,
                   MaxAnimationSlots - 1);
        return -1;
    }
    const String path = String("../Data/Models/") + source + "." + animName + ".ani";
    GFile* file = GFileMan.CreateFileReader(path.AsChar(), "rb");
    if (!file)
        return -1;
    char magic[4] = {};
    // A file shorter than four bytes fails here too. After the match, reading goes on right behind
    // the four marker bytes.
    if (file->Read(magic, 4) != 4 || std::memcmp(magic, "skel", 4) != 0)
    {
        GFileMan.Close(file);
        return -1;
    }
    KeyframeAnimation* animation = new KeyframeAnimation(animName, this);
    // Passes the mesh's own scale, the one its vertices and joints were scaled by.
    const bool ok = animation->Load(file, loop, scale);
    GFileMan.Close(file);
    if (!ok)
    {
        delete animation;
        return -1;
    }
    if (slot == -1)
        return animations.Add(animation);
    // Fills up to and including the wanted slot: with one animation loaded and slot 3 requested,
    // slots 1 to 3 become null and slot 3 is then set.
    while (animations.count <= slot)
        animations.Add(nullptr);
    // The replaced animation lives on until the mesh is destroyed, so pointers to it taken earlier
    // stay valid.
    if (animations[slot])
        retired.Add(animations[slot]);
    animations[slot] = animation;
    return slot;
}

int AnimatedMesh::LoadAnimation(const String& animName, bool loop, float, int slot, const String& model)
{
    // The unnamed float is ignored; the animation is loaded with the mesh's own scale.
    return LoadAnimation(animName, loop, slot, model);
}
