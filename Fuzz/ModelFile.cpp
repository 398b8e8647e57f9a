// Reads arbitrary bytes as the animated-mesh record of a model package; a
// record that loads is prepared as the model cache prepares it, written
// again (it must load back), skinned in its bind pose and in a bent pose,
// and given its LOD maps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Models/AnimatedMesh.h"

// The largest skeleton a record holds, 65535 joints of 69 bytes at least,
// takes 4.5 MB: more than libFuzzer's own guess of the longest input (the
// longest seed, but at most 1 MB), which would cut the seed of that
// skeleton short. Unless the command line names a length, this one is used.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0)
            return 0;
    static char maxLen[] = "-max_len=5000000";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), maxLen);
    *argc = int(args.size());
    args.push_back(nullptr);
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (GFileManager::SetQuiet(true), true);
    (void)quiet;
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    AnimatedMeshMatPal mesh;
    if (!mesh.Load(&file))
        return 0;
    {
        void* out = std::malloc(64);
        GMemFile written;
        written.OpenBlock(out, 0, 64, true);
        if (!mesh.Save(&written))
            std::abort();
        written.Seek(0, 0);
        AnimatedMesh back;
        if (!back.Load(&written))
            std::abort(); // the writer made a record its reader refuses
    }
    mesh.LoadPreprocess(1.0f, "fuzz");
    DynamicArray<Matrix> bend = mesh.ComputeBindMatrix(GIdentityMatrix);
    for (int j = 0; j < bend.count; ++j)
        bend[j] = mesh.skeleton.inverseBind[j] * bend[j];
    for (int s = 0; s < mesh.meshes.count; ++s)
    {
        MeshShape& shape = mesh.meshes[s];
        DynamicArray<MeshVertex> out(shape.vertices.count);
        mesh.SkinShape(shape, out.data, bend);
        mesh.AnimateMesh(shape, out.data, bend);
        shape.SetupMeshLOD(4, 4, 0, 0, 1);
        shape.BuildMeshLOD();
    }
    return 0;
}
