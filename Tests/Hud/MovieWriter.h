/*
 * Builds a small Matroska file in one call, from generated pixels and samples instead of stored
 * media. Stream encoders are opened first and their parameters copied to the container, because
 * the header written next depends on them. The frame loop then sends each picture's share of sound
 * and the picture itself through their encoders into the same interleaving muxer. One ok flag
 * carries failure forward: later stages are skipped, and the cleanup at the end still runs.
 */
#pragma once

// Test movies written with FFmpeg's encoders: lossless pictures of one
// colour each, with or without a sine sound track. The movie tests and the
// fuzz seed writer use them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>
#include <string>

// Frame i of a test movie is one colour (0xFFrrggbb).
inline uint32_t FrameColour(int i) { return 0xFF000000u | uint32_t(20 + i * 37 % 200) << 16 | uint32_t(250 - i * 23 % 200) << 8 | 0x40u; }

// Writes a lossless (FFV1) Matroska movie of solid-colour frames; with
// toneHz above 0 it has a mono 16-bit sound track of that sine (amplitude
// 0.5, 22050 frames a second) as long as the pictures.
inline bool WriteMovie(std::string const& path, int w, int h, int frames, int fps, double toneHz = 0)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0 || !oc)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVStream* st = codec ? avformat_new_stream(oc, nullptr) : nullptr;
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = st && c;
    if (ok)
    {
        c->width = w;
        c->height = h;
        c->time_base = AVRational{1, fps};
        c->framerate = AVRational{fps, 1};
        c->pix_fmt = AV_PIX_FMT_RGB32; // blue, green, red, alpha in memory
        // Must be set before the encoder opens: such containers keep the codec's setup data in the
        // file header, not in the packets.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
        // Only a request: avformat_write_header may choose another time base, so packets are
        // rescaled before they are written.
        st->time_base = c->time_base;
    }
    const int soundRate = 22050;
    const AVCodec* pcm = toneHz > 0 ? avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE) : nullptr;
    AVStream* ast = nullptr;
    AVCodecContext* ac = nullptr;
    if (ok && toneHz > 0)
    {
        ast = pcm ? avformat_new_stream(oc, nullptr) : nullptr;
        ac = ast ? avcodec_alloc_context3(pcm) : nullptr;
        ok = ac != nullptr;
        if (ok)
        {
            ac->sample_fmt = AV_SAMPLE_FMT_S16;
            ac->sample_rate = soundRate;
            av_channel_layout_default(&ac->ch_layout, 1);
            ac->time_base = AVRational{1, soundRate};
            ok = avcodec_open2(ac, pcm, nullptr) >= 0 && avcodec_parameters_from_context(ast->codecpar, ac) >= 0;
            ast->time_base = ac->time_base;
        }
    }
    ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    AVFrame* af = ac ? av_frame_alloc() : nullptr;
    int64_t soundDone = 0;
    // The sound of picture i goes out just before the picture.
    auto writeSound = [&](int i) {
        if (!ac || !af || !ok)
            return;
        // Counted from the start of the movie, so rounding does not add up. At 24 fps the first
        // four pictures get 918, 919, 919 and 919 samples, together exactly 3675.
        const int64_t until = int64_t(i + 1) * soundRate / fps;
        const int n = int(until - soundDone);
        af->format = AV_SAMPLE_FMT_S16;
        af->sample_rate = soundRate;
        av_channel_layout_default(&af->ch_layout, 1);
        af->nb_samples = n;
        if (n <= 0 || av_frame_get_buffer(af, 0) < 0)
            return;
        // The phase comes from the sample's place in the whole track, so the sine runs on without
        // a jump between chunks.
        for (int k = 0; k < n; ++k)
            reinterpret_cast<int16_t*>(af->data[0])[k] =
                int16_t(16383.0 * std::sin(2 * M_PI * toneHz * double(soundDone + k) / soundRate));
        af->pts = soundDone;
        soundDone = until;
        AVPacket* sp = av_packet_alloc();
        if (avcodec_send_frame(ac, af) >= 0)
            while (avcodec_receive_packet(ac, sp) == 0)
            {
                av_packet_rescale_ts(sp, ac->time_base, ast->time_base);
                sp->stream_index = ast->index;
                av_interleaved_write_frame(oc, sp);
            }
        av_packet_free(&sp);
        // Drops the buffer and resets the fields, which is why each call fills in format, rate and
        // layout again.
        av_frame_unref(af);
    };
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    auto drain = [&]() {
        while (avcodec_receive_packet(c, p) == 0)
        {
            av_packet_rescale_ts(p, c->time_base, st->time_base);
            p->stream_index = st->index;
            av_interleaved_write_frame(oc, p);
        }
    };
    if (ok)
    {
        f->format = c->pix_fmt;
        f->width = w;
        f->height = h;
        ok = av_frame_get_buffer(f, 0) >= 0;
    }
    for (int i = 0; ok && i < frames; ++i)
    {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy before the pixels change.
        av_frame_make_writable(f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(f->data[0] + y * f->linesize[0])[x] = FrameColour(i);
        writeSound(i);
        f->pts = i;
        ok = avcodec_send_frame(c, f) >= 0;
        drain();
    }
    if (ok)
    {
        // A null frame tells the encoder that no more input comes, so drain can fetch delayed
        // packets before the trailer is written.
        avcodec_send_frame(c, nullptr);
        drain();
        av_write_trailer(oc);
    }
    av_frame_free(&f);
    av_frame_free(&af);
    avcodec_free_context(&ac);
    av_packet_free(&p);
    avcodec_free_context(&c);
    // Stays null if the file was never opened; avformat_free_context does not close it.
    if (oc->pb)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}
