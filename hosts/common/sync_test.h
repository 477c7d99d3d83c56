// --sync-test N: whether every place's snapshot holds all of the run. At
// each place of the run (a look or a sound wait the game marks, where a
// snapshot can be taken) the run goes on N looks for a key, is put back to
// that place's snapshot and runs the same N looks again: then the two must
// agree in every listed field (SnapshotDigest), or the test ends the run
// with one line naming the place and the first field that differs
// (FirstDifference), code 1. State of the run that a snapshot leaves out
// (a member kept outside the data structs, a typist's place not captured)
// then shows as soon as it matters; a field left out of a struct's list is
// tests/fields_test.cpp's to find. The run then goes on from the place
// after, checked the same way, so it costs some 2N looks a place.
//
// Headless only, with a key script, the computer's seats or a recording to
// type: each run again types what the first typed (the snapshot holds the
// typists' places). The looks of the last N before the run's end are not
// checked.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/common/snapshot.h"

namespace vx {

class Session;

class SyncTest {
 public:
  explicit SyncTest(int looks) : looks_(looks) {}
  // Checks `session`'s run from its places on: takes its onPlace.
  void Attach(Session& session);
  // After the run, its exit code: a run again that ended by itself where
  // the first went on differs too (one line, code 1).
  int Finish(int code);
  // The places checked so far.
  uint64_t Checked() const { return place_ - (phase_ == Phase::kStart ? 0 : 1); }

 private:
  void AtPlace(Session& session, bool look);
  // Back to `snapshot`, noting whether the game reaches its place again.
  void Back(Session& session, bool look, const Snapshot& snapshot);
  std::string Where() const;

  int looks_;
  int rate_ = 48000;
  enum class Phase : uint8_t { kStart, kFirst, kAgain, kDone } phase_ = Phase::kStart;
  int seen_ = 0;            // looks since the place
  bool again_ = false;      // the place put back is reached once more: not a new one
  uint64_t place_ = 0;      // the place's number in the run
  Snapshot start_, after_;  // the place, and the one after it
  bool haveAfter_ = false;
  Snapshot end_;  // N looks on, the first time
  uint64_t endDigest_ = 0;
};

}  // namespace vx
