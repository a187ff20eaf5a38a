// Owning pointers to FFmpeg's objects, each freed by the library's own call when its owner
// goes. Declaration order in an owner decides the order of freeing (last declared, first
// freed): a demuxer reading through a custom I/O context is declared after the context.
// Threads: like the objects they hold.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct AvFrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct AvCodecContextFree {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
// Closes an opened input, or frees one allocated but never opened (avformat_close_input does
// both); a custom I/O context stays with its owner.
struct AvFormatContextClose {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
// Frees a custom I/O context together with its buffer (which FFmpeg may have replaced).
struct AvioContextFree {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct SwsContextFree {
  void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};

using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvFormatContextPtr = std::unique_ptr<AVFormatContext, AvFormatContextClose>;
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
