// A scripted IoServices for tests of the game's routines.
//
// Keys come from a queue the test fills; ReadKey pops one or returns "" when
// the queue is empty. A hook runs before every ReadKey (to type keys at a
// chosen moment), another after every sound call and flush (to type keys
// "while a sound plays"). After `emptyReadLimit` empty reads in a row the
// fake throws KeysExhausted, so a routine that waits for ever ends the test
// instead of hanging it. Random() is the game's real generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/io_services.h"
#include "platform/random.h"
#include "platform/screen.h"

namespace vx {

// Thrown when a routine keeps reading keys after the script has run out.
struct KeysExhausted {};

class FakeIo : public IoServices {
 public:
  FakeIo() = default;
  // Keys given as texts: "x", "\r", std::string("\0H", 2).
  explicit FakeIo(std::vector<std::string> script) { Type(script); }

  void Type(const std::vector<std::string>& more) {
    for (const auto& key : more) keys.push_back(key);
  }
  void TypeKey(const std::string& key) { keys.push_back(key); }

  // --- sound ---
  void PlayMusic(std::string_view commands) override {
    music.emplace_back(commands);
    Log("PlayMusic(" + std::string(commands) + ")");
  }
  void Tone(double frequency, double ticks) override {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Tone(%g,%g)", frequency, ticks);
    Log(buffer);
  }

  // --- keys ---
  std::string ReadKey() override {
    ++readKeyCalls;
    if (onReadKey) onReadKey(*this);
    if (keys.empty()) {
      if (++emptyReads > emptyReadLimit) throw KeysExhausted{};
      return "";
    }
    emptyReads = 0;
    std::string key = keys.front();
    keys.pop_front();
    consumed.push_back(key);
    return key;
  }
  void WaitKeys(int n) override {
    Log("WaitKeys(" + std::to_string(n) + ")");
    for (int i = 0; i < n; ++i) {
      while (ReadKey().empty()) {
      }
    }
  }
  std::string ReadLine(std::string_view prompt) override {
    if (lines.empty()) throw KeysExhausted{};
    std::string line = lines.front();
    lines.pop_front();
    Log("ReadLine(" + std::string(prompt) + ")");
    // Echoed like the real line input: prompt and text, then the next row.
    if (echo) {
      echo->PrintText(std::string(prompt) + line);
      echo->NewLine();
    }
    return line;
  }
  void ShowPicture() override { Log("ShowPicture"); }
  void DiscardWaitingKeys() override {
    while (!ReadKey().empty()) {
    }
  }
  void ClearKeyBuffer() override {
    flushedKeys += static_cast<int>(keys.size());
    keys.clear();
    Log("Flush");
  }

  // --- the rest ---
  // The service removes leading blanks and keeps trailing ones.
  std::string CommandTail() override {
    const size_t first = commandLine.find_first_not_of(' ');
    return first == std::string::npos ? "" : commandLine.substr(first);
  }
  [[noreturn]] void EndProgram() override {
    Log("EndProgram");
    throw ProgramExit{};
  }
  double Random() override {
    ++randomDraws;
    return random.Next();
  }
  uint8_t ShiftState() override { return shiftState; }
  void SetShiftState(uint8_t value) override {
    shiftState = value;
    ++shiftWrites;
  }

  // The value the next Random() call will return, without drawing it.
  double PeekRandom() const { return random.Peek(); }

  std::deque<std::string> keys;
  std::deque<std::string> lines;
  std::vector<std::string> consumed;  // every key ReadKey handed out
  std::vector<std::string> log;       // sound calls, flushes, waits, lines
  std::vector<std::string> music;
  std::function<void(FakeIo&)> onReadKey;
  std::function<void(FakeIo&, const std::string&)> onEvent;
  ScreenServices* echo = nullptr;  // where ReadLine echoes, if anywhere
  std::string commandLine;
  Lcg random;  // the game's own generator, from its start
  uint8_t shiftState = 0;
  int shiftWrites = 0;
  int randomDraws = 0;
  int readKeyCalls = 0;
  int flushedKeys = 0;
  int emptyReads = 0;
  int emptyReadLimit = 1000;

 private:
  void Log(std::string entry) {
    log.push_back(entry);
    if (onEvent) onEvent(*this, entry);
  }
};

}  // namespace vx
