#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class AnimatedMesh;
class GFile;
class Model;
struct ActiveAnimation;

struct AnimationKey
{
    float time = 0.0f;
    Matrix matrix = GIdentityMatrix; // relative to the parent joint
    Quaternion rotation{1, 0, 0, 0};
    Vector translation{0, 0, 0};
};

struct AnimationTrack
{
    int32_t joint = -1;
    String name;
    DynamicArray<AnimationKey> keys;
};

// Spherical blend of two rotations (the shorter way; a linear blend when they
// are within 0.001 of each other).
Quaternion Slerp(const Quaternion& p, const Quaternion& q, float f);
// The Hamilton product a · b.
Quaternion QuaternionProduct(const Quaternion& a, const Quaternion& b);

// A source of skeleton poses belonging to one animated mesh. A pose holds
// one matrix per skeleton joint, in joint order.
class Animation
{
public:
    Animation(const String& animationName, AnimatedMesh* owner) : name(animationName), mesh(owner) {}
    virtual ~Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // The world pose at a time; the base gives the bind pose.
    virtual void Sample(DynamicArray<Matrix>& out, float time, const Model* model, const Matrix& world, bool loop,
                        float loopBlend) const;
    virtual void SampleLocal(DynamicArray<Matrix>& out, float time, const Model* model, bool loop,
                             float loopBlend) const = 0;
    // This animation's pose blended towards the other's by the weight.
    virtual void Blend(float weight, const Animation* other, DynamicArray<Matrix>& out, float ownTime,
                       float otherTime, const Model* model, const Matrix& world, bool ownLoop, bool otherLoop,
                       float ownLoopBlend, float otherLoopBlend, bool ownKeepJoints, bool otherKeepJoints) const;
    // Blends the whole list of active records (newest first).
    virtual void BlendList(const DynamicArray<ActiveAnimation>& list, DynamicArray<Matrix>& out, const Model* model,
                           const Matrix& world) const;
    // Composes local matrices down the hierarchy; source and out may be one.
    virtual void ToWorld(const DynamicArray<Matrix>& source, DynamicArray<Matrix>& out, Matrix world) const;
    virtual bool SetMovementCurve(const String&, unsigned long) { return false; }
    virtual Vector GetCurvePosition(float) const { return Vector(0, 0, 0); }
    virtual Quaternion GetCurveRotation(float) const { return Quaternion(1, 0, 0, 0); }

    String name;
    float length = 0.0f;
    bool loop = false;
    AnimatedMesh* mesh;
    // What the movement curve was made from (flags 0: no curve), kept so that
    // save records can make it again.
    uint32_t curveFlags = 0;
    String curveJoint;

protected:
    // Composes the tree that starts at joint `index` (its root under
    // `parent`) and leaves index past it; no call depth per joint.
    void ToWorldRecursive(const DynamicArray<Matrix>& source, DynamicArray<Matrix>& out, const Matrix& parent,
                          int& index) const;
};

// Keyframes read from an ".ani" file.
class KeyframeAnimation : public Animation
{
public:
    // Files hold at most this many tracks and keys a track.
    static constexpr int MaxTracks = 65535;
    static constexpr int MaxKeys = 1 << 20;

    KeyframeAnimation(const String& animationName, AnimatedMesh* owner) : Animation(animationName, owner) {}
    ~KeyframeAnimation() override;

    void Sample(DynamicArray<Matrix>& out, float time, const Model* model, const Matrix& world, bool loop,
                float loopBlend) const override;
    void SampleLocal(DynamicArray<Matrix>& out, float time, const Model* model, bool loop,
                     float loopBlend) const override;
    // Reads the file after its "skel" magic. False (with a log line) for a
    // name or count that does not fit the file, a track with fewer keys than
    // the first joint's, or key times that do not increase strictly. One key
    // on the first joint (a pose) or none gives length 0.
    bool Load(GFile* file, bool loopFlag, float scale);
    bool SetMovementCurve(const String& jointName, unsigned long flags) override;
    Vector GetCurvePosition(float time) const override;
    Quaternion GetCurveRotation(float time) const override;

    // The key pair and fraction for a time (on the keys of joint 0's track).
    void FindKeys(float time, bool loop, float loopBlend, int& a, int& b, float& fraction) const;
    int KeyCount() const;

    DynamicArray<AnimationTrack> tracks; // one per skeleton joint
    AnimationTrack* movementCurve = nullptr; // owned
    Vector velocity{0, 0, 0};

protected:
    Matrix SampleJointLocal(int joint, const Model* model, float fraction, int a, int b) const;
    // Samples the tree that starts at joint `index` (its root under
    // `parent`) into world matrices and leaves index past it.
    void SampleJoint(Matrix parent, DynamicArray<Matrix>& out, int& index, const Model* model, float fraction,
                     int a, int b) const;
};

// The pose of the model's ragdoll as an animation ("$ragdoll", id 0).
class RagdollAnimation : public KeyframeAnimation
{
public:
    RagdollAnimation(AnimatedMesh* owner) : KeyframeAnimation(String("$ragdoll"), owner) {}
    void Sample(DynamicArray<Matrix>& out, float time, const Model* model, const Matrix& world, bool loop,
                float loopBlend) const override;
    void SampleLocal(DynamicArray<Matrix>& out, float time, const Model* model, bool loop,
                     float loopBlend) const override;
};

// An ".ani" file as our tools write it: the tracks, each a joint name and
// its keys (time and matrix relative to the parent joint).
struct AnimationFileTrack
{
    String name;
    DynamicArray<float> times;
    DynamicArray<Matrix> matrices;
};
bool WriteAnimationFile(GFile* file, float length, const DynamicArray<AnimationFileTrack>& tracks);
