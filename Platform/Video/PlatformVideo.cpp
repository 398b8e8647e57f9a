/*
 * Decodes a movie read through caller-supplied callbacks into RGBA or BGRA pictures and 16-bit
 * sound. OpenVideo checks the stream and sets up the decoder; VideoNextFrame pulls a frame through
 * Receive and scales it into the caller's pixels. Receive is the one place where packets are read
 * during playback, so sound is decoded as a by-product of asking for pictures and gathers in
 * samples until VideoTakeSound empties it. VideoSeekFrame rewinds and decodes forward, counting in
 * nextFrame, which VideoNextFrame also advances. CloseVideo also frees a stream that was partly
 * opened.
 */
#include "Platform/Video/PlatformVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// The pointers start out null, which lets CloseVideo run after a failure at any step of opening.
// The object's address is handed to the I/O context as its opaque pointer, so it must not move.
class VideoStream
{
public:
    VideoSource source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    int width = 0, height = 0, frames = 0;
    double fps = 0;
    int64_t nextFrame = 0; // the display index of the next frame handed out
    // Set once the decoder has been told that no packets follow; it takes no more until a seek
    // flushes it.
    bool drained = false;
    // The sound track, when opened.
    AVCodecContext* sound = nullptr;
    AVFrame* soundFrame = nullptr;
    int soundStream = -1;
    int soundRate = 0;
    int soundChannels = 0;
    // Interleaved by channel, soundChannels values to each time step.
    std::vector<int16_t> samples; // decoded, not yet taken
};

namespace
{
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    VideoStream* v = static_cast<VideoStream*>(opaque);
    const int n = v->source.read(v->source.user, buffer, size);
    // FFmpeg needs an error code at the end, not 0: the reader's 0 becomes AVERROR_EOF and a
    // negative result an I/O error.
    return n > 0 ? n : n == 0 ? AVERROR_EOF : AVERROR(EIO);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence)
{
    VideoStream* v = static_cast<VideoStream*>(opaque);
    // AVSEEK_SIZE asks for the total size instead of a move, so it goes to the reader as its own
    // request. AVSEEK_FORCE is a hint and is stripped, leaving the plain whence values.
    if (whence & AVSEEK_SIZE)
        return v->source.seek(v->source.user, 0, VideoSource::VideoSeekSize);
    return v->source.seek(v->source.user, offset, whence & ~AVSEEK_FORCE);
}

int16_t ToShort(double v)
{
    v = v * 32767.0;
    // Clamped before the cast, which is undefined for values out of range: 1.0 gives 32767, 1.5
    // also 32767, and -1.5 gives -32768.
    return int16_t(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
}

// Sample i of channel c of a decoded sound frame, as a signed 16-bit value.
int16_t SampleAt(AVFrame const* f, int c, int i, int channels)
{
    const AVSampleFormat fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    // Planar formats keep a plane for each channel, packed ones mix the channels in plane 0: for
    // stereo, sample 3 of channel 1 is at index 3 * 2 + 1 = 7.
    uint8_t const* base = planar ? f->extended_data[c] : f->extended_data[0];
    const int index = planar ? i : i * channels + c;
    // Folds each planar format into its packed twin, so one case serves both. Unsigned bytes are
    // centred on 128: 128 gives 0, 255 gives 32512 and 0 gives -32768.
    switch (av_get_packed_sample_fmt(fmt))
    {
    case AV_SAMPLE_FMT_U8: return int16_t((int(base[index]) - 128) << 8);
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<int16_t const*>(base)[index];
    case AV_SAMPLE_FMT_S32: return int16_t(reinterpret_cast<int32_t const*>(base)[index] >> 16);
    case AV_SAMPLE_FMT_FLT: return ToShort(reinterpret_cast<float const*>(base)[index]);
    case AV_SAMPLE_FMT_DBL: return ToShort(reinterpret_cast<double const*>(base)[index]);
    default: return 0;
    }
}

// Decodes a sound packet and keeps its frames (at most ten seconds).
void DecodeSound(VideoStream* v, AVPacket const* packet)
{
    if (avcodec_send_packet(v->sound, packet) < 0)
        return;
    // Counted in single values: 48000 Hz stereo allows 48000 * 10 * 2 = 960000. Beyond that,
    // samples are dropped until VideoTakeSound makes room, while the decoder is still emptied so
    // it can take the next packet.
    const size_t limit = size_t(v->soundRate) * 10 * size_t(v->soundChannels);
    while (avcodec_receive_frame(v->sound, v->soundFrame) == 0)
    {
        AVFrame const* f = v->soundFrame;
        const int inChannels = f->ch_layout.nb_channels;
        // There is no resampling, so a frame with another rate is skipped. A mono frame on a
        // two-channel track repeats its channel, as c is held to inChannels - 1.
        if (inChannels >= 1 && f->sample_rate == v->soundRate && f->nb_samples > 0)
            for (int i = 0; i < f->nb_samples && v->samples.size() < limit; ++i)
                for (int c = 0; c < v->soundChannels; ++c)
                    v->samples.push_back(SampleAt(f, std::min(c, inChannels - 1), i, inChannels));
        av_frame_unref(v->soundFrame);
    }
}

bool Fail(std::string& error, char const* why)
{
    error = why;
    return false;
}

// Receives the next decoded frame, feeding packets as needed.
bool Receive(VideoStream* v)
{
    for (;;)
    {
        // Asked first, since the decoder may still hold frames from earlier packets; it is fed
        // when it answers EAGAIN.
        const int r = avcodec_receive_frame(v->codec, v->frame);
        if (r == 0)
            return true;
        if (r != AVERROR(EAGAIN) || v->drained)
            return false;
        for (;;)
        {
            const int got = av_read_frame(v->format, v->packet);
            if (got < 0)
            {
                // A null packet puts the decoder in draining mode, so the outer loop can collect
                // the frames it held back for reordering.
                v->drained = true;
                avcodec_send_packet(v->codec, nullptr);
                break;
            }
            if (v->packet->stream_index == v->stream)
            {
                const int sent = avcodec_send_packet(v->codec, v->packet);
                av_packet_unref(v->packet);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return false;
                break;
            }
            if (v->packet->stream_index == v->soundStream)
                DecodeSound(v, v->packet);
            av_packet_unref(v->packet);
        }
    }
}
} // namespace

VideoStream* OpenVideo(VideoSource const& source, std::string& error)
{
    if (!source.read || !source.seek)
    {
        error = "no reader";
        return nullptr;
    }
    VideoStream* v = new VideoStream;
    v->source = source;
    auto fail = [&](char const* why) {
        Fail(error, why);
        CloseVideo(v);
        return static_cast<VideoStream*>(nullptr);
    };
    const int ioSize = 65536;
    uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(ioSize));
    v->io = ioBuffer ? avio_alloc_context(ioBuffer, ioSize, 0, v, ReadPacket, nullptr, SeekPacket) : nullptr;
    if (!v->io)
    {
        // Without a context nothing owns the buffer, so CloseVideo would not find it.
        av_free(ioBuffer);
        return fail("out of memory");
    }
    v->format = avformat_alloc_context();
    if (!v->format)
        return fail("out of memory");
    v->format->pb = v->io;
    // Keeps avformat_close_input from closing io, which CloseVideo frees itself.
    v->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&v->format, nullptr, nullptr, nullptr) < 0)
    {
        v->format = nullptr; // freed by the failed open
        return fail("not a movie file");
    }
    if (avformat_find_stream_info(v->format, nullptr) < 0)
        return fail("no stream information");
    const AVCodec* decoder = nullptr;
    v->stream = av_find_best_stream(v->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (v->stream < 0 || !decoder)
        return fail("no video stream that can be decoded");
    AVStream* st = v->format->streams[v->stream];
    const int w = st->codecpar->width, h = st->codecpar->height;
    if (w <= 0 || h <= 0 || w > MaxVideoSide || h > MaxVideoSide)
        return fail("the frame size is not one a texture can have");
    AVRational rate = av_guess_frame_rate(v->format, st, nullptr);
    const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    if (!(fps > 0.0 && fps <= 1000.0))
        return fail("no usable frame rate");
    int64_t frames = st->nb_frames;
    v->packet = av_packet_alloc();
    if (!v->packet)
        return fail("out of memory");
    if (frames <= 0)
    {
        // The container does not say: count the stream's packets (no
        // decoding), then go back to the start.
        frames = 0;
        // Stops one past the limit, which is enough for the check below to refuse the movie.
        while (frames <= MaxVideoFrames && av_read_frame(v->format, v->packet) >= 0)
        {
            frames += v->packet->stream_index == v->stream;
            av_packet_unref(v->packet);
        }
        if (av_seek_frame(v->format, v->stream, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                          AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(v->format, -1, INT64_MIN, 0, INT64_MAX, 0) < 0)
            return fail("the movie cannot be read from its start again");
    }
    if (frames <= 0 || frames > MaxVideoFrames)
        return fail("the frame count is not one a movie can have");
    v->codec = avcodec_alloc_context3(decoder);
    if (!v->codec || avcodec_parameters_to_context(v->codec, st->codecpar) < 0)
        return fail("the decoder cannot be set up");
    v->codec->thread_count = 1;
    if (avcodec_open2(v->codec, decoder, nullptr) < 0)
        return fail("the decoder cannot be opened");
    v->frame = av_frame_alloc();
    if (!v->frame)
        return fail("out of memory");
    v->width = w;
    v->height = h;
    v->frames = int(frames);
    v->fps = fps;
    return v;
}

void CloseVideo(VideoStream* v)
{
    if (!v)
        return;
    sws_freeContext(v->scaler);
    av_frame_free(&v->soundFrame);
    avcodec_free_context(&v->sound);
    av_frame_free(&v->frame);
    av_packet_free(&v->packet);
    avcodec_free_context(&v->codec);
    // The format context goes before io, since it still refers to it. The buffer is freed through
    // io and not through the pointer from OpenVideo, because FFmpeg may have replaced it.
    if (v->format)
        avformat_close_input(&v->format);
    if (v->io)
    {
        av_freep(&v->io->buffer);
        avio_context_free(&v->io);
    }
    delete v;
}

int VideoWidth(VideoStream const* v) { return v ? v->width : 0; }
int VideoHeight(VideoStream const* v) { return v ? v->height : 0; }
int VideoFrameCount(VideoStream const* v) { return v ? v->frames : 0; }
double VideoFramesPerSecond(VideoStream const* v) { return v ? v->fps : 0.0; }

bool VideoNextFrame(VideoStream* v, uint8_t* pixels, int pitch, bool rgba)
{
    // A row takes four bytes a pixel, so a width of 640 needs a pitch of at least 2560; pixels
    // must have room for pitch times height bytes.
    if (!v || !pixels || pitch < v->width * 4)
        return false;
    if (!Receive(v))
        return false;
    AVFrame* f = v->frame;
    // A stream whose frames change size mid-way is scaled back to the size
    // it was opened with.
    v->scaler = sws_getCachedContext(v->scaler, f->width, f->height, AVPixelFormat(f->format), v->width,
                                     v->height, rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!v->scaler || f->width <= 0 || f->height <= 0)
    {
        av_frame_unref(f);
        return false;
    }
    uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    int dstPitch[4] = {pitch, 0, 0, 0};
    sws_scale(v->scaler, f->data, f->linesize, 0, f->height, dst, dstPitch);
    av_frame_unref(f);
    ++v->nextFrame;
    return true;
}

bool VideoSeekFrame(VideoStream* v, int frame)
{
    if (!v || frame < 0)
        return false;
    // Nothing to do when the frame is next anyway; sound already decoded is kept then. Any other
    // target restarts at the beginning, even a later one: with nextFrame 10 and frame 12, frames 0
    // to 11 are decoded and dropped.
    if (frame == v->nextFrame)
        return true;
    AVStream* st = v->format->streams[v->stream];
    if (av_seek_frame(v->format, v->stream, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                      AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // Drops what the decoder holds from the old position and ends draining, so seeking also works
    // after the last frame; drained has to be reset with it.
    avcodec_flush_buffers(v->codec);
    if (v->sound)
        avcodec_flush_buffers(v->sound);
    v->drained = false;
    v->nextFrame = 0;
    // From the start, decode forward to the frame wanted.
    while (v->nextFrame < frame)
    {
        if (!Receive(v))
            return false;
        av_frame_unref(v->frame);
        ++v->nextFrame;
    }
    // The sound of the frames passed over is not played.
    v->samples.clear();
    return true;
}

bool VideoOpenSound(VideoStream* v, int track)
{
    if (!v || v->sound)
        return v && v->sound;
    int index = -1;
    const AVCodec* decoder = nullptr;
    if (track < 0)
        index = av_find_best_stream(v->format, AVMEDIA_TYPE_AUDIO, -1, v->stream, &decoder, 0);
    else
    {
        int seen = 0;
        // seen goes up just for sound streams, so track counts those from 0 and not the
        // container's stream indexes.
        for (unsigned i = 0; i < v->format->nb_streams; ++i)
            if (v->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && seen++ == track)
            {
                index = int(i);
                decoder = avcodec_find_decoder(v->format->streams[i]->codecpar->codec_id);
                break;
            }
    }
    if (index < 0 || !decoder)
        return false;
    AVCodecParameters const* par = v->format->streams[index]->codecpar;
    if (par->sample_rate < 1 || par->sample_rate > 384000 || par->ch_layout.nb_channels < 1)
        return false;
    AVCodecContext* c = avcodec_alloc_context3(decoder);
    if (!c || avcodec_parameters_to_context(c, par) < 0 || (c->thread_count = 1, avcodec_open2(c, decoder, nullptr) < 0))
    {
        avcodec_free_context(&c);
        return false;
    }
    v->soundFrame = av_frame_alloc();
    if (!v->soundFrame)
    {
        avcodec_free_context(&c);
        return false;
    }
    // Stored after the last step that can fail, so a failed call leaves sound null and can be
    // repeated. From here on Receive decodes this track's packets; those read earlier are gone.
    v->sound = c;
    v->soundStream = index;
    v->soundRate = par->sample_rate;
    v->soundChannels = std::min(par->ch_layout.nb_channels, 2);
    return true;
}

int VideoSoundRate(VideoStream const* v) { return v && v->sound ? v->soundRate : 0; }
int VideoSoundChannels(VideoStream const* v) { return v && v->sound ? v->soundChannels : 0; }

void VideoTakeSound(VideoStream* v, std::vector<int16_t>& out)
{
    if (!v)
        return;
    // Appends, so samples the caller has not used yet stay in front.
    out.insert(out.end(), v->samples.begin(), v->samples.end());
    v->samples.clear();
}
