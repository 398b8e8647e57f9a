#pragma once

#include <string>
#include <utility>
#include <vector>

// The engine's kit error reporter: the kit messages raised at the listed
// (source file, line) places are kept quiet. Shows and logs nothing.
class KitErrorReporter
{
public:
    void Add(const char* file, int line);
    // True when (file without its folders, line) is on the list.
    bool Report(const char* file, int line) const;
    static std::string Strip(const char* path);
    // Becomes the kit's error filter.
    void Install();

    std::vector<std::pair<std::string, int>> entries;
};
