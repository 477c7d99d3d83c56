// What the players see of an online game beside it (hosts/net/online.h):
// a pause both sides agreed to, and the window's note on the connection.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "hosts/common/replay.h"
#include "hosts/net/online.h"
#include "platform/errors.h"
#include "platform/runtime.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = Message::Kind;

// The note counts the corrections of the last few seconds: at most one a
// look, 60 a second, bound the list.
constexpr int kRecentSeconds = 5;
constexpr size_t kMostRecent = kRecentSeconds * 60;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

void OnlinePlay::AskPause() {
  if (role_ == NetRole::kWatch || !lockstep_) return;
  if (standing_ != 0) {
    endAsked_ = true;
  } else if (look_ >= pauseLook_) {
    pauseAsked_ = true;  // (none on its way: the next look sends it)
  }
}

void OnlinePlay::SendPause() {
  pauseAsked_ = false;
  if (!lockstep_) return;
  // Beyond what the other side can have played: it plays a window of looks
  // past the keys it has of this side's, and it has them to sentThrough_.
  // Its window is its own (--rollback), so the longest is counted: the
  // pause comes half a second later at most. This side's keys of the looks
  // between wait behind it.
  NetInput in;
  in.look = std::max(sentThrough_, look_) + static_cast<uint32_t>(kMaxRollback) + 1;
  in.seat = MySeat();
  in.what = NetInput::What::kPause;
  in.value = pauses_;
  Message m;
  m.kind = Kind::kInputs;
  m.through = sentThrough_ = pauseLook_ = in.look;
  m.inputs.push_back(in);
  due_[in.look].push_back(std::move(in));
  ++dueCount_;
  if (Peer* other = Other()) net_->Send(other->id, Encode(m));
}

size_t OnlinePlay::Viewers() const {
  return static_cast<size_t>(std::count_if(
      peers_.begin(), peers_.end(), [](const Peer& q) { return q.kind == PeerKind::kViewer; }));
}

bool OnlinePlay::PauseAt(uint32_t look) const {
  auto at = due_.find(look);
  return at != due_.end() &&
         std::any_of(at->second.begin(), at->second.end(),
                     [](const NetInput& in) { return in.what == NetInput::What::kPause; });
}

std::string OnlinePlay::SeatName(const GameState& state, Seat seat) const {
  const std::string& name = seat == Seat::kLeft ? state.leftName : state.rightName;
  if (!name.empty()) return EscapeBytes(name);
  if (role_ != NetRole::kWatch && seat == MySeat()) return "you";
  if (seat == Seat::kLeft) return "the host";
  return role_ == NetRole::kWatch ? "the joining player" : "the other player";
}

std::string OnlinePlay::NoteText() const {
  return standing_ != 0 ? "paused by " + pausedBy_ : connection_;
}

std::string OnlinePlay::ConnectionText(const GameState& state) const {
  if (role_ == NetRole::kWatch)
    return "watching " + SeatName(state, Seat::kLeft) + " and " + SeatName(state, Seat::kRight);
  const char* dot = " \u00b7 ";
  std::string text =
      "online with " + SeatName(state, MySeat() == Seat::kLeft ? Seat::kRight : Seat::kLeft);
  if (!roundTrips_.empty()) text += dot + std::to_string(std::lround(roundTrips_.back())) + " ms";
  text += dot + std::string("input delay ") + std::to_string(RollsBack() ? FightDelay() : delay_);
  if (RollsBack()) {
    uint32_t longest = 0;
    for (const auto& r : recent_) longest = std::max(longest, r.second);
    text += dot + (recent_.empty() ? std::string("no corrections")
                                   : std::to_string(recent_.size()) + " corrections in " +
                                         std::to_string(kRecentSeconds) + " s, up to " +
                                         std::to_string(longest) + " looks");
  }
  if (const size_t viewers = Viewers(); viewers > 0)
    text += dot + std::to_string(viewers) + " watching";
  return text;
}

void OnlinePlay::ShowConnection(const GameState& state) {
  mostViewers_ = std::max(mostViewers_, Viewers());
  if (!hooks_.note || !Connected() || standing_ != 0 || MsSince(connectionShown_) < 1000) return;
  connectionShown_ = Clock::now();
  const auto since = connectionShown_ - std::chrono::seconds(kRecentSeconds);
  recent_.erase(recent_.begin(), std::find_if(recent_.begin(), recent_.end(),
                                              [&](const auto& r) { return r.first >= since; }));
  connection_ = ConnectionText(state);
  hooks_.note(NoteText());
}

void OnlinePlay::SendResume(uint32_t look, uint32_t samples) {
  Message m;
  m.kind = Kind::kResume;
  m.look = look;
  m.samples = samples;
  const std::string bytes = Encode(m);
  for (const Peer& p : peers_)
    if (p.kind == PeerKind::kPlayer || p.kind == PeerKind::kHost ||
        (p.kind == PeerKind::kViewer && role_ == NetRole::kHost))
      net_->Send(p.id, bytes);
  net_->Flush();
}

void OnlinePlay::Stand(const Runtime& rt) {
  // As a wait for keys: presenting, taking in input, the clock standing.
  // The host ends it (its player's key, or the joiner's asking) and says
  // how long it stood; the others stand until they hear so, so that every
  // side's recording notes the same pause.
  standing_ = look_;
  const Clock::time_point start = Clock::now();
  if (hooks_.note) hooks_.note(NoteText());
  if (hooks_.badge) hooks_.badge(NoteText());
  const bool host = role_ == NetRole::kHost;
  bool endSent = false;
  for (;;) {
    Service(2);
    if (!Connected() || endLook_ == look_ || (host && endAsked_)) break;
    if (endAsked_ && !endSent) {
      SendResume(look_, 0);
      endSent = true;
    }
    if (hooks_.wait) hooks_.wait();
  }
  const int64_t stood = static_cast<int64_t>(MsSince(start) * rt.queue().SampleRate() / 1000);
  uint32_t samples = static_cast<uint32_t>(std::min<int64_t>(stood, kMaxPauseSamples));
  if (host) {
    SendResume(look_, samples);
  } else if (endLook_ == look_) {
    samples = endSamples_;
  }
  stood_ = look_;
  standing_ = 0;
  endAsked_ = false;
  if (hooks_.note && Connected()) hooks_.note(NoteText());
  if (hooks_.badge) hooks_.badge("");
  if (hooks_.paused) hooks_.paused(samples);
}

void OnlinePlay::Corrected(uint32_t looks) {
  recent_.emplace_back(Clock::now(), looks);
  if (recent_.size() > kMostRecent) recent_.erase(recent_.begin());
}

}  // namespace vx
