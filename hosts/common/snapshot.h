// A snapshot of a run: the whole machine and the game at one place (a look
// or a sound wait the game marks, Site in game/state.h), and the run's
// typists around them, as plain data with no pointer into a live object.
// Together with the keys and the clock from then on it decides the rest of
// the run: a session restored from it goes on as the one it was taken from.
//
// Where state joins it: the machine's is in the data bases of the runtime,
// the screen and the queue (RuntimeData, ScreenData, SoundQueue::Data),
// the game's in GameState; the run's typists are the fields below, which
// Session::Capture and Session::Apply copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cpu/cpu_player.h"
#include "game/state.h"
#include "hosts/common/present_pacer.h"
#include "hosts/common/replay_player.h"
#include "platform/keyscript.h"
#include "platform/runtime.h"

namespace vx {

struct Snapshot {
  MachineData machine;
  GameState game;

  // --- the run around the machine ---
  uint64_t step = 0;  // the recording's and the replay's count of steps
  ScriptFeeder::Position script;
  std::optional<CpuSeats> cpu;              // only where a computer seat plays
  ReplayPlayer::Position replay;            // a replay's place in its recording
  int64_t nextDigest = 0;                   // game time of a recording's next digest
  std::optional<int64_t> fightSince;        // game time the fight on the screen began
  std::optional<int64_t> scriptWaitsSince;  // ... an online script began to wait
  // The display's timing where it is the game's own (virtual time); a host
  // on the wall clock shows the restored screen afresh.
  PacerTiming display;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("machine", self.machine);
    v("game", self.game);
    v("step", self.step);
    v("script", self.script);
    v("cpu", self.cpu);
    v("replay", self.replay);
    v("nextDigest", self.nextDigest);
    v("fightSince", self.fightSince);
    v("scriptWaitsSince", self.scriptWaitsSince);
    v("display", self.display);
  }
};

// The digest of what the game is, from the fields' lists (platform/fields.h):
// the machine and the game state, in the lists' order, each number by its
// value whatever its type's width and each site by its number. Not the
// caches and counts (kCache), nor the speaker's filters, which hold what the
// host rendered (a muted window renders nothing), nor the typists, which a
// replay has not. Recordings of version 3 and online play hold it.
uint64_t MachineDigest(const MachineData& machine, const GameState& game);

// Version 2's digest, as its recordings hold it: the same things, and the
// screen's and the runtime's caches and counts and the enums' positions.
// Frozen: it changes with no field, so that those recordings keep playing.
uint64_t MachineDigestV2(const MachineData& machine, const GameState& game);

// A digest of every listed field of a snapshot, the caches and the speaker
// too (the sync test's: a run again from a snapshot must agree in all).
uint64_t SnapshotDigest(const Snapshot& snapshot);

// The first listed field, in the lists' order, in which `a` and `b` differ
// ("machine.runtime.keys_.head_"), or "" where they agree in all.
std::string FirstDifference(const Snapshot& a, const Snapshot& b);

}  // namespace vx
