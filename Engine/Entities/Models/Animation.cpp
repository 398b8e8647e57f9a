// Keyframe animations from ".ani" files, their sampling and blending, the
// movement curves and the ragdoll pseudo-animation.
#include "Entities/Models/Animation.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "Core/Files/GFile.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Entities/RecordIO.h"

// Interpolates from p at f = 0 to qIn at f = 1. Both must be of unit length, because their dot
// product is used as the cosine of the angle between them.
Quaternion Slerp(const Quaternion& p, const Quaternion& qIn, float f)
{
    Quaternion q = qIn;
    float d = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
    // q and -q are the same rotation, so a negative dot product means the other sign gives the
    // shorter arc.
    if (d < 0)
    {
        q = Quaternion(-q.w, -q.x, -q.y, -q.z);
        d = -d;
    }
    float a, b;
    // Nearly equal rotations (under about 2.6 degrees of quaternion angle) use linear weights,
    // since s would approach zero as a divisor. A dot product rounded slightly above 1 also lands
    // here and so does not reach acos.
    if (1.0f - d < 0.001f)
    {
        a = 1.0f - f;
        b = f;
    }
    else
    {
        const float angle = std::acos(d);
        const float s = std::sin(angle);
        a = std::sin((1.0f - f) * angle) / s;
        b = std::sin(f * angle) / s;
    }
    return Quaternion(p.w * a + q.w * b, p.x * a + q.x * b, p.y * a + q.y * b, p.z * a + q.z * b);
}

// The product o * q, whose order matters: SampleJointLocal passes the joint override as o and the
// sampled rotation as q.
Quaternion QuaternionProduct(const Quaternion& o, const Quaternion& q)
{
    return Quaternion(o.w * q.w - o.x * q.x - o.y * q.y - o.z * q.z, o.w * q.x + o.x * q.w + o.y * q.z - o.z * q.y,
                      o.w * q.y - o.x * q.z + o.y * q.w + o.z * q.x, o.w * q.z + o.x * q.y - o.y * q.x + o.z * q.w);
}

namespace
{
// Translation sits in row 3, which is why a child's matrix stands to the left of its parent's in
// every product here.
Matrix Compose(const Quaternion& q, const Vector& t)
{
    Matrix m = q.ToMatrix();
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
    return m;
}

Vector Lerp(const Vector& a, const Vector& b, float f)
{
    return Vector(a.x * (1 - f) + b.x * f, a.y * (1 - f) + b.y * f, a.z * (1 - f) + b.z * f);
}

// A null mesh counts as zero joints, so Load can still read a file without one; its tracks are
// then all dropped.
int JointCount(const AnimatedMesh* mesh) { return mesh ? mesh->skeleton.joints.count : 0; }

// Joint 1 named "root": fold joint 0 into it.
void FoldRoot(const AnimatedMesh* mesh, DynamicArray<Matrix>& pose)
{
    if (!mesh || mesh->skeleton.joints.count < 2 || pose.count < 2)
        return;
    if (!mesh->skeleton.joints[1].name.EqualsNoCase(String("root")))
        return;
    // The product takes joint 1 straight to the space above joint 0, so with joint 0 at identity
    // it still gets the same world matrix. Folding a folded pose changes nothing, which lets
    // BlendList fold its accumulator each round.
    pose[1] = pose[1] * pose[0];
    pose[0] = GIdentityMatrix;
}

// Weight 0 gives a and 1 gives p. Rotation and translation are interpolated separately and the
// matrix is rebuilt from them, so scale in the inputs is not carried over. The shorter pose sets
// the size of the result.
void BlendPoses(const DynamicArray<Matrix>& a, const DynamicArray<Matrix>& p, float w, DynamicArray<Matrix>& out)
{
    const int n = a.count < p.count ? a.count : p.count;
    out.Resize(n);
    for (int j = 0; j < n; ++j)
    {
        const Quaternion q = Slerp(Quaternion::FromMatrix(a[j]), Quaternion::FromMatrix(p[j]), w);
        out[j] = Compose(q, Lerp(a[j].GetRow(3), p[j].GetRow(3), w));
    }
}
} // namespace

// ---------------------------------------------------------------- base

void Animation::Sample(DynamicArray<Matrix>& out, float, const Model*, const Matrix& world, bool, float) const
{
    // Without keys there is nothing to time: the result is the mesh's bind matrices under the
    // given world matrix.
    out = mesh->ComputeBindMatrix(world);
}

// Converts one tree from parent-relative to world matrices. index enters at the tree's root and
// leaves past its last joint, which is how ToWorld steps from one tree to the next.
void Animation::ToWorldRecursive(const DynamicArray<Matrix>& source, DynamicArray<Matrix>& out,
                                 const Matrix& parent, int& index) const
{
    // A joint's source entry is read before its own output is written, and
    // its parent's output is final by then: source and out may be one.
    const int limit = out.count < source.count ? out.count : source.count;
    mesh->skeleton.WalkTree(index, limit, [&](int self, int up) {
        out[self] = source[self] * (up < 0 ? parent : out[up]);
    });
}

void Animation::ToWorld(const DynamicArray<Matrix>& source, DynamicArray<Matrix>& out, Matrix world) const
{
    // Blend converts in place; the array then has its final size already.
    if (&out != &source)
        out.Resize(source.count);
    int index = 0;
    for (int r = 0; r < mesh->skeleton.rootCount && index < source.count; ++r)
        ToWorldRecursive(source, out, world, index);
}

// Weight 0 shows this animation and 1 the other. Both are sampled relative to their parents and
// placed in the world only after blending, so a joint's offset from its parent is interpolated,
// not its world position.
void Animation::Blend(float weight, const Animation* other, DynamicArray<Matrix>& out, float ownTime,
                      float otherTime, const Model* model, const Matrix& world, bool ownLoop, bool otherLoop,
                      float ownLoopBlend, float otherLoopBlend, bool ownKeepJoints, bool) const
{
    DynamicArray<Matrix> a, p;
    SampleLocal(a, ownTime, model, ownLoop, ownLoopBlend);
    other->SampleLocal(p, otherTime, model, otherLoop, otherLoopBlend);
    FoldRoot(mesh, a);
    FoldRoot(mesh, p);
    // With the flag set, joints 0 and 1 take the other animation's pose whatever the weight; the
    // remaining joints blend.
    if (ownKeepJoints)
        for (int j = 0; j < 2 && j < a.count && j < p.count; ++j)
            a[j] = p[j];
    BlendPoses(a, p, weight, out);
    ToWorld(out, out, world);
}

void Animation::BlendList(const DynamicArray<ActiveAnimation>& list, DynamicArray<Matrix>& out, const Model* model,
                          const Matrix& world) const
{
    if (list.count == 0)
        return;
    const ActiveAnimation& oldest = list[list.count - 1];
    DynamicArray<Matrix> acc;
    oldest.animation->SampleLocal(acc, oldest.frameTime, model, oldest.loop != 0, oldest.loopBlendTime);
    for (int i = list.count - 2; i >= 0; --i)
    {
        const ActiveAnimation& r = list[i];
        DynamicArray<Matrix> pose, blended;
        r.animation->SampleLocal(pose, r.frameTime, model, r.loop != 0, r.loopBlendTime);
        FoldRoot(mesh, acc);
        FoldRoot(mesh, pose);
        // The flag is read from the older neighbour, and joints 0 and 1 then come wholly from the
        // newer pose.
        if (list[i + 1].additionalBlendRotation)
            for (int j = 0; j < 2 && j < acc.count && j < pose.count; ++j)
                acc[j] = pose[j];
        BlendPoses(acc, pose, r.weight, blended);
        acc = static_cast<DynamicArray<Matrix>&&>(blended);
    }
    ToWorld(acc, out, world);
}

// ---------------------------------------------------------------- keyframes

KeyframeAnimation::~KeyframeAnimation() { delete movementCurve; }

// The number of keys that can be sampled, set by joint 0's track alone. It is 0 when that joint
// has no data, even if other joints do.
int KeyframeAnimation::KeyCount() const
{
    return tracks.count > 0 && tracks[0].joint != -1 ? tracks[0].keys.count : 0;
}

// Reads the tracks, sorts them by joint, checks them and rebuilds their keys. Reading starts at
// the length, past the four-byte tag WriteAnimationFile puts first. The skeleton's parent indices
// must be settled beforehand. A refusal leaves the earlier tracks in place, though loop and length
// may already have changed.
bool KeyframeAnimation::Load(GFile* file, bool loopFlag, float scale)
{
    auto refuse = [&](char const* why) {
        ReportRefusal("ERROR: Animation %s refused: %s\n", name.AsChar() ? name.AsChar() : "", why);
        return false;
    };
    loop = loopFlag;
    float stored = 0;
    int32_t n = 0;
    if (!Record::Read(file, stored) || !Record::Read(file, n))
        return refuse("it is cut short");
    // A track takes at least 8 bytes, its name length and its key count, so an impossible count is
    // caught before any track is read. The 64-bit product cannot overflow.
    if (n < 0 || n > MaxTracks || int64_t(n) * 8 > Record::Remaining(file))
        return refuse("its track count does not fit the file");
    // Provisional: an accepted file gets its length from the key times at the end.
    length = stored;
    const int joints = JointCount(mesh);
    // One slot per joint, so tracks in any file order line up with the skeleton. A slot whose
    // joint is -1 has no data.
    DynamicArray<AnimationTrack> byJoint(joints);
    const std::unordered_map<std::string, int> jointByName =
        mesh ? mesh->skeleton.NameIndex() : std::unordered_map<std::string, int>();
    for (int t = 0; t < n; ++t)
    {
        int32_t l = 0;
        if (!Record::Read(file, l) || l < 0 || l > Record::Remaining(file))
            return refuse("a track name does not fit the file");
        String trackName(' ', l);
        if (l == 0)
            trackName = String("");
        else if (!Record::ReadBytes(file, trackName.AsChar(), l))
            return refuse("a track name is cut short");
        int32_t k = 0;
        // A key is 68 bytes, a 4-byte time and a 64-byte matrix. Checking before the resize keeps
        // a damaged count from allocating more keys than the file can fill.
        if (!Record::Read(file, k) || k < 0 || k > MaxKeys || int64_t(k) * 68 > Record::Remaining(file))
            return refuse("a track's key count does not fit the file");
        AnimationTrack track;
        // The rename comes before the look-up, so the track goes to the joint called "root", and
        // SetMovementCurve must ask for it by that name too.
        track.name = trackName == String("test_root") ? String("root") : trackName;
        track.keys.Resize(k);
        for (int i = 0; i < k; ++i)
            if (!Record::Read(file, track.keys[i].time) || !Record::Read(file, track.keys[i].matrix))
                return refuse("a key is cut short");
        const auto found = jointByName.find(std::string(track.name.AsChar()));
        // The keys were already read, so skipping an unknown name leaves the file at the next
        // track.
        if (found == jointByName.end())
            continue;
        const int j = found->second;
        track.joint = j;
        // If a name occurs twice in the file, the later track replaces the earlier one.
        byJoint[j] = static_cast<AnimationTrack&&>(track);
    }

    // Joint 0's keys drive every track: each track with data needs as many,
    // and their times must increase strictly.
    const int c = joints > 0 && byJoint[0].joint != -1 ? byJoint[0].keys.count : 0;
    // Surplus keys are accepted, but they are neither rebuilt below nor reached by FindKeys.
    for (int j = 0; j < joints; ++j)
        if (byJoint[j].joint != -1 && byJoint[j].keys.count < c)
            return refuse("a track has fewer keys than the first joint's");
    for (int i = 0; i < c; ++i)
    {
        const float ti = byJoint[0].keys[i].time;
        // An infinite last key would pass the ordering test below, so it has to be caught here.
        if (!std::isfinite(ti))
            return refuse("a key time is not a number");
        if (i > 0 && !(ti > byJoint[0].keys[i - 1].time))
            return refuse("its key times do not increase strictly");
    }
    tracks = static_cast<DynamicArray<AnimationTrack>&&>(byJoint);

    // Rebuild the keys at the load scale with orthonormal rotations.
    Matrix s;
    // The scale enters above the roots and reaches every joint through its parents. With scale 2,
    // a root at x = 1 and a child 3 further along have world x of 2 and 8, so the child's rebuilt
    // offset is 6.
    s.SetScale(scale);
    DynamicArray<Matrix> world(joints);
    for (int k = 0; k < c; ++k)
    {
        // Parents are stored before their children, so world[sj.parent] is ready when it is read.
        // Joints without a track take part with the skeleton's matrix, because tracked joints may
        // hang below them.
        for (int j = 0; j < joints; ++j)
        {
            const SkeletonJoint& sj = mesh->skeleton.joints[j];
            const Matrix& local = tracks[j].joint != -1 ? tracks[j].keys[k].matrix : sj.local;
            world[j] = local * (sj.parent < 0 ? static_cast<const Matrix&>(s) : world[sj.parent]);
        }
        // This needs a pass of its own: a parent orthonormalised during the pass above would no
        // longer hand the scale to its children.
        for (int j = 0; j < joints; ++j)
            world[j].Orthonormalize();
        for (int j = 0; j < joints; ++j)
        {
            if (tracks[j].joint == -1)
                continue;
            const int p = mesh->skeleton.joints[j].parent;
            AnimationKey& key = tracks[j].keys[k];
            // Multiplying by the parent's inverse world matrix makes the key parent-relative
            // again.
            key.matrix = p < 0 ? world[j] : world[j] * world[p].Inverse();
            key.rotation = Quaternion::FromMatrix(key.matrix);
            key.translation = key.matrix.GetRow(3);
        }
    }
    // A single key is a pose and no joint-0 keys leave nothing to time:
    // both have length 0.
    length = 0;
    if (c == 0)
        return true;
    // Copied first, because the loop changes this very key. Times 2, 3, 5 become 0, 1, 3 and the
    // length 3.
    const float first = tracks[0].keys[0].time;
    for (int j = 0; j < joints; ++j)
        if (tracks[j].joint != -1)
            for (int k = 0; k < c; ++k)
                tracks[j].keys[k].time -= first;
    length = tracks[0].keys[c - 1].time;
    return true;
}

// Finds the two keys around time t and the fraction f between them, using joint 0's times for all
// joints. Time at or before 0, or an animation without keys, gives the first key.
void KeyframeAnimation::FindKeys(float t, bool loopOn, float b, int& ka, int& kb, float& f) const
{
    ka = kb = 0;
    f = 0;
    const int c = KeyCount();
    if (t <= 0 || c == 0)
        return;
    const DynamicArray<AnimationKey>& keys = tracks[0].keys;
    if (t >= length)
    {
        // Past the end, a looping animation blends from its last key to its first over b. With
        // length 2 and b = 0.5, t = 2.25 gives f = 0.5. Time is not wrapped here, so f stays
        // within 1 only while t is at most length + b.
        if (loopOn && b > 0)
        {
            ka = c - 1;
            kb = 0;
            f = (t - keys[c - 1].time) / b;
        }
        else
            ka = kb = c - 1;
        return;
    }
    if (tracks.count < 2)
        return;
    // Stops at the first key not earlier than t. With times 0, 1, 3 and t = 2 that is key 2, so ka
    // = 1, kb = 2 and f = 0.5.
    int i = 1;
    while (i < c && keys[i].time < t)
        ++i;
    if (i < c)
    {
        ka = i - 1;
        kb = i;
    }
    else
    {
        ka = c - 1;
        kb = 0;
    }
    const float span = keys[kb].time - keys[ka].time;
    f = span != 0.0f ? (t - keys[ka].time) / span : 0.0f;
}

Matrix KeyframeAnimation::SampleJointLocal(int j, const Model* model, float f, int a, int b) const
{
    // Only the keys timed by the first joint's track were rebuilt at load:
    // a track without those keys samples as the skeleton's own joint.
    const int timed = KeyCount();
    if (j >= tracks.count || tracks[j].joint == -1 || a >= tracks[j].keys.count || b >= tracks[j].keys.count ||
        a >= timed || b >= timed)
        return mesh->skeleton.joints[j].local;
    const AnimationKey& ka = tracks[j].keys[a];
    const AnimationKey& kb = tracks[j].keys[b];
    Quaternion q = Slerp(ka.rotation, kb.rotation, f);
    Vector t = Lerp(ka.translation, kb.translation, f);
    // The override's rotation multiplies from the left and its offset is added in the parent's
    // space. Joints that fell back to the skeleton have already returned, so overrides do not
    // affect them.
    if (const JointOverride* o = model ? model->FindOverride(j) : nullptr)
    {
        q = QuaternionProduct(o->rotation, q);
        t = Vector(t.x + o->offset.x, t.y + o->offset.y, t.z + o->offset.z);
    }
    return Compose(q, t);
}

// Samples one tree and takes it to world space in the same walk. The result must match
// SampleJointLocal followed by ToWorld, so a change to the fallback rule belongs in both places.
void KeyframeAnimation::SampleJoint(Matrix parent, DynamicArray<Matrix>& out, int& index, const Model* model,
                                    float f, int a, int b) const
{
    // A joint without timed keys of its own (the common case in a long
    // chain) takes the skeleton's local matrix as SampleJointLocal would,
    // without the copy; the rest are sampled.
    const int timed = KeyCount();
    const bool keysInRange = a < timed && b < timed;
    // The walk writes through raw pointers, so out must already have its final size.
    const SkeletonJoint* joints = mesh->skeleton.joints.data;
    const AnimationTrack* track = tracks.data;
    const int trackCount = tracks.count;
    Matrix* pose = out.data;
    mesh->skeleton.WalkTree(index, out.count, [&](int self, int up) {
        const Matrix& above = up < 0 ? parent : pose[up];
        if (!keysInRange || self >= trackCount || track[self].joint == -1)
            pose[self] = joints[self].local * above;
        else
            pose[self] = SampleJointLocal(self, model, f, a, b) * above;
    });
}

// Gives world matrices directly, for an animation played alone; blending goes through SampleLocal
// instead.
void KeyframeAnimation::Sample(DynamicArray<Matrix>& out, float time, const Model* model, const Matrix& world,
                               bool loopOn, float loopBlend) const
{
    int a, b;
    float f;
    FindKeys(time, loopOn, loopBlend, a, b, f);
    out.Resize(JointCount(mesh));
    int index = 0;
    for (int r = 0; r < mesh->skeleton.rootCount && index < out.count; ++r)
        SampleJoint(world, out, index, model, f, a, b);
}

void KeyframeAnimation::SampleLocal(DynamicArray<Matrix>& out, float time, const Model* model, bool loopOn,
                                    float loopBlend) const
{
    int a, b;
    float f;
    FindKeys(time, loopOn, loopBlend, a, b, f);
    out.Resize(JointCount(mesh));
    // Parent-relative matrices do not depend on one another, so no tree walk is needed.
    for (int j = 0; j < out.count; ++j)
        out[j] = SampleJointLocal(j, model, f, a, b);
}

// Splits one joint's motion out of its track into a separate curve. Flag bits 1, 2 and 4 choose
// the x, y and z translation, and 8 the rotation. This works once per animation; an existing
// curve, an unknown joint or a track without keys gives false and changes nothing.
bool KeyframeAnimation::SetMovementCurve(const String& jointName, unsigned long flags)
{
    if (movementCurve)
        return false;
    AnimationTrack* own = nullptr;
    for (int j = 0; j < tracks.count; ++j)
        if (tracks[j].joint != -1 && tracks[j].name == jointName)
        {
            own = &tracks[j];
            break;
        }
    if (!own || own->keys.count == 0)
        return false;
    // The copy must be taken before the loop below edits the joint's own keys.
    movementCurve = new AnimationTrack(*own);
    velocity = Vector(0, 0, 0);
    curveFlags = uint32_t(flags);
    curveJoint = jointName;
    AnimationTrack& curve = *movementCurve;
    const Vector own0 = own->keys[0].translation, curve0 = curve.keys[0].translation;
    for (int k = 0; k < own->keys.count; ++k)
    {
        float* o = &own->keys[k].translation.x;
        float* c = &curve.keys[k].translation.x;
        // Each axis keeps moving in just one of the two tracks and is held at its first key in the
        // other. Flags 5 move x and z to the curve and leave y with the joint. The indexing relies
        // on x, y and z being adjacent floats.
        for (int axis = 0; axis < 3; ++axis)
            if (flags & (1ul << axis))
                o[axis] = (&own0.x)[axis];
            else
                c[axis] = (&curve0.x)[axis];
        if (flags & 8)
            own->keys[k].rotation = Quaternion(1, 0, 0, 0);
        else
            curve.keys[k].rotation = Quaternion(1, 0, 0, 0);
        // The matrices are rebuilt so they agree with the edited rotation and translation.
        own->keys[k].matrix = Compose(own->keys[k].rotation, own->keys[k].translation);
        curve.keys[k].matrix = Compose(curve.keys[k].rotation, curve.keys[k].translation);
    }
    if (flags & 7)
    {
        int n = curve.keys.count;
        // In a loop the last key becomes a copy of the first, and the drift is measured up to the
        // key before it. With times 0, 1, 2 and x of 0, 3, 4, the last x becomes 0 and the
        // velocity 3 / 2 = 1.5.
        if (loop)
        {
            curve.keys[n - 1].translation = curve.keys[0].translation;
            n = n - 1;
        }
        if (n >= 1 && length > 0)
        {
            const Vector d = curve.keys[n - 1].translation - curve.keys[0].translation;
            velocity = Vector(d.x / length, d.y / length, d.z / length);
        }
        // Removes the steady drift so the keys hold only the deviation from it. In the same
        // example key 1 becomes 3 - 1.5 = 1.5, while the last key is left at 0 to meet the first
        // without a jump.
        for (int k = 0; k < n; ++k)
        {
            const float t = curve.keys[k].time;
            curve.keys[k].translation =
                Vector(curve.keys[k].translation.x - velocity.x * t, curve.keys[k].translation.y - velocity.y * t,
                       curve.keys[k].translation.z - velocity.z * t);
        }
    }
    if ((flags & 8) && loop)
        curve.keys[curve.keys.count - 1].rotation = curve.keys[0].rotation;
    return true;
}

// Adds the steady drift back to the sampled deviation. The deviation repeats every length, but the
// drift uses the full t, so the position carries on from loop to loop: at t = 2 in the example
// above it is 0 + 1.5 * 2 = 3.
Vector KeyframeAnimation::GetCurvePosition(float t) const
{
    if (!movementCurve || length <= 0)
        return Vector(0, 0, 0);
    int a, b;
    float f;
    // The remainder stays below length, so FindKeys does not enter its past-the-end branch and
    // needs no loop blend time.
    FindKeys(std::fmod(t, length), false, 0, a, b, f);
    const int n = movementCurve->keys.count;
    if (a >= n || b >= n)
        return Vector(0, 0, 0);
    const Vector p = Lerp(movementCurve->keys[a].translation, movementCurve->keys[b].translation, f);
    return Vector(p.x + velocity.x * t, p.y + velocity.y * t, p.z + velocity.z * t);
}

// Unlike the position, the rotation has no accumulating part: it starts over with each length.
Quaternion KeyframeAnimation::GetCurveRotation(float t) const
{
    if (!movementCurve || length <= 0)
        return Quaternion(1, 0, 0, 0);
    int a, b;
    float f;
    FindKeys(std::fmod(t, length), false, 0, a, b, f);
    const int n = movementCurve->keys.count;
    if (a >= n || b >= n)
        return Quaternion(1, 0, 0, 0);
    return Slerp(movementCurve->keys[a].rotation, movementCurve->keys[b].rotation, f);
}

// ---------------------------------------------------------------- ragdoll

void RagdollAnimation::Sample(DynamicArray<Matrix>& out, float, const Model* model, const Matrix& world, bool,
                              float) const
{
    // A joint in the ragdoll already has a world matrix and is copied as it is, ignoring world and
    // its parent. Any other joint is parent-relative and follows its parent, which comes earlier
    // in the array. Joints beyond the model's ragdoll list, or all of them without a model, use
    // the skeleton's matrix.
    const int n = JointCount(mesh);
    out.Resize(n);
    for (int j = 0; j < n; ++j)
    {
        const int p = mesh->skeleton.joints[j].parent;
        const RagdollJointInfo* info =
            model && j < model->ragdollSkeleton.count ? &model->ragdollSkeleton[j] : nullptr;
        const Matrix m = info ? info->matrix : mesh->skeleton.joints[j].local;
        if (info && info->inRagdoll)
            out[j] = m;
        else
            out[j] = m * (p < 0 ? world : out[p]);
    }
}

void RagdollAnimation::SampleLocal(DynamicArray<Matrix>& out, float, const Model* model, bool, float) const
{
    // The parent-relative counterpart of Sample, used for blending. World matrices are tracked
    // alongside because a ragdoll joint has to be divided by its parent's: unrotated, a joint at x
    // = 12 under a parent at x = 10 gives an offset of 2.
    const int n = JointCount(mesh);
    out.Resize(n);
    DynamicArray<Matrix> world(n);
    for (int j = 0; j < n; ++j)
    {
        const int p = mesh->skeleton.joints[j].parent;
        const RagdollJointInfo* info =
            model && j < model->ragdollSkeleton.count ? &model->ragdollSkeleton[j] : nullptr;
        const Matrix m = info ? info->matrix : mesh->skeleton.joints[j].local;
        // No world matrix is passed in, so roots are measured from the identity.
        const Matrix parentWorld = p < 0 ? static_cast<Matrix>(GIdentityMatrix) : world[p];
        if (info && info->inRagdoll)
        {
            out[j] = m * parentWorld.Inverse();
            world[j] = m;
        }
        else
        {
            out[j] = m;
            world[j] = m * parentWorld;
        }
    }
}

// ---------------------------------------------------------------- writer

bool WriteAnimationFile(GFile* file, float length, const DynamicArray<AnimationFileTrack>& tracks)
{
    // Writes the layout KeyframeAnimation::Load reads, with the tag in front. The first failed
    // write stops everything and returns false, leaving what was written so far in the file.
    bool ok = Record::WriteBytes(file, "skel", 4) && Record::Write(file, length) &&
              Record::Write(file, int32_t(tracks.count));
    for (int t = 0; ok && t < tracks.count; ++t)
    {
        const AnimationFileTrack& tr = tracks[t];
        const int32_t l = tr.name.Len();
        // Times and matrices are paired, so surplus entries in the longer array are dropped and
        // the stored count matches the keys that follow.
        const int32_t k = tr.times.count < tr.matrices.count ? tr.times.count : tr.matrices.count;
        ok = Record::Write(file, l) && Record::WriteBytes(file, tr.name.AsChar(), l) && Record::Write(file, k);
        for (int i = 0; ok && i < k; ++i)
            ok = Record::Write(file, tr.times[i]) && Record::Write(file, tr.matrices[i]);
    }
    return ok;
}
