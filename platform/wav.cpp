// A recording of the speaker: 16-bit mono PCM in a RIFF/WAVE file. The data
// goes to a temporary file beside the target, which is renamed into place only
// once the header holds the final sizes.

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
constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - (kHeaderBytes - 8);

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

WavWriter::WavWriter(std::string path, int sampleRate)
    : path_(std::move(path)), tempPath_(path_ + ".part"), rate_(sampleRate) {
  if (std::string problem = OutputTargetProblem(path_); !problem.empty())
    throw std::runtime_error("cannot write " + path_ + ": " + problem);
  file_ = std::fopen(tempPath_.c_str(), "wb");
  if (!file_) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  unsigned char h[kHeaderBytes];
  Header(h, rate_, 0);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
    int err = errno;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(tempPath_.c_str());
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(err));
  }
}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
  if (!finished_) std::remove(tempPath_.c_str());
}

void WavWriter::Append(const int16_t* samples, size_t count) {
  if (!file_) throw std::runtime_error("cannot write " + path_ + ": already finished");
  unsigned char buf[4096];
  while (count > 0) {
    size_t n = std::min(count, sizeof buf / 2);
    for (size_t i = 0; i < n; ++i) Put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
    if (std::fwrite(buf, 2, n, file_) != n)
      throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    samples += n;
    count -= n;
    count_ += n;
  }
}

void WavWriter::Finish() {
  if (finished_) return;
  if (!file_) throw std::runtime_error("cannot write " + path_ + ": file not open");
  uint64_t bytes = count_ * 2;
  unsigned char h[kHeaderBytes];
  Header(h, rate_, bytes > kMaxDataBytes ? kMaxDataBytes : static_cast<uint32_t>(bytes));
  bool ok = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  int err = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  file_ = nullptr;
  if (!ok) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(err));
  if (std::string problem = OutputTargetProblem(path_); !problem.empty())
    throw std::runtime_error("cannot write " + path_ + ": " + problem);
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  finished_ = true;
}

}  // namespace vx
