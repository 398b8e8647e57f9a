// A movie file read through the engine's reader callbacks: opening either
// refuses it or gives a frame size and count inside the limits; decoding
// pictures and the sound track stays inside the buffers handed over, and
// the sound comes out as whole frames of one or two channels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Video/PlatformVideo.h"

namespace
{
struct Memory
{
    const uint8_t* data;
    int64_t size;
    int64_t at = 0;
};

int Read(void* user, uint8_t* buffer, int size)
{
    Memory* m = static_cast<Memory*>(user);
    const int64_t n = std::min<int64_t>(size, m->size - m->at);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m->data + m->at, size_t(n));
    m->at += n;
    return int(n);
}

int64_t Seek(void* user, int64_t offset, int whence)
{
    Memory* m = static_cast<Memory*>(user);
    if (whence == VideoSource::VideoSeekSize)
        return m->size;
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->size + offset;
    if (to < 0 || to > m->size)
        return -1;
    m->at = to;
    return to;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    Memory m{data, int64_t(size)};
    VideoSource source;
    source.user = &m;
    source.read = Read;
    source.seek = Seek;
    std::string error;
    VideoStream* v = OpenVideo(source, error);
    if (!v)
        return 0;
    const int w = VideoWidth(v), h = VideoHeight(v);
    if (w < 1 || h < 1 || w > MaxVideoSide || h > MaxVideoSide || VideoFrameCount(v) < 1 ||
        VideoFrameCount(v) > MaxVideoFrames)
        std::abort();
    const bool sound = VideoOpenSound(v, -1);
    const int channels = VideoSoundChannels(v);
    if (sound != (channels > 0) || channels > 2 || (sound && VideoSoundRate(v) < 1))
        std::abort();
    if (int64_t(w) * h <= (1 << 18))
    {
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        std::vector<int16_t> samples;
        for (int i = 0; i < 8 && VideoNextFrame(v, pixels.data(), w * 4, i & 1); ++i)
        {
            VideoTakeSound(v, samples);
            if (channels && samples.size() % size_t(channels))
                std::abort();
        }
        VideoSeekFrame(v, 1);
        VideoNextFrame(v, pixels.data(), w * 4);
    }
    CloseVideo(v);
    return 0;
}
