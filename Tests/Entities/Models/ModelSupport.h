#pragma once

// Model files for the tests: the sample model of our tool, records in
// memory, and ".ani" and ".iwmdl" files written into the staged models folder
// under names of the tests' own (removed again by ModelFiles).
#include <cstdio>
#include <string>
#include <vector>

#include "Core/Files/GFile.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "World/WorldTestSupport.h"

namespace modeltest
{
inline std::string Record(AnimatedMesh& mesh)
{
    worldtest::MemWriter w;
    EXPECT_TRUE(mesh.Save(&w.file));
    return w.Bytes();
}

inline bool LoadRecord(std::string bytes, AnimatedMesh& into)
{
    worldtest::MemReader r(bytes);
    return into.Load(&r.file);
}

inline std::string AniBytes(float length, const DynamicArray<AnimationFileTrack>& tracks)
{
    worldtest::MemWriter w;
    EXPECT_TRUE(WriteAnimationFile(&w.file, length, tracks));
    return w.Bytes();
}

inline AnimationFileTrack Track(char const* name, std::vector<float> times, const Matrix& m = GIdentityMatrix)
{
    AnimationFileTrack t;
    t.name = String(name);
    for (float x : times)
    {
        t.times.Add(x);
        t.matrices.Add(m);
    }
    return t;
}

// Files written into ../Data/Models (the staged tree beside the tests),
// removed when the object goes.
struct ModelFiles
{
    std::vector<std::string> written;
    ~ModelFiles()
    {
        for (const std::string& f : written)
            std::remove(f.c_str());
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = "../Data/Models/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written.push_back(path);
    }
    void WriteModel(const std::string& model, AnimatedMesh& mesh)
    {
        const std::string path = "../Data/Models/" + model + ".iwmdl";
        {
            ObjectPackage package(path.c_str());
            AnimatedMesh* stored = static_cast<AnimatedMesh*>(package.CreateObject("AnimatedMesh", model.c_str()));
            ASSERT_NE(nullptr, stored);
            const std::string bytes = Record(mesh);
            std::string copy = bytes;
            ASSERT_TRUE(LoadRecord(copy, *stored));
            ASSERT_TRUE(package.Save(path.c_str()));
            package.SetOwnsObjects(true);
        }
        written.push_back(path);
    }
};
} // namespace modeltest
