// A recording of the speaker: 16-bit mono PCM in a RIFF/WAVE file. The data
// goes to an OutputFile, renamed into place only once the header holds the
// final sizes.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/files.h"
#include "platform/sound.h"

namespace vx {

namespace {

constexpr uint32_t kHeaderBytes = 44;
static_assert(WavWriter::kMaxDataBytes + kHeaderBytes - 8 <= 0xFFFFFFFFu);

void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

void Header(unsigned char* h, int rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, dataBytes + kHeaderBytes - 8);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);                               // fmt chunk size
  Put16(h + 20, 1);                                // PCM
  Put16(h + 22, 1);                                // mono
  Put32(h + 24, static_cast<uint32_t>(rate));      // sample rate
  Put32(h + 28, static_cast<uint32_t>(rate) * 2);  // bytes per second
  Put16(h + 32, 2);                                // bytes per frame
  Put16(h + 34, 16);                               // bits per sample
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

}  // namespace

WavWriter::WavWriter(std::string path, int sampleRate, uint64_t maxDataBytes)
    : path_(std::move(path)),
      rate_(sampleRate),
      maxSamples_(std::min(maxDataBytes, kMaxDataBytes) / 2),
      file_(std::make_unique<OutputFile>(path_)) {
  unsigned char h[kHeaderBytes];
  Header(h, rate_, 0);
  if (std::fwrite(h, 1, sizeof h, file_->stream()) != sizeof h) file_->Fail(std::strerror(errno));
}

WavWriter::~WavWriter() = default;

void WavWriter::Append(const int16_t* samples, size_t count) {
  if (finished_) throw std::runtime_error("cannot write " + path_ + ": already finished");
  if (count > maxSamples_ - count_) {
    count = static_cast<size_t>(maxSamples_ - count_);
    if (!full_) {
      full_ = true;
      // One write, so the line stays whole beside the audio thread's others.
      const std::string line = "vexaroon: warning: " + path_ +
                               " is as long as a WAV file can be; the rest of the run is not "
                               "recorded\n";
      std::fputs(line.c_str(), stderr);
    }
  }
  unsigned char buf[4096];
  while (count > 0) {
    size_t n = std::min(count, sizeof buf / 2);
    for (size_t i = 0; i < n; ++i) Put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
    if (std::fwrite(buf, 2, n, file_->stream()) != n) file_->Fail(std::strerror(errno));
    samples += n;
    count -= n;
    count_ += n;
  }
}

void WavWriter::Finish() {
  if (finished_) return;
  unsigned char h[kHeaderBytes];
  Header(h, rate_, static_cast<uint32_t>(count_ * 2));
  std::FILE* file = file_->stream();
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
      std::fwrite(h, 1, sizeof h, file) != sizeof h)
    file_->Fail(std::strerror(errno));
  file_->Commit();
  finished_ = true;
}

}  // namespace vx
