// File names read from level data (a level's map, sky and texture names)
// decide which files the level package builder copies: an accepted name
// never leads out of the folder it is joined to.
#include "Editor/LevelPackage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!LevelPackage::StaysInDataTree(name))
        return 0;
    // Walk the joined path's steps as the file system would: the depth
    // below the base never becomes negative.
    int depth = 0;
    std::string step;
    auto finish = [&] {
        if (step == "..")
            --depth;
        else if (!step.empty() && step != ".")
            ++depth;
        step.clear();
        if (depth < 0)
            __builtin_trap();
    };
    if (name[0] == '/' || name[0] == '\\')
        __builtin_trap();
    for (char c : name)
    {
        if (c == '/' || c == '\\')
            finish();
        else if (c == 0 || c == '\n')
            __builtin_trap();
        else
            step += c;
    }
    finish();
    return 0;
}
