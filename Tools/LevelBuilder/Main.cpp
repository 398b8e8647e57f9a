// LevelBuilder <description> <mesh package .miw> [<object package .dat>]
// Writes a level from its text description (see LevelBuilder.h).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Tools/LevelBuilder/LevelBuilder.h"

int main(int argc, char** argv)
{
    // Wrong usage exits with 2, a failed read or build with 1.
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: LevelBuilder <description> <mesh package .miw> [<object package .dat>]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "LevelBuilder: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<LevelBuilder::Item> items;
    std::string error;
    // Build runs only once the whole description has parsed, so a bad line leaves existing outputs
    // untouched. The empty string skips the object package.
    if (!LevelBuilder::Parse(text, items, error) ||
        !LevelBuilder::Build(items, argv[2], argc == 4 ? argv[3] : "", error))
    {
        std::fprintf(stderr, "LevelBuilder: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
