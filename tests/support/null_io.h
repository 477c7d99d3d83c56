// IoServices that do nothing: no sound, no keys, Random() always 0.
// For tests of routines that only draw, or that must not wait on anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/io_services.h"

namespace vx {

class NullIo : public IoServices {
 public:
  void PlayMusic(std::string_view) override {}
  void Tone(double, double) override {}
  std::string ReadKey() override { return ""; }
  void WaitKeys(int) override {}
  std::string ReadLine(std::string_view) override { return ""; }
  std::string CommandTail() override { return ""; }
  [[noreturn]] void EndProgram() override { throw ProgramExit{}; }
  double Random() override { return 0.0; }
  uint8_t ShiftState() override { return shiftState; }
  void SetShiftState(uint8_t value) override { shiftState = value; }
  void ClearKeyBuffer() override {}
  void DiscardWaitingKeys() override {}
  void ShowPicture() override {}

  uint8_t shiftState = 0;
};

}  // namespace vx
