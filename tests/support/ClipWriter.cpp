/*
 * Makes small video, picture and audio files with libavcodec and libavformat, and reads back the
 * number drawn into a picture. The writers draw or compute raw frames, push them through an
 * encoder held by Encoder, and store the packets through a muxer, or for a picture straight into a
 * file. Each writer runs its steps inside a do/while(false), so that a failed step breaks out to
 * the shared cleanup and returns false. DrawNumber and ReadFrameNumber form a pair: bar positions,
 * brightness levels and the sampled row must stay in step between them.
 */
#include "tests/support/ClipWriter.h"

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Eight bars across the top half: bar b is white when bit b of the number is set. The
// bottom half is mid grey, so that a picture upside down reads as no number.
void DrawNumber(AVFrame* frame, int number, bool texture = false) {
  // Only the low eight bits of the number show, so frame 256 looks like frame 0 in its bars.
  const int w = frame->width;
  const int h = frame->height;
  // Seeding from the number gives each frame its own noise, yet the same frame comes out identical
  // on every run.
  uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(number + 1);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < w; ++x) {
      // Bars run from the left, lowest bit first. With w = 320 a bar is 40 pixels wide, so x = 85
      // falls in bar 2, and number 5 turns bars 0 and 2 white.
      const int bit = x * 8 / w;
      if (y < h / 2) {
        row[x] = ((number >> bit) & 1) != 0 ? 235 : 16;
      } else if (texture) {
        noise = noise * 1664525u + 1013904223u;
        // The pattern shifts three pixels left and two down per frame, giving the encoder motion
        // to follow. The sum spans 64 to 198 (127 + 64 + 7), so it fits a byte.
        row[x] =
            static_cast<uint8_t>(((x + 3 * number) ^ (y - 2 * number)) & 0x7F) + 64 + ((noise >> 28) & 7);
      } else {
        row[x] = 128;
      }
    }
  }
  // Chroma at 128 is neutral, which keeps the picture grey. The planes are half size in each
  // direction, rounded up so that an odd width or height still has its last column or row filled.
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < (h + 1) / 2; ++y) {
      uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      for (int x = 0; x < (w + 1) / 2; ++x) row[x] = 128;
    }
  }
}

// Red and green over blue and white, in limited-range BT.601 YUV.
void DrawQuadrants(AVFrame* frame) {
  static const uint8_t kYuv[4][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? frame->width : (frame->width + 1) / 2;
    const int h = plane == 0 ? frame->height : (frame->height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      // The index is 2 for the lower half plus 1 for the right half, so the table's order is top
      // left, top right, bottom left, bottom right. Each plane splits at its own middle.
      for (int x = 0; x < w; ++x) row[x] = kYuv[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)][plane];
    }
  }
}

// The display matrix of a picture turned `rotation` degrees clockwise, then mirrored.
bool SetDisplayMatrix(AVStream* stream, int rotation, bool mirrored) {
  // An upright, unmirrored stream gets no side data at all, rather than an identity matrix.
  if (rotation == 0 && !mirrored) return true;
  auto* matrix = reinterpret_cast<int32_t*>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  if (matrix == nullptr) return false;
  // FFmpeg's own tools show a stream whose matrix is set to an angle turned that far clockwise.
  av_display_rotation_set(matrix, rotation);
  // The flip is applied to the matrix after the rotation is set, so it mirrors the picture as
  // already turned. Swapping the two would give a different result for 90 and 270 degrees.
  if (mirrored) av_display_matrix_flip(matrix, 1, 0);
  return true;
}

// Owns the three codec objects, so every early exit of a writer releases them. The FFmpeg free
// functions do nothing for a pointer still null, so a partly filled Encoder can be destroyed too.
struct Encoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Encoder() {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
};

}  // namespace

bool HasEncoder(const char* codec) { return avcodec_find_encoder_by_name(codec) != nullptr; }

// A failure after the output has been opened can leave a partial file at the path, since nothing
// here removes it.
bool WriteClip(const std::string& path, const ClipSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec);
  if (codec == nullptr) return false;
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, spec.container, path.c_str()) < 0) return false;
  Encoder e;
  bool ok = false;
  do {
    AVStream* stream = avformat_new_stream(format, nullptr);
    e.context = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (stream == nullptr || e.context == nullptr || e.frame == nullptr || e.packet == nullptr) break;
    e.context->width = spec.width;
    e.context->height = spec.height;
    // The time base is the inverse of the frame rate, so a frame's timestamp is simply its index.
    // At 30000/1001 frames per second one tick lasts 1001/30000 s.
    e.context->time_base = AVRational{spec.rateDen, spec.rateNum};
    e.context->framerate = AVRational{spec.rateNum, spec.rateDen};
    e.context->pix_fmt = std::string(spec.codec) == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    e.context->gop_size = spec.gop;
    e.context->max_b_frames = spec.bFrames;
    e.context->sample_aspect_ratio = AVRational{spec.sarNum, spec.sarDen};
    e.context->thread_count = 1;
    if (std::string(spec.codec) == "libx264") {
      av_opt_set(e.context->priv_data, "preset", "veryfast", 0);
      av_opt_set(e.context->priv_data, "tune", "zerolatency", 0);
      // The tune option holds one value, so this replaces zerolatency, the x264 tune that turns
      // B-frames off.
      if (spec.bFrames > 0) av_opt_set(e.context->priv_data, "tune", "film", 0);
    } else {
      // Eight bits per pixel per second, whatever the frame rate: 320x240 asks for 614400 bit/s.
      // The cap on the quantiser keeps the bars from being coded too coarsely.
      e.context->bit_rate = static_cast<int64_t>(spec.width) * spec.height * 8;
      e.context->qmax = 6;
    }
    // Containers such as MP4 keep the codec headers once, outside the packets. The flag must be
    // set before avcodec_open2, which produces those headers, and the parameters are copied to the
    // stream only afterwards.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) e.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.context, codec, nullptr) < 0) break;
    if (avcodec_parameters_from_context(stream->codecpar, e.context) < 0) break;
    stream->time_base = e.context->time_base;
    stream->sample_aspect_ratio = e.context->sample_aspect_ratio;
    stream->avg_frame_rate = e.context->framerate;
    if (!SetDisplayMatrix(stream, spec.rotation, spec.mirrored)) break;
    // The offset is in microseconds: a startMs of 1500 becomes 1500000.
    format->output_ts_offset = spec.startMs * 1000;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) break;
    if (avformat_write_header(format, nullptr) < 0) break;
    e.frame->format = e.context->pix_fmt;
    e.frame->width = spec.width;
    e.frame->height = spec.height;
    if (av_frame_get_buffer(e.frame, 0) < 0) break;
    bool failed = false;
    // One round more than there are frames: the last sends a null frame, which tells the encoder
    // to hand over the packets it still holds. Without it, delayed frames such as those around
    // B-frames would be missing from the file.
    for (int i = 0; i <= spec.frames && !failed; ++i) {
      AVFrame* input = nullptr;
      if (i < spec.frames) {
        // The encoder may still hold a reference to the previous picture's buffer. This gives the
        // frame a buffer of its own when that is so, and drawing the next picture then leaves the
        // earlier one intact.
        if (av_frame_make_writable(e.frame) < 0) {
          failed = true;
          break;
        }
        if (spec.quadrants) {
          DrawQuadrants(e.frame);
        } else {
          DrawNumber(e.frame, i, spec.texture);
        }
        e.frame->pts = i;
        input = e.frame;
      }
      if (avcodec_send_frame(e.context, input) < 0) {
        failed = true;
        break;
      }
      // One frame may yield no packet or several, so the loop drains the encoder until it asks for
      // more input or reports its end.
      while (avcodec_receive_packet(e.context, e.packet) == 0) {
        // avformat_write_header may have replaced the stream's time base with one the muxer
        // prefers, so timestamps are converted from the encoder's ticks.
        av_packet_rescale_ts(e.packet, e.context->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, e.packet) < 0) failed = true;
      }
    }
    if (failed) break;
    ok = av_write_trailer(format) == 0;
  } while (false);
  // avformat_free_context does not close the file, so it is closed first, while the context still
  // holds its pointer.
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

bool WritePicture(const std::string& path, const char* codecName, int width, int height, int number) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (codec == nullptr) return false;
  Encoder e;
  e.context = avcodec_alloc_context3(codec);
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  AVFrame* yuv = av_frame_alloc();
  bool ok = false;
  do {
    if (e.context == nullptr || e.frame == nullptr || e.packet == nullptr || yuv == nullptr) break;
    const std::string name(codecName);
    // PNG and BMP take packed RGB and BGR; any other encoder name is given full-range YUV, as
    // MJPEG needs.
    const AVPixelFormat target = name == "png"   ? AV_PIX_FMT_RGB24
                                 : name == "bmp" ? AV_PIX_FMT_BGR24
                                                 : AV_PIX_FMT_YUVJ420P;
    e.context->width = width;
    e.context->height = height;
    e.context->time_base = AVRational{1, 25};
    e.context->pix_fmt = target;
    if (avcodec_open2(e.context, codec, nullptr) < 0) break;
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = width;
    yuv->height = height;
    e.frame->format = target;
    e.frame->width = width;
    e.frame->height = height;
    if (av_frame_get_buffer(yuv, 0) < 0 || av_frame_get_buffer(e.frame, 0) < 0) break;
    DrawNumber(yuv, number);
    // Source and target have equal sizes, so the scaler only converts the pixel format. Drawing in
    // YUV first lets DrawNumber serve each picture format.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, target, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    if (sws == nullptr) break;
    sws_scale(sws, yuv->data, yuv->linesize, 0, height, e.frame->data, e.frame->linesize);
    sws_freeContext(sws);
    e.frame->pts = 0;
    // The null frame follows at once, so an encoder that delays its output still delivers the
    // picture's packet to the single receive below.
    if (avcodec_send_frame(e.context, e.frame) < 0 || avcodec_send_frame(e.context, nullptr) < 0) break;
    if (avcodec_receive_packet(e.context, e.packet) < 0) break;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) break;
    ok = std::fwrite(e.packet->data, 1, static_cast<size_t>(e.packet->size), file) ==
         static_cast<size_t>(e.packet->size);
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its own failure counts, because buffered bytes may be written only then.
    ok = std::fclose(file) == 0 && ok;
  } while (false);
  av_frame_free(&yuv);
  return ok;
}

bool WriteAudioOnly(const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (codec == nullptr) return false;
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "wav", path.c_str()) < 0) return false;
  Encoder e;
  bool ok = false;
  do {
    AVStream* stream = avformat_new_stream(format, nullptr);
    e.context = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (stream == nullptr || e.context == nullptr || e.frame == nullptr || e.packet == nullptr) break;
    e.context->sample_rate = 8000;
    e.context->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&e.context->ch_layout, 1);
    e.context->time_base = AVRational{1, 8000};
    if (avcodec_open2(e.context, codec, nullptr) < 0) break;
    if (avcodec_parameters_from_context(stream->codecpar, e.context) < 0) break;
    stream->time_base = e.context->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) break;
    if (avformat_write_header(format, nullptr) < 0) break;
    e.frame->format = AV_SAMPLE_FMT_S16;
    e.frame->nb_samples = 800;
    av_channel_layout_copy(&e.frame->ch_layout, &e.context->ch_layout);
    e.frame->sample_rate = 8000;
    if (av_frame_get_buffer(e.frame, 0) < 0) break;
    bool failed = false;
    // Ten blocks of 800 samples at 8000 Hz make one second. No null frame is sent at the end, as
    // the PCM encoder turns each block into a packet without holding any back.
    for (int block = 0; block < 10 && !failed; ++block) {
      auto* samples = reinterpret_cast<int16_t*>(e.frame->data[0]);
      // The phase counts samples from the start of the file, so the sine runs on without a jump
      // between blocks.
      for (int i = 0; i < 800; ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin((block * 800 + i) * 0.3));
      e.frame->pts = block * 800;
      if (avcodec_send_frame(e.context, e.frame) < 0) failed = true;
      while (!failed && avcodec_receive_packet(e.context, e.packet) == 0) {
        e.packet->stream_index = 0;
        if (av_interleaved_write_frame(format, e.packet) < 0) failed = true;
      }
    }
    if (failed) break;
    ok = av_write_trailer(format) == 0;
  } while (false);
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

// Needs four bytes per pixel with green as the second, which holds for both BGRA and RGBA. Any
// other pixel size, or missing pixels, gives -1.
int ReadFrameNumber(const ImageDescriptor& image) {
  const PixelHeader* header = image.pixelHeader;
  if (header == nullptr || header->pixels == nullptr || header->bytesPerPixel != 4) return -1;
  const int w = header->width;
  const int h = header->height;
  // A quarter down from the picture's top: in bottom-up rows, stored row h - 1 - h / 4.
  const int storedRow = header->rowOrderTag == kBottomUpTag ? h - 1 - h / 4 : h / 4;
  const uint8_t* row = header->pixels + static_cast<ptrdiff_t>(storedRow) * header->stride;
  int number = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Samples the middle of each bar, away from edges blurred by coding: with w = 320, bit 0 is
    // read at x = 20 and bit 7 at x = 300.
    const int x = (2 * bit + 1) * w / 16;
    const int green = row[x * 4 + 1];
    // The wide limits absorb coding loss: white lands near 255 and black near 0, while the plain
    // grey half lands near 130 and so gives -1.
    if (green > 180) {
      number |= 1 << bit;
    } else if (green > 60) {
      return -1;  // neither bar colour: not a numbered picture
    }
  }
  return number;
}
