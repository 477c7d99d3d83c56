// The video encoder module (hosts/common/video_module.h): FFmpeg's encoders and
// containers behind the table of functions the program loads.
//
//   mp4   H.264 + AAC      (libx264, FFmpeg's AAC encoder)
//   webm  VP9 + Opus       (libvpx, libopus)
//   gif   the 16 colours, no sound
//
// The program fills the pictures and times them; this side encodes, muxes
// and resamples. Nothing thrown here leaves the module: every entry point
// turns a failure into its error text.
#include "hosts/common/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// FFmpeg's libraries report details through their log; the last error line
// is kept to complete our own message instead of reaching stderr on its own.
std::mutex logMutex;
std::string lastLibraryError;

void OnLibraryLog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::lock_guard<std::mutex> lock(logMutex);
  lastLibraryError = text;
}

std::string TakeLibraryError() {
  std::lock_guard<std::mutex> lock(logMutex);
  std::string text;
  text.swap(lastLibraryError);
  return text;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatInfo {
  const char* muxer;
  const char* videoCodec;
  const char* audioCodec;  // nullptr: no sound
};

FormatInfo InfoOf(int32_t format) {
  switch (format) {
    case kEncodeMp4:
      return {"mp4", "libx264", "aac"};
    case kEncodeWebm:
      return {"webm", "libvpx-vp9", "libopus"};
    default:
      break;
  }
  return {"gif", "gif", nullptr};
}

// A failure on this side, its text complete.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

struct VideoEncoder {
  ~VideoEncoder() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    swr_free(&resampler);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  [[noreturn]] void Fail(const std::string& reason) {
    std::string detail = TakeLibraryError();
    throw Failure(reason + (detail.empty() ? "" : " (" + detail + ")"));
  }
  void Check(int code, const char* what) {
    if (code < 0) Fail(std::string(what) + ": " + ErrorText(code));
  }

  void Open(const VideoEncoderSettings& settings);
  AVCodecContext* OpenEncoder(const char* name, bool isVideo, AVStream** stream);
  void Picture(VideoPicture& out);
  void SendPicture(int64_t start, int64_t duration, bool key);
  void Audio(const int16_t* samples, size_t n);
  void SendAudioFrame(size_t n);
  // Converts `n` samples (nullptr: what the resampler still holds) into
  // pendingSound.
  void Resample(const int16_t* samples, size_t n);
  void Drain(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame);
  void Finish(int64_t gifLastDelay);

  int32_t kind = kEncodeMp4;
  int width = 0, height = 0, frameRate = 60;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  // Each packet gets its picture's duration from here.
  std::map<int64_t, int64_t> durations;

  // The run's sample rate, and the resampler to the encoder's where it takes
  // no other.
  int inputRate = 48000;
  SwrContext* resampler = nullptr;
  std::vector<int16_t> resampled;
  // Sound not yet filling a whole encoder frame, and the samples sent.
  std::vector<int16_t> pendingSound;
  int64_t soundSent = 0;

  std::string error;  // the last failure
};

void VideoEncoder::Open(const VideoEncoderSettings& settings) {
  kind = settings.format;
  width = settings.width;
  height = settings.height;
  frameRate = settings.frameRate;
  inputRate = settings.sampleRate;
  av_log_set_callback(OnLibraryLog);

  const FormatInfo info = InfoOf(kind);
  Check(avformat_alloc_output_context2(&format, nullptr, info.muxer, settings.path),
        "cannot set up the container");
  packet = av_packet_alloc();
  picture = av_frame_alloc();
  if (!packet || !picture) Fail("out of memory");
  video = OpenEncoder(info.videoCodec, true, &videoStream);
  if (info.audioCodec) audio = OpenEncoder(info.audioCodec, false, &audioStream);

  picture->format = video->pix_fmt;
  picture->width = width;
  picture->height = height;
  Check(av_frame_get_buffer(picture, 0), "cannot make a picture");
  if (kind == kEncodeGif) {
    // The 16 colours, opaque; the rest of the palette stays unused (and
    // transparent, which the encoder uses for what did not change).
    auto* palette = reinterpret_cast<uint32_t*>(picture->data[1]);
    for (int i = 0; i < 256; ++i) palette[i] = i < 16 ? 0xFF000000u | settings.palette[i] : 0;
  }
  if (audio) {
    sound = av_frame_alloc();
    if (!sound) Fail("out of memory");
    sound->format = audio->sample_fmt;
    sound->nb_samples = audio->frame_size;
    sound->sample_rate = audio->sample_rate;
    Check(av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout), "cannot set up the sound");
    Check(av_frame_get_buffer(sound, 0), "cannot set up the sound");
  }

  Check(avio_open(&format->pb, settings.path, AVIO_FLAG_WRITE), "cannot open");
  AVDictionary* muxOptions = nullptr;
  // The index at the front, so a browser starts playing before the end arrives.
  if (kind == kEncodeMp4) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
  const int written = avformat_write_header(format, &muxOptions);
  av_dict_free(&muxOptions);
  Check(written, "cannot write the header");
}

AVCodecContext* VideoEncoder::OpenEncoder(const char* name, bool isVideo, AVStream** stream) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) Fail(std::string("this FFmpeg has no ") + name + " encoder");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) Fail("out of memory");
  AVDictionary* options = nullptr;
  if (isVideo) {
    ctx->width = width;
    ctx->height = height;
    ctx->sample_aspect_ratio = {1, 1};
    ctx->framerate = {frameRate, 1};
    if (kind == kEncodeGif) {
      ctx->pix_fmt = AV_PIX_FMT_PAL8;
      ctx->time_base = {1, 100};
    } else {
      ctx->pix_fmt = AV_PIX_FMT_YUV420P;
      ctx->time_base = {1, frameRate};
      ctx->color_range = AVCOL_RANGE_MPEG;
      ctx->colorspace = AVCOL_SPC_BT709;
      ctx->color_primaries = AVCOL_PRI_BT709;
      ctx->color_trc = AVCOL_TRC_BT709;
      ctx->gop_size = 10 * frameRate;  // and a key frame every 10 s of the run (the program's)
    }
    // A few threads: the run hands over a picture at a time, so more only
    // cost memory (x264 takes half a gigabyte with one per core).
    ctx->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (kind == kEncodeMp4) {
      av_dict_set(&options, "preset", "veryfast", 0);
      // Without B-frames the pictures go out in the order they are shown,
      // which keeps the timing of pictures of unequal length simple.
      ctx->max_b_frames = 0;
      // At this quality the thin strokes of flashing text change colour with
      // their picture (at the usual 18 a few pixels kept the old colour).
      av_dict_set(&options, "crf", "14", 0);
    } else if (kind == kEncodeWebm) {
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tile-columns", "2", 0);
      av_dict_set(&options, "crf", "30", 0);
      ctx->bit_rate = 0;
    }
  } else {
    // The run's rate where the encoder takes it, else 48 kHz.
    ctx->sample_rate = 48000;
    for (const int* r = codec->supported_samplerates; !r || *r; ++r) {
      if (!r || *r == inputRate) {
        ctx->sample_rate = inputRate;
        break;
      }
    }
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    Check(av_channel_layout_copy(&ctx->ch_layout, &mono), "cannot set up the sound");
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    ctx->time_base = {1, ctx->sample_rate};
    ctx->bit_rate = 96000;
  }
  if (format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Free the context if opening fails: keep it owned first.
  (isVideo ? video : audio) = ctx;
  const int opened = avcodec_open2(ctx, codec, &options);
  av_dict_free(&options);
  Check(opened, isVideo ? "cannot start the picture encoder" : "cannot start the sound encoder");
  if (!isVideo && ctx->sample_fmt != AV_SAMPLE_FMT_S16 && ctx->sample_fmt != AV_SAMPLE_FMT_FLT &&
      ctx->sample_fmt != AV_SAMPLE_FMT_FLTP)
    Fail("the sound encoder takes no 16-bit or float samples");
  if (!isVideo && ctx->frame_size <= 0) ctx->frame_size = 960;
  if (!isVideo && ctx->sample_rate != inputRate) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;  // (the 5.1 prototype is not const)
    if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, ctx->sample_rate, &mono,
                            AV_SAMPLE_FMT_S16, inputRate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0)
      Fail("cannot set up the resampler");
  }
  *stream = avformat_new_stream(format, nullptr);
  if (!*stream) Fail("out of memory");
  Check(avcodec_parameters_from_context((*stream)->codecpar, ctx), "cannot set up a stream");
  (*stream)->time_base = ctx->time_base;
  // (no avg_frame_rate: the pictures last as long as they do)
  return ctx;
}

void VideoEncoder::Picture(VideoPicture& out) {
  // The encoder may still hold the last picture: then this copies it, so
  // what was not written again stays as it was.
  Check(av_frame_make_writable(picture), "cannot make a picture");
  for (int i = 0; i < 3; ++i) {
    out.planes[i] = picture->data[i];
    out.strides[i] = picture->linesize[i];
  }
}

void VideoEncoder::Drain(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame) {
  Check(avcodec_send_frame(ctx, frame), "cannot encode");
  for (;;) {
    const int got = avcodec_receive_packet(ctx, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    Check(got, "cannot encode");
    if (ctx == video) {
      if (auto it = durations.find(packet->pts); it != durations.end()) {
        packet->duration = it->second;
        durations.erase(it);
      }
    }
    av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(format, packet), "cannot write");
  }
}

void VideoEncoder::SendPicture(int64_t start, int64_t duration, bool key) {
  picture->pts = start;
  durations[start] = duration;
  picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  Drain(video, videoStream, picture);
}

void VideoEncoder::Resample(const int16_t* samples, size_t n) {
  const int room = swr_get_out_samples(resampler, static_cast<int>(n));
  if (room < 0) Check(room, "cannot resample the sound");
  resampled.resize(static_cast<size_t>(room));
  auto* out = reinterpret_cast<uint8_t*>(resampled.data());
  const auto* in = reinterpret_cast<const uint8_t*>(samples);
  const int got = swr_convert(resampler, &out, room, samples ? &in : nullptr, static_cast<int>(n));
  Check(got, "cannot resample the sound");
  pendingSound.insert(pendingSound.end(), resampled.begin(), resampled.begin() + got);
}

void VideoEncoder::SendAudioFrame(size_t n) {
  Check(av_frame_make_writable(sound), "cannot encode the sound");
  sound->nb_samples = static_cast<int>(n);
  sound->pts = soundSent;
  const int16_t* in = pendingSound.data();
  if (audio->sample_fmt == AV_SAMPLE_FMT_S16) {
    std::memcpy(sound->data[0], in, n * sizeof(int16_t));
  } else {  // float, one channel: packed and planar are the same
    auto* out = reinterpret_cast<float*>(sound->data[0]);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
  }
  Drain(audio, audioStream, sound);
  soundSent += static_cast<int64_t>(n);
  pendingSound.erase(pendingSound.begin(), pendingSound.begin() + static_cast<ptrdiff_t>(n));
}

void VideoEncoder::Audio(const int16_t* samples, size_t n) {
  if (!audio) return;
  if (resampler) {
    Resample(samples, n);
  } else {
    pendingSound.insert(pendingSound.end(), samples, samples + n);
  }
  const size_t frameSize = static_cast<size_t>(audio->frame_size);
  while (pendingSound.size() >= frameSize) SendAudioFrame(frameSize);
}

void VideoEncoder::Finish(int64_t gifLastDelay) {
  if (kind == kEncodeGif && gifLastDelay > 0)
    av_opt_set_int(format->priv_data, "final_delay", gifLastDelay, 0);
  Drain(video, videoStream, nullptr);
  if (audio) {
    if (resampler) Resample(nullptr, 0);
    const size_t frameSize = static_cast<size_t>(audio->frame_size);
    while (pendingSound.size() >= frameSize) SendAudioFrame(frameSize);
    if (!pendingSound.empty()) {
      // A short last frame where the encoder takes one; else silence fills it.
      if (!(audio->codec->capabilities &
            (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
        pendingSound.resize(frameSize, 0);
      SendAudioFrame(pendingSound.size());
    }
    Drain(audio, audioStream, nullptr);
  }
  Check(av_write_trailer(format), "cannot finish");
  if (format->pb->error < 0) Check(format->pb->error, "cannot write");
  Check(avio_closep(&format->pb), "cannot close");
}

namespace {

// Runs `step`, turning whatever it throws into the encoder's error text.
template <typename Step>
int Guarded(VideoEncoder* encoder, Step step) {
  try {
    encoder->error.clear();
    step(*encoder);
    return 1;
  } catch (const std::bad_alloc&) {
    encoder->error = "out of memory";
  } catch (const std::exception& e) {
    encoder->error = e.what();
  } catch (...) {
    encoder->error = "unknown failure";
  }
  return 0;
}

VideoEncoder* Create() {
  return new (std::nothrow) VideoEncoder;
}

int Open(VideoEncoder* encoder, const VideoEncoderSettings* settings) {
  return Guarded(encoder, [&](VideoEncoder& e) { e.Open(*settings); });
}

int Picture(VideoEncoder* encoder, VideoPicture* out) {
  return Guarded(encoder, [&](VideoEncoder& e) { e.Picture(*out); });
}

int SendPicture(VideoEncoder* encoder, int64_t start, int64_t duration, int key) {
  return Guarded(encoder, [&](VideoEncoder& e) { e.SendPicture(start, duration, key != 0); });
}

int Audio(VideoEncoder* encoder, const int16_t* samples, size_t n) {
  return Guarded(encoder, [&](VideoEncoder& e) { e.Audio(samples, n); });
}

int Finish(VideoEncoder* encoder, int64_t gifLastDelay) {
  return Guarded(encoder, [&](VideoEncoder& e) { e.Finish(gifLastDelay); });
}

const char* Error(const VideoEncoder* encoder) {
  return encoder->error.c_str();
}

void Close(VideoEncoder* encoder) {
  delete encoder;
}

constexpr VideoModule kModule = {
    kVideoModuleInterface,
    sizeof(VideoModule),
    Create,
    Open,
    Picture,
    SendPicture,
    Audio,
    Finish,
    Error,
    Close,
};

}  // namespace
}  // namespace vx

extern "C" __attribute__((visibility("default"))) const vx::VideoModule* vexaroon_video_module() {
  return &vx::kModule;
}
