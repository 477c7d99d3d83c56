// The PC speaker's sound: a square wave at a frequency the timer can make,
// band-limited so high notes do not alias, then filtered like a small speaker
// cone (nothing much below ~120 Hz or above ~4.5 kHz).
//
// Band-limiting: every jump of the square (its edges, and the steps where a
// note starts from or stops into silence) is smoothed with a two-sample
// polynomial band-limited step. The part of the step that falls after the
// current sample is carried into the next one, so the smoothing also holds
// across the boundary between two Render() calls.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/sound.h"

namespace vx {

namespace {

constexpr double kHighPassHz = 120.0;
constexpr double kLowPassHz = 4500.0;
// Peak output at volume 100: -12 dBFS. Through the high-pass, a low note's
// edges overshoot to nearly twice the square's height (1.85 times at 37 Hz,
// after the low-pass), so the square itself is scaled to leave room for that.
constexpr double kPeak = 0.2512;
constexpr double kSquareGain = kPeak / 1.95;
// Below this, the filters' memory counts as settled silence.
constexpr double kSettled = 1e-7;

}  // namespace

Speaker::Speaker(int sampleRate) : rate_(sampleRate) {
  double rate = rate_ > 0 ? rate_ : 48000.0;
  hpA_ = 1.0 / (1.0 + 2.0 * std::numbers::pi * kHighPassHz / rate);
  // Second-order Butterworth low-pass (kept below Nyquist at low rates).
  double f0 = std::min(kLowPassHz, 0.45 * rate);
  double w0 = 2.0 * std::numbers::pi * f0 / rate;
  double alpha = std::sin(w0) / (2.0 * std::numbers::sqrt2 / 2.0);
  double c = std::cos(w0);
  double a0 = 1.0 + alpha;
  b0_ = (1.0 - c) / 2.0 / a0;
  b1_ = (1.0 - c) / a0;
  b2_ = b0_;
  a1_ = -2.0 * c / a0;
  a2_ = (1.0 - alpha) / a0;
}

void Speaker::SetVolume(int volume) {
  volume_ = std::clamp(volume, 0, 100);
}

double Speaker::PitFrequency(double frequency) {
  if (!(frequency > 0) || frequency >= kSilentHz) return 0;
  double divisor = std::clamp(std::round(kPitHz / frequency), 1.0, 65535.0);
  return kPitHz / divisor;
}

int Speaker::PeakLevel() const {
  return static_cast<int>(std::lround(kPeak * 32767.0 * volume_ / 100.0));
}

void Speaker::Render(double frequency, int16_t* out, int frames) {
  double f = PitFrequency(frequency);
  // A square above Nyquist has nothing left once band-limited.
  if (f >= rate_ / 2.0) f = 0;
  double dt = f / rate_;

  if (f == 0 && level_ != 0) {
    // Stop: the step down to rest, half of it in this first sample.
    carry_ += level_ / 2;
    level_ = 0;
  } else if (f > 0 && level_ == 0) {
    // Start from rest on a rising edge, half of it in this first sample.
    phase_ = 0;
    level_ = 1;
    carry_ -= 0.5;
  }
  if (f == 0) phase_ = 0;

  double scale = 32767.0 * volume_ / 100.0;
  double limit = PeakLevel();
  for (int i = 0; i < frames; ++i) {
    double y = level_ + carry_;
    carry_ = 0;
    if (f > 0) {
      double next = phase_ + dt;
      double h = 0, d = 0;
      if (phase_ < 0.5 && next >= 0.5) {
        h = -2;
        d = (0.5 - phase_) / dt;
      } else if (next >= 1.0) {
        h = 2;
        d = (1.0 - phase_) / dt;
        next -= 1.0;
      }
      if (h != 0) {
        // Edge at fraction d of the way to the next sample.
        y += h * (1 - d) * (1 - d) / 2;
        carry_ = -h * d * d / 2;
        level_ += h;
      }
      phase_ = next;
    } else if (y == 0 && std::abs(hpOut_) < kSettled && std::abs(z1_) < kSettled &&
               std::abs(z2_) < kSettled) {
      // Settled silence: no offset is left, the rest of the block is zero.
      hpIn_ = hpOut_ = z1_ = z2_ = 0;
      std::fill(out + i, out + frames, int16_t{0});
      return;
    }

    double x = y * kSquareGain;
    hpOut_ = hpA_ * (hpOut_ + x - hpIn_);
    hpIn_ = x;
    double lp = b0_ * hpOut_ + z1_;
    z1_ = b1_ * hpOut_ - a1_ * lp + z2_;
    z2_ = b2_ * hpOut_ - a2_ * lp;
    double s = std::clamp(lp * scale, -limit, limit);
    out[i] = static_cast<int16_t>(std::lround(s));
  }
}

}  // namespace vx
