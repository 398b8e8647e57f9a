// Writes the credits roll's movie: a short lossless clip of slowly changing
// colours, long enough for the sample credits to pass.
//   CreditsMovie <file.mkv>

#include <cstdio>
#include <string>

#include "Tests/Hud/MovieWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: CreditsMovie <file.mkv>\n");
        return 2;
    }
    // 60 seconds at 5 frames a second, 64 x 48.
    return WriteMovie(argv[1], 64, 48, 300, 5) ? 0 : 1;
}
