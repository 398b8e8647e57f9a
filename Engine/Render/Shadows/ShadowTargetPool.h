// Square colour targets for the environments' shadow maps, handed out by
// size and reused: a released target waits in the free list for the next
// request of its size. For each of the sizes 256, 512 and 1024 the pool
// keeps one depth target and one blur target, with which it renders and
// blurs an environment's map.
#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"

class Entity;
class Texture;

class ShadowTargetPool
{
public:
    ShadowTargetPool();
    ~ShadowTargetPool();
    ShadowTargetPool(ShadowTargetPool const&) = delete;
    ShadowTargetPool& operator=(ShadowTargetPool const&) = delete;

    // The depth targets, then the blur targets, of the three sizes; 0 (and
    // a log line) as soon as one cannot be made.
    int Init();
    // The first free target of that width, else a new one; null when the
    // device cannot make one.
    Texture* GetTarget(int size);
    // Back to the end of the free list when it is in use; else nothing.
    void Release(Texture* target);
    // Renders the casters' depth into the target with the matrices and
    // blurs it; the number of casters, or 0 for a target whose size is not
    // one of the three (logged once a size).
    int BlurShadowMap(Matrix const& m, Matrix const& n, Texture* target, Entity* const* casters, int count,
                      float strength, int passes);
    // Gives every target back to the device and empties the lists.
    void ReleaseAll();

    // The index of a pool size (256, 512, 1024), or -1.
    static int SizeIndex(int width);

    float sunPosition[4] = {0.0f, 500.0f, 0.0f, 1.0f};
    Texture* currentEnvShadow = nullptr; // the environment map the box-light pass is drawing
    Texture* depthTargets[3] = {};
    DynamicArray<Texture*> blurTargets;
    DynamicArray<Texture*> used;
    DynamicArray<Texture*> freeTargets;
    int32_t lastBlurPasses = 0;      // clamped values of the last BlurShadowMap
    float lastBlurStrength = 0.0f;

private:
    bool loggedSizes = false;
};
