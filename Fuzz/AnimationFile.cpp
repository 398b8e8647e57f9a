// Reads arbitrary bytes as an ".ani" file of the sample model's skeleton
// (after the "skel" magic, as the mesh's loader does); an animation that
// loads is sampled, blended with itself, played through an active list and
// given a movement curve.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Tools/ModelBuilder/SampleModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AnimatedMeshMatPal* mesh = [] {
        GFileManager::SetQuiet(true);
        AnimatedMeshMatPal* m = new AnimatedMeshMatPal;
        SampleModel::BuildMesh(*m);
        m->LoadPreprocess(1.0f, "sample_chain");
        return m;
    }();
    if (size < 4 || std::memcmp(data, "skel", 4) != 0)
        return 0;
    void* block = std::malloc(size);
    std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size), true);
    file.Seek(4, 0);
    KeyframeAnimation a(String("fuzz"), mesh);
    if (!a.Load(&file, true, 1.0f))
        return 0;
    DynamicArray<Matrix> pose;
    for (float t : {-1.0f, 0.0f, a.length * 0.5f, a.length, a.length + 0.1f, 1e30f})
    {
        a.Sample(pose, t, nullptr, GIdentityMatrix, true, 0.25f);
        a.Blend(0.5f, &a, pose, t, t * 0.5f, nullptr, GIdentityMatrix, true, false, 0.25f, 0, true, false);
    }
    ActiveAnimationList list;
    list.Activate(&a, 1, 0, 1.0f, 0.0f, 0.25f);
    list.Activate(&a, 0, 1, -1.0f, 0.3f, 0.0f);
    list.Activate(&a, 1, 0, 2.0f, 0.3f, 0.1f);
    for (int i = 0; i < 4; ++i)
    {
        list.AdvanceBy(0.1f);
        if (list.count >= 3)
            list[0].animation->BlendList(list, pose, nullptr, GIdentityMatrix);
    }
    a.SetMovementCurve(String("root"), 1 | 2 | 4 | 8);
    a.GetCurvePosition(0.3f);
    a.GetCurveRotation(a.length * 2.5f);
    return 0;
}
