#include "hosts/common/sync_test.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "hosts/common/session.h"

namespace vx {

void SyncTest::Attach(Session& session) {
  rate_ = session.runtime().queue().SampleRate();
  session.onPlace = [this](Session& s, bool look) { AtPlace(s, look); };
}

std::string SyncTest::Where() const {
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", static_cast<double>(start_.machine.queue.now) / rate_);
  return "sync test: the run again from place " + std::to_string(place_) + " (site " +
         std::to_string(static_cast<int>(start_.game.place.site)) + ", " + at + " s of game time)";
}

void SyncTest::Back(Session& session, bool look, const Snapshot& snapshot) {
  // Between two looks of the fight loop the snapshot goes back in place and
  // the look goes on (Session::Restore); from anywhere else the game's
  // routines are entered again and reach the snapshot's place once more.
  again_ = !(look && session.RunningState().place.site == Site::kFight &&
             snapshot.game.place.site == Site::kFight);
  session.Restore(snapshot);
}

void SyncTest::AtPlace(Session& session, bool look) {
  if (std::exchange(again_, false)) return;
  switch (phase_) {
    case Phase::kStart:
      session.Capture(start_);
      ++place_;
      phase_ = Phase::kFirst;
      return;
    case Phase::kFirst:
      if (!haveAfter_) {
        session.Capture(after_);
        haveAfter_ = true;
      }
      if (look) ++seen_;
      if (seen_ < looks_) return;
      session.Capture(end_);
      endDigest_ = SnapshotDigest(end_);
      phase_ = Phase::kAgain;
      seen_ = 0;
      Back(session, look, start_);
      return;
    case Phase::kAgain: {
      if (look) ++seen_;
      if (seen_ < looks_) return;
      Snapshot again;
      session.Capture(again);
      if (SnapshotDigest(again) != endDigest_) {
        phase_ = Phase::kDone;
        throw std::runtime_error(Where() + " differs " + std::to_string(looks_) + " looks on in " +
                                 FirstDifference(end_, again));
      }
      // On from the place after, as the first run went.
      start_ = std::move(after_);
      haveAfter_ = false;
      ++place_;
      phase_ = Phase::kFirst;
      seen_ = 0;
      Back(session, look, start_);
      return;
    }
    case Phase::kDone:
      return;
  }
}

int SyncTest::Finish(int code) {
  // A run again that failed has said so (a replay's divergence, a pipe that
  // cannot be read again).
  if (phase_ != Phase::kAgain || code != 0) return code;
  PrintError(Where() + " ended before " + std::to_string(looks_) +
             " looks, where the first went on");
  return 1;
}

}  // namespace vx
