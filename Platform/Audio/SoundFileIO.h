#pragma once

// Private to the audio layer: a file read through the sound system's file
// callbacks, as the sound-file library's virtual I/O sees it.

#include <sndfile.h>


struct CallbackFile
{
    void* handle = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;

    bool Open(char const* name);
    void Close();
};

SF_VIRTUAL_IO* CallbackFileIO();
// The checks every decoded sound passes (rate, channels, frames, size);
// false with a log line naming the file.
bool CheckSoundInfo(SF_INFO const& info, char const* name);
