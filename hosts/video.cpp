#include "hosts/video.h"

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/keyscript.h"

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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct FormatInfo {
  const char* muxer;
  const char* videoCodec;
  const char* audioCodec;  // nullptr: no sound
};

FormatInfo InfoOf(VideoFormat format) {
  switch (format) {
    case VideoFormat::kMp4:
      return {"mp4", "libx264", "aac"};
    case VideoFormat::kWebm:
      return {"webm", "libvpx-vp9", "libopus"};
    case VideoFormat::kGif:
      break;
  }
  return {"gif", "gif", nullptr};
}

// BT.709 studio-range Y'CbCr of an 0xRRGGBB colour, the matrix the streams are
// tagged with (players take it for granted at these sizes).
void ToYuv(uint32_t rgb, int& y, int& cb, int& cr) {
  const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0,
               b = (rgb & 0xFF) / 255.0;
  const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  y = static_cast<int>(std::lround(16 + 219 * luma));
  cb = static_cast<int>(std::lround(128 + 224 * (b - luma) / 1.8556));
  cr = static_cast<int>(std::lround(128 + 224 * (r - luma) / 1.5748));
}

// Centiseconds, the GIF's unit of time, of refresh `frame`, to the nearest.
int64_t Centiseconds(int64_t frame) {
  return (frame * 100 + VideoWriter::kFrameRate / 2) / VideoWriter::kFrameRate;
}

// A GIF player shows a delay under 2 cs as 10 cs, so no picture lasts less.
constexpr int64_t kGifShortestDelay = 2;

}  // namespace

std::optional<VideoFormat> VideoFormatOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string ext = Lower(path.substr(dot + 1));
  if (ext == "mp4") return VideoFormat::kMp4;
  if (ext == "webm") return VideoFormat::kWebm;
  if (ext == "gif") return VideoFormat::kGif;
  return std::nullopt;
}

std::string VideoPathProblem(const std::string& path) {
  if (VideoFormatOf(path)) return "";
  return "--video needs a file ending in .mp4, .webm or .gif, not \"" + path + "\"";
}

std::vector<int> VideoLineRows(int rows, int scale) {
  const int lines = Screen::kMaxHeight * scale;
  std::vector<int> rowOf;
  rowOf.reserve(static_cast<size_t>(lines));
  for (int r = 0; r < rows; ++r) {
    // Rounded to the nearest line: (2 r lines + rows) / (2 rows).
    const int from = (2 * r * lines + rows) / (2 * rows);
    const int to = (2 * (r + 1) * lines + rows) / (2 * rows);
    for (int line = from; line < to; ++line) rowOf.push_back(r);
  }
  return rowOf;
}

struct VideoWriter::Impl {
  ~Impl() {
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
    if (!temp.empty() && !finished) unlink(temp.c_str());
  }

  [[noreturn]] void Fail(const std::string& reason) {
    std::string detail = TakeLibraryError();
    throw std::runtime_error("cannot write video " + path + ": " + reason +
                             (detail.empty() ? "" : " (" + detail + ")"));
  }
  void Check(int code, const char* what) {
    if (code < 0) Fail(std::string(what) + ": " + ErrorText(code));
  }

  void Open(const std::string& target, int factor, int sampleRate);
  AVCodecContext* OpenEncoder(const char* name, bool isVideo, AVStream** stream);
  // Marks the rows of `screen` that differ from the picture; whether any does.
  bool Diff(const Screen& screen);
  // Puts the rows Diff() marked into the picture.
  void Convert(const Screen& screen);
  // The encoder's tick at which refresh `frame` begins.
  int64_t TickOf(int64_t frame) const {
    return kind == VideoFormat::kGif ? Centiseconds(frame) : frame;
  }
  // Sends the pending picture, shown until tick `end`.
  void SendPending(int64_t end);
  void SendAudioFrame(size_t n);
  // Converts `n` samples (nullptr: what the resampler still holds) into
  // pendingSound.
  void Resample(const int16_t* samples, size_t n);
  void Drain(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame);
  void Finish();

  VideoFormat kind = VideoFormat::kMp4;
  std::string path, temp;
  int scale = 1, width = 0, height = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false, finished = false;

  int64_t frames = 0;
  // The screen as last converted, to convert only the rows that changed.
  std::vector<uint8_t> shown = std::vector<uint8_t>(Screen::kWidth * Screen::kMaxHeight);
  int shownMode = -1;
  uint64_t shownRevision = 0;
  std::vector<bool> dirty = std::vector<bool>(Screen::kMaxHeight);
  // For each line of the frame, the screen row it shows: [0] mode 12, [1] mode 0.
  std::vector<int> rowOfLine[2];
  // For each chroma row (two lines), the screen row whose colour it carries.
  // Where the two lines show different rows (the text screen's rows of 2 and
  // 3 lines, odd scales) it is the row with fewer lines, which so keeps its
  // colour whole; the other loses it on its edge line only.
  std::vector<int> chromaRowOf[2];
  // For each pixel of a line, the screen column it shows.
  std::vector<int> columnOf;
  int lutY[16], lutCb[16], lutCr[16];

  // The picture is written once the next one starts, when its duration is
  // known: `pendingStart` in the encoder's ticks (refreshes; a GIF's
  // centiseconds). Each packet gets its frame's duration from `durations`.
  bool pending = false;
  int64_t pendingStart = 0;
  int64_t lastKey = 0;
  std::map<int64_t, int64_t> durations;

  // The run's sample rate, and the resampler to the encoder's where it takes
  // no other.
  int inputRate = kSampleRate;
  SwrContext* resampler = nullptr;
  std::vector<int16_t> resampled;
  // Sound not yet filling a whole encoder frame, and the samples sent.
  std::vector<int16_t> pendingSound;
  int64_t soundSent = 0;
};

void VideoWriter::Impl::Open(const std::string& target, int factor, int sampleRate) {
  path = target;
  inputRate = sampleRate;
  const std::optional<VideoFormat> f = VideoFormatOf(path);
  if (!f) throw UsageError(VideoPathProblem(path));
  if (factor < 1 || factor > kMaxScale)
    throw UsageError("--scale for a video goes up to " + std::to_string(kMaxScale));
  kind = *f;
  scale = factor;
  width = Screen::kWidth * scale;
  height = Screen::kMaxHeight * scale;
  av_log_set_callback(OnLibraryLog);

  if (Parsed<> target = CheckOutputTarget(path); !target) throw std::runtime_error(target.Error());
  temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    const int e = errno;
    temp.clear();
    Fail(std::strerror(e));
  }
  fchmod(fd, 0644);
  close(fd);

  // The scaling tables.
  rowOfLine[0] = VideoLineRows(Screen::kMaxHeight, scale);
  rowOfLine[1] = VideoLineRows(400, scale);
  for (int mode = 0; mode < 2; ++mode) {
    const std::vector<int>& rowOf = rowOfLine[mode];
    std::vector<int> lines(Screen::kMaxHeight);
    for (int row : rowOf) ++lines[row];
    for (int pair = 0; pair < height / 2; ++pair) {
      const int top = rowOf[2 * pair], bottom = rowOf[2 * pair + 1];
      chromaRowOf[mode].push_back(lines[bottom] < lines[top] ? bottom : top);
    }
  }
  for (int x = 0; x < width; ++x) columnOf.push_back(x / scale);
  for (int i = 0; i < 16; ++i) ToYuv(Screen::kPalette[i], lutY[i], lutCb[i], lutCr[i]);

  const FormatInfo info = InfoOf(kind);
  Check(avformat_alloc_output_context2(&format, nullptr, info.muxer, temp.c_str()),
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
  if (kind == VideoFormat::kGif) {
    // The 16 colours, opaque; the rest of the palette stays unused (and
    // transparent, which the encoder uses for what did not change).
    auto* palette = reinterpret_cast<uint32_t*>(picture->data[1]);
    for (int i = 0; i < 256; ++i) palette[i] = i < 16 ? 0xFF000000u | Screen::kPalette[i] : 0;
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

  Check(avio_open(&format->pb, temp.c_str(), AVIO_FLAG_WRITE), "cannot open");
  AVDictionary* muxOptions = nullptr;
  // The index at the front, so a browser starts playing before the end arrives.
  if (kind == VideoFormat::kMp4) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
  const int written = avformat_write_header(format, &muxOptions);
  av_dict_free(&muxOptions);
  Check(written, "cannot write the header");
  headerWritten = true;
}

AVCodecContext* VideoWriter::Impl::OpenEncoder(const char* name, bool isVideo, AVStream** stream) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) Fail(std::string("this FFmpeg has no ") + name + " encoder");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) Fail("out of memory");
  AVDictionary* options = nullptr;
  if (isVideo) {
    ctx->width = width;
    ctx->height = height;
    ctx->sample_aspect_ratio = {1, 1};
    ctx->framerate = {kFrameRate, 1};
    if (kind == VideoFormat::kGif) {
      ctx->pix_fmt = AV_PIX_FMT_PAL8;
      ctx->time_base = {1, 100};
    } else {
      ctx->pix_fmt = AV_PIX_FMT_YUV420P;
      ctx->time_base = {1, kFrameRate};
      ctx->color_range = AVCOL_RANGE_MPEG;
      ctx->colorspace = AVCOL_SPC_BT709;
      ctx->color_primaries = AVCOL_PRI_BT709;
      ctx->color_trc = AVCOL_TRC_BT709;
      ctx->gop_size = 10 * kFrameRate;  // and a key frame every 10 s of the run (SendPending)
    }
    // A few threads: the run hands over a picture at a time, so more only
    // cost memory (x264 takes half a gigabyte with one per core).
    ctx->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (kind == VideoFormat::kMp4) {
      av_dict_set(&options, "preset", "veryfast", 0);
      // Without B-frames the pictures go out in the order they are shown,
      // which keeps the timing of pictures of unequal length simple.
      ctx->max_b_frames = 0;
      // At this quality the thin strokes of flashing text change colour with
      // their picture (at the usual 18 a few pixels kept the old colour).
      av_dict_set(&options, "crf", "14", 0);
    } else if (kind == VideoFormat::kWebm) {
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tile-columns", "2", 0);
      av_dict_set(&options, "crf", "30", 0);
      ctx->bit_rate = 0;
    }
  } else {
    // The run's rate where the encoder takes it, else 48 kHz.
    ctx->sample_rate = kSampleRate;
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

bool VideoWriter::Impl::Diff(const Screen& screen) {
  const int mode = screen.Mode() == 0 ? 1 : 0;
  if (mode != shownMode) {
    std::fill(dirty.begin(), dirty.end(), true);
    return true;
  }
  if (screen.Revision() == shownRevision) return false;
  bool any = false;
  const uint8_t* pixels = screen.Pixels();
  for (int y = 0; y < screen.Height(); ++y) {
    const bool changed = std::memcmp(pixels + y * Screen::kWidth, shown.data() + y * Screen::kWidth,
                                     Screen::kWidth) != 0;
    dirty[y] = changed;
    any = any || changed;
  }
  return any;
}

void VideoWriter::Impl::Convert(const Screen& screen) {
  const int mode = screen.Mode() == 0 ? 1 : 0;
  const int rows = screen.Height();
  const uint8_t* pixels = screen.Pixels();
  Check(av_frame_make_writable(picture), "cannot make a picture");
  std::memcpy(shown.data(), pixels, static_cast<size_t>(rows) * Screen::kWidth);
  shownMode = mode;
  const std::vector<int>& rowOf = rowOfLine[mode];

  // A GIF takes the palette indices; the others the luma plane (the colour
  // planes follow).
  const bool indices = kind == VideoFormat::kGif;
  for (int line = 0; line < height; ++line) {
    const int row = rowOf[line];
    if (!dirty[row]) continue;
    uint8_t* out = picture->data[0] + static_cast<ptrdiff_t>(line) * picture->linesize[0];
    if (line > 0 && rowOf[line - 1] == row) {
      std::memcpy(out, out - picture->linesize[0], width);
      continue;
    }
    const uint8_t* in = pixels + row * Screen::kWidth;
    for (int x = 0; x < width; ++x) {
      const uint8_t colour = in[columnOf[x]];
      out[x] = indices ? colour : static_cast<uint8_t>(lutY[colour]);
    }
  }
  if (indices) return;
  // Each chroma sample covers 2x2 pixels of the frame, all of one screen row
  // (see chromaRowOf): the mean of its two columns' colours.
  const std::vector<int>& chromaRow = chromaRowOf[mode];
  for (int pair = 0; pair < height / 2; ++pair) {
    const int row = chromaRow[pair];
    if (!dirty[row]) continue;
    const uint8_t* in = pixels + row * Screen::kWidth;
    uint8_t* cb = picture->data[1] + static_cast<ptrdiff_t>(pair) * picture->linesize[1];
    uint8_t* cr = picture->data[2] + static_cast<ptrdiff_t>(pair) * picture->linesize[2];
    for (int x = 0; x < width / 2; ++x) {
      const int p = in[columnOf[2 * x]], q = in[columnOf[2 * x + 1]];
      cb[x] = static_cast<uint8_t>((lutCb[p] + lutCb[q] + 1) / 2);
      cr[x] = static_cast<uint8_t>((lutCr[p] + lutCr[q] + 1) / 2);
    }
  }
}

void VideoWriter::Impl::Drain(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame) {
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

void VideoWriter::Impl::SendPending(int64_t end) {
  picture->pts = pendingStart;
  durations[pendingStart] = end - pendingStart;
  // A key frame at least every 10 s of the run, for seeking.
  const bool key =
      kind != VideoFormat::kGif && (pendingStart == 0 || pendingStart - lastKey >= 10 * kFrameRate);
  if (key) lastKey = pendingStart;
  picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  Drain(video, videoStream, picture);
  pending = false;
}

void VideoWriter::Impl::Resample(const int16_t* samples, size_t n) {
  const int room = swr_get_out_samples(resampler, static_cast<int>(n));
  if (room < 0) Check(room, "cannot resample the sound");
  resampled.resize(static_cast<size_t>(room));
  auto* out = reinterpret_cast<uint8_t*>(resampled.data());
  const auto* in = reinterpret_cast<const uint8_t*>(samples);
  const int got = swr_convert(resampler, &out, room, samples ? &in : nullptr, static_cast<int>(n));
  Check(got, "cannot resample the sound");
  pendingSound.insert(pendingSound.end(), resampled.begin(), resampled.begin() + got);
}

void VideoWriter::Impl::SendAudioFrame(size_t n) {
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

void VideoWriter::Impl::Finish() {
  if (pending) {
    // The last picture lasts to the end of the last refresh. A WebM stores
    // no duration for a picture, only when the next begins, so a picture
    // that lasts over several refreshes is written again at the last one.
    const int64_t start = pendingStart, end = TickOf(frames);
    if (kind != VideoFormat::kGif && end - start > 1) {
      SendPending(end - 1);
      pending = true;
      pendingStart = end - 1;
    }
    SendPending(end);
    if (kind == VideoFormat::kGif)
      av_opt_set_int(format->priv_data, "final_delay", std::max(kGifShortestDelay, end - start), 0);
  }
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
  if (Parsed<> target = CheckOutputTarget(path); !target) throw std::runtime_error(target.Error());
  if (std::rename(temp.c_str(), path.c_str()) != 0) Fail(std::strerror(errno));
  finished = true;
}

VideoWriter::VideoWriter() : impl_(std::make_unique<Impl>()) {}
VideoWriter::~VideoWriter() = default;

void VideoWriter::Open(const std::string& path, int scale, int sampleRate) {
  impl_ = std::make_unique<Impl>();
  impl_->Open(path, scale, sampleRate);
}

void VideoWriter::Frame(const Screen& screen) {
  Impl& w = *impl_;
  if (!w.headerWritten || w.finished) throw std::logic_error("VideoWriter::Frame outside Open");
  // A refresh that shows the same picture costs nothing: the picture before
  // it lasts longer. A GIF's picture lasts at least 2 cs; one that changes
  // sooner gives way to the newer one.
  const bool changed = w.Diff(screen) || w.frames == 0;
  w.shownRevision = screen.Revision();
  if (changed) {
    const int64_t start = w.TickOf(w.frames);
    const int64_t shortest = w.kind == VideoFormat::kGif ? kGifShortestDelay : 1;
    if (w.pending && start - w.pendingStart >= shortest) w.SendPending(start);
    w.Convert(screen);
    if (!w.pending) {
      w.pending = true;
      w.pendingStart = start;
    }
  }
  ++w.frames;
}

void VideoWriter::Audio(const int16_t* samples, size_t n) {
  Impl& w = *impl_;
  if (!w.audio) return;
  if (w.resampler) {
    w.Resample(samples, n);
  } else {
    w.pendingSound.insert(w.pendingSound.end(), samples, samples + n);
  }
  const size_t frameSize = static_cast<size_t>(w.audio->frame_size);
  while (w.pendingSound.size() >= frameSize) w.SendAudioFrame(frameSize);
}

void VideoWriter::Finish() {
  Impl& w = *impl_;
  if (w.finished) return;
  if (!w.headerWritten) throw std::logic_error("VideoWriter::Finish before Open");
  w.Finish();
}

VideoRecorder::VideoRecorder(const std::string& path, int scale, int sampleRate)
    : rate_(sampleRate) {
  writer_.Open(path, scale, sampleRate);
  progress_ = isatty(STDERR_FILENO) == 1;
  started_ = lastProgress_ = std::chrono::steady_clock::now();
}

void VideoRecorder::NextRefresh() {
  ++refreshes_;
  nextRefresh_ = (refreshes_ * rate_ + VideoWriter::kFrameRate - 1) / VideoWriter::kFrameRate;
}

void VideoRecorder::Presented(const Screen& screen) {
  if (screen.Revision() == shownRevision_ && presents_ > 0) return;
  shown_ = screen;
  shownRevision_ = screen.Revision();
  ++presents_;
}

void VideoRecorder::Pass(const int16_t* samples, int64_t n) {
  if (n <= 0 || broken_) return;
  try {
    const int64_t end = now_ + n;
    while (nextRefresh_ < end) {
      writer_.Frame(shown_);
      framePresents_ = presents_;
      NextRefresh();
    }
    writer_.Audio(samples, static_cast<size_t>(n));
    now_ = end;
  } catch (...) {
    // The run ends with this failure; Finish() then leaves no file.
    broken_ = true;
    throw;
  }
  if (progress_) Progress(false);
}

void VideoRecorder::Finish() {
  const bool failed = broken_;
  broken_ = true;  // whatever happens now, once
  std::exception_ptr error;
  try {
    if (!failed) {
      if (writer_.Frames() == 0 || framePresents_ != presents_) {
        writer_.Frame(shown_);
        NextRefresh();
      }
      // Silence to the end of the last frame, so both streams end together.
      const std::vector<int16_t> silence(static_cast<size_t>(nextRefresh_ - now_), 0);
      writer_.Audio(silence.data(), silence.size());
      writer_.Finish();
      if (progress_) Progress(true);
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The message that follows starts on a line of its own.
  if (progressShown_ && (failed || error)) std::fputs("\n", stderr);
  if (error) std::rethrow_exception(error);
}

void VideoRecorder::Progress(bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - lastProgress_ < std::chrono::milliseconds(100)) return;
  lastProgress_ = now;
  const double game = static_cast<double>(now_) / rate_;
  const double wall = std::chrono::duration<double>(now - started_).count();
  char line[160];
  int used = std::snprintf(line, sizeof line, "\rvexaroon: video %.1f s", game);
  if (total_ > 0)
    used += std::snprintf(line + used, sizeof line - used, " of %.1f s",
                          static_cast<double>(total_) / rate_);
  std::snprintf(line + used, sizeof line - used, " of game, %lld frames, %.1fx real time%s",
                static_cast<long long>(writer_.Frames()), wall > 0 ? game / wall : 0.0,
                last ? "\033[K\n" : "\033[K");
  std::fputs(line, stderr);
  std::fflush(stderr);
  progressShown_ = !last;
}

int VideoWriter::Width() const {
  return impl_->width;
}
int VideoWriter::Height() const {
  return impl_->height;
}
int64_t VideoWriter::Frames() const {
  return impl_->frames;
}

}  // namespace vx
