// Videos of a run: the screen at every 60 Hz display refresh and the
// speaker's sound, through FFmpeg's libraries in the video module
// (hosts/common/video_module.h), which the first Open of a process loads.
//
//   .mp4   H.264 + AAC      (libx264, FFmpeg's AAC encoder)
//   .webm  VP9 + Opus       (libvpx, libopus)
//   .gif   the 16 colours, no sound; a picture that does not change costs
//          nothing, as the next picture's delay covers it
//
// Pixels stay sharp: each is scaled by a whole factor, nearest neighbour. The
// 640x400 text screen (mode 0) is shown at 4:3 like the 640x480 one: its rows
// are scaled by the same factor and then spread over the 480 x scale lines
// of the frame, 6 lines for every 5 rows in a fixed pattern (2,3,2,3,2 at
// scale 2), so a row is never blended with its neighbour.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/display_tracker.h"
#include "platform/screen.h"

namespace vx {

enum class VideoFormat { kMp4, kWebm, kGif };

// The format a file name asks for, by its extension (in any case); nullopt
// for any other.
std::optional<VideoFormat> VideoFormatOf(const std::string& path);

// The usage line for a --video FILE whose extension names no format, or ""
// when it names one.
std::string VideoPathProblem(const std::string& path);

// The screen row each of the 480 x scale lines of a frame shows, for a screen
// of `rows` rows (480 in mode 12, 400 in mode 0): row r fills lines
// round(r * k) to round((r + 1) * k) - 1, k = 480 x scale / rows.
std::vector<int> VideoLineRows(int rows, int scale);

// Writes one video. The file appears complete or not at all: it is written
// beside its target and renamed into place by Finish().
class VideoWriter {
 public:
  static constexpr int kFrameRate = 60;
  static constexpr int kSampleRate = 48000;  // the usual clock of a run
  // 3840x2880: past this H.264 has no level and players give up.
  static constexpr int kMaxScale = 6;

  VideoWriter();
  ~VideoWriter();  // removes the temporary file unless finished
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Starts the file: every frame is 640*scale x 480*scale, the sound comes at
  // `sampleRate` samples a second (resampled to 48 kHz for Opus, which takes
  // no other rate a run may have). Throws UsageError
  // for an extension that names no format, std::runtime_error ("cannot write
  // video PATH: reason") when the file or an encoder cannot be set up or the
  // video module cannot be loaded.
  void Open(const std::string& path, int scale, int sampleRate = kSampleRate);
  // The next refresh (1/60 s after the last) shows `screen`.
  void Frame(const Screen& screen);
  // ... shows the picture `pixels` (`height` rows of Screen::kWidth), whose
  // revision tells a picture the writer has seen already.
  void Frame(const uint8_t* pixels, int height, uint64_t revision);
  // The next `n` samples of sound, mono at the rate given (ignored for a GIF).
  void Audio(const int16_t* samples, size_t n);
  // Ends the streams, writes the file's index and renames it into place.
  void Finish();

  int Width() const;
  int Height() const;
  int64_t Frames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Turns a headless run's virtual time into a video: told what the display
// shows and how the clock moves on, it writes a frame for every 1/60 s
// refresh the clock reaches and passes the sound on. Refresh k is at sample
// k x rate / 60 of the clock (800 k at 48 kHz), rounded up, and shows the
// picture the display was showing
// then: the last one presented at or before that instant. A picture the
// game drew but the display never took (it drew again within one refresh)
// is not in the video; one that the display held for a refresh always is.
class VideoRecorder {
 public:
  VideoRecorder(const std::string& path, int scale, int sampleRate = VideoWriter::kSampleRate);

  // The display shows `screen` from now on (a copy is kept: the game may
  // draw again before the next refresh).
  void Presented(const Screen& screen);
  // The clock moves on by `n` samples while the sound `samples` plays.
  void Pass(const int16_t* samples, int64_t n);
  // The run ends now: the last picture presented gets a refresh of its own
  // if none showed it yet, the sound is padded with silence to the end of
  // the last frame, and the file is finished. After a failure of Pass()
  // (which ends the run) it does nothing, and no file is left.
  void Finish();
  // The video begins at the first refresh at or after the clock `sample`
  // (--from): no picture or sound before it is written.
  void StartAt(int64_t sample);
  // Whether the line cursor shows at refresh `refresh` of the video's clock:
  // the VGA's blink, 16 refreshes on and 16 off (Screen::kCursorBlinkMs),
  // on from the first.
  static bool CursorOnAt(int64_t refresh) { return refresh / kCursorBlinkRefreshes % 2 == 0; }
  static constexpr int kCursorBlinkRefreshes = 16;

  int64_t Now() const { return now_; }
  const VideoWriter& writer() const { return writer_; }

 private:
  void NextRefresh();
  // The refresh reached shows the picture on display.
  void FrameShown();
  void Progress(bool last);

  VideoWriter writer_;
  DisplayTracker shown_;                   // the picture on display
  uint64_t presents_ = 0;                  // pictures presented so far
  uint64_t framePresents_ = ~uint64_t{0};  // the one the last frame showed
  int64_t now_ = 0;
  int rate_;
  int64_t refreshes_ = 0;    // reached so far
  int64_t nextRefresh_ = 0;  // the clock at refresh `refreshes_`
  int64_t start_ = 0;        // the clock of the first refresh written
  // The line cursor on display, and the picture with it drawn (of the
  // screen's revision `cursorRevision_`).
  bool cursor_ = false;
  std::vector<uint8_t> cursorPicture_;
  uint64_t cursorRevision_ = ~uint64_t{0};
  bool broken_ = false;
  // The progress line, on stderr when it is a terminal.
  bool progress_ = false;
  bool progressShown_ = false;  // a line without its newline yet
  std::chrono::steady_clock::time_point started_, lastProgress_;
};

}  // namespace vx
