// The fields of a network message as the game's protocols write them
// (hosts/net/protocol.h, relay_protocol.h): little-endian numbers, strings
// as a length byte and the bytes. The reader never reads past the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vx::wire {

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Bytes(v, 2); }
  void U32(uint32_t v) { Bytes(v, 4); }
  void U64(uint64_t v) { Bytes(v, 8); }
  void F64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);  // the browser's library has no std::bit_cast
    U64(bits);
  }
  // A length byte and as many bytes: callers keep within their field's bound,
  // and a longer string is cut rather than sent with a length that lies.
  void Str(std::string_view s) {
    const std::string_view sent = s.substr(0, UINT8_MAX);
    U8(static_cast<uint8_t>(sent.size()));
    out_.append(sent);
  }
  void Append(std::string_view bytes) { out_.append(bytes); }
  std::string Take() { return std::move(out_); }

 private:
  void Bytes(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::string out_;
};

// Reads fields; the first read past the end marks the message cut short and
// every later read gives 0.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  uint8_t U8() { return static_cast<uint8_t>(Bytes(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Bytes(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Bytes(4)); }
  uint64_t U64() { return Bytes(8); }
  double F64() {
    const uint64_t bits = U64();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Str(size_t most) {
    const size_t n = U8();
    if (n > most || n > in_.size() - at_) {
      bad_ = true;
      return {};
    }
    std::string s(in_.substr(at_, n));
    at_ += n;
    return s;
  }
  // The rest of the message, whatever it holds.
  std::string_view Rest() {
    const std::string_view rest = in_.substr(at_);
    at_ = in_.size();
    return rest;
  }
  bool Short() const { return bad_; }
  bool Left() const { return at_ < in_.size(); }

 private:
  uint64_t Bytes(int n) {
    if (in_.size() - at_ < static_cast<size_t>(n)) {
      bad_ = true;
      at_ = in_.size();
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>(in_[at_ + i])} << (8 * i);
    at_ += n;
    return v;
  }
  std::string_view in_;
  size_t at_ = 0;
  bool bad_ = false;
};

}  // namespace vx::wire
