// The video encoder module: the one part of the program that links FFmpeg's
// libraries (encoders, containers, the resampler, the GIF writer). It is
// loaded with dlopen by the first VideoWriter::Open of a run (hosts/common/video.cpp),
// so a game that writes no video never loads those libraries.
//
// The module exports one C function, kVideoModuleSymbol, returning a table of
// functions. The program reads `interface` and `size` first and refuses a
// module whose table is not the one it was built with, so a module of
// another build is a clear error and never a call through a wrong table. Only
// C types cross: no exception, no standard library type, no allocation owned
// by the other side. Change kVideoModuleInterface with any change here.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vx {

inline constexpr uint32_t kVideoModuleInterface = 1;
inline constexpr const char* kVideoModuleSymbol = "vexaroon_video_module";

// VideoFormat's values (hosts/common/video.h).
enum VideoEncoderFormat : int32_t { kEncodeMp4 = 0, kEncodeWebm = 1, kEncodeGif = 2 };

struct VideoEncoderSettings {
  const char* path;  // the file to write (the program renames it into place)
  int32_t format;    // a VideoEncoderFormat
  int32_t width, height;
  int32_t frameRate;        // pictures are timed in its refreshes (a GIF's in centiseconds)
  int32_t sampleRate;       // of the sound handed over, mono 16-bit
  const uint32_t* palette;  // 16 colours, 0xRRGGBB: a GIF's palette
};

// The picture to fill: a GIF's palette indices in planes[0]; else 4:2:0
// Y'CbCr, studio range, in planes[0..2]. It keeps what was written into it
// until filled again, so only what changed needs writing.
struct VideoPicture {
  uint8_t* planes[3];
  int32_t strides[3];
};

struct VideoEncoder;  // the module's own

// Each function but close() returns 1 on success, 0 on failure; error() then
// tells what failed, until the next call.
struct VideoModule {
  uint32_t interface;  // kVideoModuleInterface
  uint32_t size;       // sizeof(VideoModule)
  // A new encoder; nullptr when out of memory.
  VideoEncoder* (*create)(void);
  // Sets up the container and the encoders and writes the header.
  int (*open)(VideoEncoder*, const VideoEncoderSettings*);
  // The picture, writable.
  int (*picture)(VideoEncoder*, VideoPicture*);
  // Encodes the picture as shown from tick `start` for `duration` ticks; a
  // key frame when `key`.
  int (*send_picture)(VideoEncoder*, int64_t start, int64_t duration, int key);
  // The next `n` samples of sound (nothing for a format without sound).
  int (*audio)(VideoEncoder*, const int16_t* samples, size_t n);
  // Ends the streams, writes the index and closes the file. `gifLastDelay`
  // (centiseconds, > 0) is how long a GIF shows its last picture.
  int (*finish)(VideoEncoder*, int64_t gifLastDelay);
  const char* (*error)(const VideoEncoder*);
  // Frees the encoder (the file it wrote stays).
  void (*close)(VideoEncoder*);
};

extern "C" {
using VideoModuleEntry = const VideoModule*(void);
}

}  // namespace vx
