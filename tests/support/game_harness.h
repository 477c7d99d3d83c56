// A Game over a real Screen (seen through a RecordingScreen, so tests can
// read both the pixels and the exact calls) and a scripted FakeIo.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/screen.h"
#include "tests/support/fake_io.h"
#include "tests/support/key_lists.h"
#include "tests/support/recording_screen.h"

namespace vx {

struct GameHarness {
  GameHarness() { io.echo = &rec; }

  std::unique_ptr<Screen> owned = std::make_unique<Screen>();
  Screen& screen = *owned;
  RecordingScreen rec{&screen};
  FakeIo io;
  Game game{rec, io};

  // A fight in The Void (black lane and ground, so anything coloured on the
  // screen is the fight's own) with the fighters at `left` and `right`.
  void Place(int left, int right) {
    game.state.arena = kTheVoid;
    game.state.leftX = static_cast<int16_t>(left);
    game.state.rightX = static_cast<int16_t>(right);
  }

  // Hands the script's keys to the game one at a time, each only when the
  // game asks for a key and nothing else is waiting, so flushes after blows
  // find nothing to drop. An empty text in the script makes that one read
  // come back empty (for the loops that read until nothing waits).
  void Feed(std::vector<std::string> script) {
    auto pending = std::make_shared<std::deque<std::string>>(script.begin(), script.end());
    io.onReadKey = [pending](FakeIo& fake) {
      if (!fake.keys.empty() || pending->empty()) return;
      std::string next = pending->front();
      pending->pop_front();
      if (!next.empty()) fake.keys.push_back(next);
    };
    remaining = pending;
  }
  size_t Unfed() const { return remaining ? remaining->size() : 0; }

  // Recorded calls that start with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : rec.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  int Count(const std::vector<std::string>& lines, const std::string& entry) const {
    int n = 0;
    for (const auto& l : lines) n += l == entry;
    return n;
  }

  std::shared_ptr<std::deque<std::string>> remaining;
};

}  // namespace vx
