#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Video decoding for the movie player, over FFmpeg (libavformat, libavcodec,
// libswscale). The bytes come from the caller's reader, so movies are read
// through the engine's file system (packs included). Frames come out in
// display order as 32-bit pixels in the byte order the caller's textures
// keep.

// Where the bytes come from. read returns the bytes read (0 at the end,
// negative on error); seek takes SEEK_SET, SEEK_CUR or SEEK_END and returns
// the new position, or the size for VideoSeekSize; negative on failure.
struct VideoSource
{
    static constexpr int VideoSeekSize = 0x10000;
    void* user = nullptr;
    int (*read)(void* user, std::uint8_t* buffer, int size) = nullptr;
    std::int64_t (*seek)(void* user, std::int64_t offset, int whence) = nullptr;
};

class VideoStream;

// Limits of what a movie may declare: larger frames than the largest
// texture, or more frames than a movie can sensibly hold, are refused.
constexpr int MaxVideoSide = 4096;
constexpr std::int64_t MaxVideoFrames = 1000000;

// The opened video, or null with the reason in error.
VideoStream* OpenVideo(VideoSource const& source, std::string& error);
void CloseVideo(VideoStream* video);

int VideoWidth(VideoStream const* video);
int VideoHeight(VideoStream const* video);
int VideoFrameCount(VideoStream const* video);
double VideoFramesPerSecond(VideoStream const* video);

// Decodes the next frame into rows of pitch bytes (at least width x 4), in
// the byte order blue, green, red, alpha, or with rgba red, green, blue,
// alpha; false at the end of the video or on a decoding error.
bool VideoNextFrame(VideoStream* video, std::uint8_t* pixels, int pitch, bool rgba = false);
// Goes back to a frame so that the next decoded frame is that one.
bool VideoSeekFrame(VideoStream* video, int frame);

// Sound: after VideoOpenSound the movie's sound track is decoded along with
// the pictures (track -1 the movie's main one, n >= 0 its n-th sound
// stream), as interleaved signed 16-bit frames of one or two channels (the
// first two of a track with more). False when the movie has no such track
// or it cannot be decoded; the pictures play on either way.
bool VideoOpenSound(VideoStream* video, int track);
int VideoSoundRate(VideoStream const* video);     // 0 without sound
int VideoSoundChannels(VideoStream const* video); // 0 without sound
// Hands over the sound decoded so far (appended to out) and forgets it. At
// most ten seconds are kept for a caller that does not take them.
void VideoTakeSound(VideoStream* video, std::vector<std::int16_t>& out);
