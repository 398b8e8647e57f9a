/*
 * Matches the places of kit errors against a list of file names and lines; Install makes Report
 * the test the kit calls.
 */
#include "Physics/Collision/KitErrorReporter.h"

#include "Platform/PhysicsKit/PhysicsKit.h"

std::string KitErrorReporter::Strip(const char* path)
{
    std::string s = path ? path : "";
    // Cutting at both separators handles mixed paths: "a/b\c.cpp" gives "c.cpp".
    if (size_t slash = s.rfind('/'); slash != std::string::npos)
        s = s.substr(slash + 1);
    if (size_t back = s.rfind('\\'); back != std::string::npos)
        s = s.substr(back + 1);
    return s;
}

void KitErrorReporter::Add(const char* file, int line) { entries.emplace_back(Strip(file), line); }

bool KitErrorReporter::Report(const char* file, int line) const
{
    if (entries.empty())
        return false;
    const std::string name = Strip(file);
    for (const auto& e : entries)
        if (e.first == name && e.second == line)
            return true;
    return false;
}

void KitErrorReporter::Install()
{
    // The kit holds a raw pointer, so this object must outlive the filter.
    kit::SetErrorFilter(
        [](void* user, const char* file, int line) { return static_cast<KitErrorReporter*>(user)->Report(file, line); },
        this);
}
