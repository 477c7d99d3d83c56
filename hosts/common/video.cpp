#include "hosts/common/video.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "hosts/common/display_tracker.h"
#include "hosts/common/video_module.h"
#include "platform/files.h"
#include "platform/keyscript.h"

namespace vx {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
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

// The encoder module (hosts/common/video_module.h), loaded by the first video of
// the process and kept to its end: FFmpeg's libraries are some 160 shared
// objects, which a game that writes no video should not have to load.
struct LoadedModule {
  const VideoModule* table = nullptr;
  std::string problem;  // why there is none
};

// Where the module is: beside the program (the build tree, where the game,
// the tests and the benchmarks live), else where `make install` and the
// package put it, found from the program's own directory so that any prefix
// works.
std::string ModulePath() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return VX_VIDEO_MODULE_FILE;  // dlopen's own search then tells what is missing
  const fs::path beside = program.parent_path() / VX_VIDEO_MODULE_FILE;
  if (fs::exists(beside, error)) return beside.string();
  // (/proc/self/exe names no link, so ".." is the directory above.)
  return (program.parent_path() / VX_VIDEO_MODULE_DIR / VX_VIDEO_MODULE_FILE)
      .lexically_normal()
      .string();
}

// Why an ELF file at `path` cannot be mapped whole, if it cannot: a file cut
// short (a copy broken off, a full disk) maps, and the loader's first touch of
// a page past its end kills the process with SIGBUS. A file that cannot be
// opened or is no ELF file is left to dlopen, whose message names the fault.
std::optional<std::string> CutShort(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  ElfW(Ehdr) header{};
  if (fstat(fd, &info) != 0 || pread(fd, &header, sizeof header, 0) != sizeof header ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
    return std::nullopt;
  const auto size = static_cast<uint64_t>(info.st_size);
  // What the headers say the file holds: both tables, and every segment.
  uint64_t stated =
      std::max<uint64_t>(header.e_phoff + uint64_t{header.e_phnum} * header.e_phentsize,
                         header.e_shoff + uint64_t{header.e_shnum} * header.e_shentsize);
  if (header.e_phentsize == sizeof(ElfW(Phdr)) && stated <= size) {
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      ElfW(Phdr) segment{};
      if (pread(fd, &segment, sizeof segment, header.e_phoff + i * sizeof segment) !=
          sizeof segment)
        break;
      stated = std::max<uint64_t>(stated, segment.p_offset + segment.p_filesz);
    }
  }
  if (stated <= size) return std::nullopt;
  return "the file is cut short (" + std::to_string(size) + " bytes of the " +
         std::to_string(stated) + " its headers state)";
}

LoadedModule LoadModule() {
  LoadedModule loaded;
  const std::string path = ModulePath();
  if (std::optional<std::string> cut = CutShort(path)) {
    loaded.problem = "cannot load " + path + ": " + *cut;
    return loaded;
  }
  // dlerror() starts with the path when it is the module itself at fault.
  auto reason = [&path](const char* text) {
    std::string s = text ? text : "unknown failure";
    if (s.rfind(path + ": ", 0) == 0) s.erase(0, path.size() + 2);
    return s;
  };
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) {
    // The game plays without it (the package's Recommends, a build without
    // FFmpeg): say what brings it.
    loaded.problem = "cannot load " + path +
                     ": not installed; the " VX_VIDEO_PACKAGE
                     " package brings it (a build from source makes it where FFmpeg's "
                     "development packages are installed)";
    return loaded;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    loaded.problem = "cannot load " + path + ": " + reason(dlerror());
    return loaded;
  }
  auto* entry = reinterpret_cast<VideoModuleEntry*>(dlsym(handle, kVideoModuleSymbol));
  if (!entry) {
    loaded.problem = "cannot load " + path + ": " + reason(dlerror());
    dlclose(handle);
    return loaded;
  }
  const VideoModule* table = entry();
  if (!table || table->interface != kVideoModuleInterface || table->size != sizeof(VideoModule)) {
    loaded.problem = path + " is from another build of vexaroon (interface " +
                     (table ? std::to_string(table->interface) : "none") + ", this one needs " +
                     std::to_string(kVideoModuleInterface) + ")";
    dlclose(handle);
    return loaded;
  }
  loaded.table = table;
  return loaded;
}

const LoadedModule& Module() {
  static const LoadedModule loaded = LoadModule();
  return loaded;
}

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
    if (encoder) module->close(encoder);
    if (!temp.empty() && !finished) unlink(temp.c_str());
    if (lock >= 0) close(lock);
  }

  [[noreturn]] void Fail(const std::string& reason) {
    throw std::runtime_error("cannot write video " + path + ": " + reason);
  }
  // A step of the encoder: its failure, in its words.
  void Check(int ok) {
    if (!ok) Fail(module->error(encoder));
  }

  void Open(const std::string& target, int factor, int sampleRate);
  // Puts rows `rows` of the picture `pixels` (`height` rows) into the
  // encoder's picture.
  void Convert(const uint8_t* pixels, int height, RowSpan rows);
  // The encoder's tick at which refresh `frame` begins.
  int64_t TickOf(int64_t frame) const {
    return kind == VideoFormat::kGif ? Centiseconds(frame) : frame;
  }
  // Sends the pending picture, shown until tick `end`.
  void SendPending(int64_t end);
  void Finish();

  VideoFormat kind = VideoFormat::kMp4;
  std::string path, temp;
  int lock = -1;  // temp's descriptor, holding its lock until it is renamed
  int scale = 1, width = 0, height = 0;
  const VideoModule* module = nullptr;
  VideoEncoder* encoder = nullptr;
  bool headerWritten = false, finished = false;

  int64_t frames = 0;
  // The picture as last converted, to convert only the rows that changed.
  DisplayTracker converted;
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
  // centiseconds).
  bool pending = false;
  int64_t pendingStart = 0;
  int64_t lastKey = 0;
};

void VideoWriter::Impl::Open(const std::string& target, int factor, int sampleRate) {
  path = target;
  const std::optional<VideoFormat> f = VideoFormatOf(path);
  if (!f) throw UsageError(VideoPathProblem(path));
  if (factor < 1 || factor > kMaxScale)
    throw UsageError("--scale for a video goes up to " + std::to_string(kMaxScale));
  kind = *f;
  scale = factor;
  width = Screen::kWidth * scale;
  height = Screen::kMaxHeight * scale;

  if (Parsed<> target = CheckOutputTarget(path); !target) throw std::runtime_error(target.Error());
  const LoadedModule& loaded = Module();
  if (!loaded.table) Fail(loaded.problem);
  module = loaded.table;
  // The encoder writes the file by its name; this descriptor keeps its lock.
  lock = MakeTemporary(path, temp);
  if (lock < 0) Fail(std::strerror(errno));
  fchmod(lock, 0644);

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

  encoder = module->create();
  if (!encoder) Fail("out of memory");
  const VideoEncoderSettings settings = {
      temp.c_str(),
      kind == VideoFormat::kMp4    ? kEncodeMp4
      : kind == VideoFormat::kWebm ? kEncodeWebm
                                   : kEncodeGif,
      width,
      height,
      kFrameRate,
      sampleRate,
      Screen::kPalette.data(),
  };
  Check(module->open(encoder, &settings));
  headerWritten = true;
}

void VideoWriter::Impl::Convert(const uint8_t* pixels, int height, RowSpan rows) {
  const int mode = height == Screen::kMaxHeight ? 0 : 1;
  VideoPicture picture;
  Check(module->picture(encoder, &picture));
  const std::vector<int>& rowOf = rowOfLine[mode];
  auto dirty = [&rows](int row) { return row >= rows.begin && row < rows.end; };

  // A GIF takes the palette indices; the others the luma plane (the colour
  // planes follow).
  const bool indices = kind == VideoFormat::kGif;
  for (int line = 0; line < this->height; ++line) {
    const int row = rowOf[line];
    if (!dirty(row)) continue;
    uint8_t* out = picture.planes[0] + static_cast<ptrdiff_t>(line) * picture.strides[0];
    if (line > 0 && rowOf[line - 1] == row) {
      std::memcpy(out, out - picture.strides[0], width);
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
  for (int pair = 0; pair < this->height / 2; ++pair) {
    const int row = chromaRow[pair];
    if (!dirty(row)) continue;
    const uint8_t* in = pixels + row * Screen::kWidth;
    uint8_t* cb = picture.planes[1] + static_cast<ptrdiff_t>(pair) * picture.strides[1];
    uint8_t* cr = picture.planes[2] + static_cast<ptrdiff_t>(pair) * picture.strides[2];
    for (int x = 0; x < width / 2; ++x) {
      const int p = in[columnOf[2 * x]], q = in[columnOf[2 * x + 1]];
      cb[x] = static_cast<uint8_t>((lutCb[p] + lutCb[q] + 1) / 2);
      cr[x] = static_cast<uint8_t>((lutCr[p] + lutCr[q] + 1) / 2);
    }
  }
}

void VideoWriter::Impl::SendPending(int64_t end) {
  // A key frame at least every 10 s of the run, for seeking.
  const bool key =
      kind != VideoFormat::kGif && (pendingStart == 0 || pendingStart - lastKey >= 10 * kFrameRate);
  if (key) lastKey = pendingStart;
  Check(module->send_picture(encoder, pendingStart, end - pendingStart, key));
  pending = false;
}

void VideoWriter::Impl::Finish() {
  int64_t gifLastDelay = 0;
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
    if (kind == VideoFormat::kGif) gifLastDelay = std::max(kGifShortestDelay, end - start);
  }
  Check(module->finish(encoder, gifLastDelay));
  if (Parsed<> target = CheckOutputTarget(path); !target) throw std::runtime_error(target.Error());
  if (std::rename(temp.c_str(), path.c_str()) != 0) Fail(std::strerror(errno));
  finished = true;
  close(lock);
  lock = -1;
}

VideoWriter::VideoWriter() : impl_(std::make_unique<Impl>()) {}
VideoWriter::~VideoWriter() = default;

void VideoWriter::Open(const std::string& path, int scale, int sampleRate) {
  impl_ = std::make_unique<Impl>();
  impl_->Open(path, scale, sampleRate);
}

void VideoWriter::Frame(const Screen& screen) {
  Frame(screen.Pixels(), screen.Height(), screen.Revision());
}

void VideoWriter::Frame(const uint8_t* pixels, int height, uint64_t revision) {
  Impl& w = *impl_;
  if (!w.headerWritten || w.finished) throw std::logic_error("VideoWriter::Frame outside Open");
  // A refresh that shows the same picture costs nothing: the picture before
  // it lasts longer. A GIF's picture lasts at least 2 cs; one that changes
  // sooner gives way to the newer one.
  const RowSpan rows =
      w.converted.Shows(revision) ? RowSpan{} : w.converted.Changed(pixels, height, revision);
  if (!rows.Empty() || w.frames == 0) {
    const int64_t start = w.TickOf(w.frames);
    const int64_t shortest = w.kind == VideoFormat::kGif ? kGifShortestDelay : 1;
    if (w.pending && start - w.pendingStart >= shortest) w.SendPending(start);
    w.Convert(pixels, height, rows);
    w.converted.Took(pixels, height, rows, revision);
    if (!w.pending) {
      w.pending = true;
      w.pendingStart = start;
    }
  }
  ++w.frames;
}

void VideoWriter::Audio(const int16_t* samples, size_t n) {
  Impl& w = *impl_;
  if (!w.headerWritten || w.kind == VideoFormat::kGif) return;
  w.Check(w.module->audio(w.encoder, samples, n));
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

void VideoRecorder::StartAt(int64_t sample) {
  const int64_t refresh = (sample * VideoWriter::kFrameRate + rate_ - 1) / rate_;
  start_ = (refresh * rate_ + VideoWriter::kFrameRate - 1) / VideoWriter::kFrameRate;
}

void VideoRecorder::Presented(const Screen& screen) {
  // The line cursor is no pixel of the screen: its picture is kept beside.
  cursor_ = screen.LineCursor();
  if (cursor_ && cursorRevision_ != screen.Revision()) {
    const uint8_t* shown = screen.DisplayPixels(true);
    cursorPicture_.assign(shown, shown + static_cast<size_t>(Screen::kWidth) * screen.Height());
    cursorRevision_ = screen.Revision();
  }
  if (shown_.Shows(screen.Revision())) return;
  const RowSpan rows = shown_.Changed(screen.Pixels(), screen.Height(), screen.Revision());
  shown_.Took(screen.Pixels(), screen.Height(), rows, screen.Revision());
  ++presents_;
}

void VideoRecorder::FrameShown() {
  // Before the first picture the display is black (the tracker's rows are 0).
  const int height = shown_.Height() > 0 ? shown_.Height() : Screen::kMaxHeight;
  // The line cursor blinks as the window's does, in the phase of this
  // refresh; each phase is a picture of its own.
  const uint64_t revision = shown_.ShownRevision() * 2;
  if (cursor_ && cursorRevision_ == shown_.ShownRevision() && CursorOnAt(refreshes_)) {
    writer_.Frame(cursorPicture_.data(), height, revision + 1);
  } else {
    writer_.Frame(shown_.Pixels(), height, revision);
  }
  framePresents_ = presents_;
}

void VideoRecorder::Pass(const int16_t* samples, int64_t n) {
  if (n <= 0 || broken_) return;
  try {
    const int64_t end = now_ + n;
    while (nextRefresh_ < end) {
      if (nextRefresh_ >= start_) FrameShown();
      NextRefresh();
    }
    const int64_t skip = std::clamp<int64_t>(start_ - now_, 0, n);
    if (skip < n) writer_.Audio(samples + skip, static_cast<size_t>(n - skip));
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
        FrameShown();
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
  std::snprintf(line, sizeof line,
                "\rvexaroon: video %.1f s of game, %lld frames, %.1fx real time%s", game,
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
