// Writes the sample skinned model and its animations, and the sample tank,
// into a folder:
//     ModelBuilder <folder>
#include <cstdio>

#include "Tools/ModelBuilder/SampleModel.h"
#include "Tools/ModelBuilder/SampleTank.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ModelBuilder <folder>\n");
        return 2;
    }
    if (!SampleModel::Write(argv[1]))
    {
        std::fprintf(stderr, "ModelBuilder: cannot write the sample model into %s\n", argv[1]);
        return 1;
    }
    if (!SampleTank::Write(argv[1]))
    {
        std::fprintf(stderr, "ModelBuilder: cannot write the sample tank into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
