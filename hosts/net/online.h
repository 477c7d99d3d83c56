// Online play: one game on two machines, lockstep. Both run the same game;
// for every look the game makes for a key each side sends the keys its
// player typed, tagged with the look they are meant for, an input delay
// ahead, and types into its game, at that look, both sides' keys in one
// order (the left seat's first). No game state crosses the network, only
// keys, and a digest of the game every few seconds to prove both agree.
//
// In a fight (rollback) a side does not wait: it plays its own keys at once
// and none of the other's, and when those arrive for a look it played the
// session puts that look back and runs the passes since again (Look). Only
// the agreed looks, played with both sides' keys, give digests and the
// viewers' keys.
//
// The clock is no one's: in online play every wait lets a fixed amount of
// game time pass, derived from what the game did (the session's rules), so
// both machines see the same clock at the same steps without sending it,
// and a later correction of a look's keys cannot move it. The hosts only
// pace that clock against the wall clock and play its sound.
//
// Seats: the host is the left fighter, the joiner the right. In a fight each
// side's keys drive its own fighter whichever set the player uses (the
// joiner's a, d, x, z type keypad 4, 6, ".", 0, the host's the other way
// round); each player's name is typed at his own machine; every other
// screen takes both sides' keys. Viewers (--watch) get the agreed keys from
// the host and play the game a moment behind.
//
// The session owns one of these and calls it at every look; it knows
// nothing of the transport under it (hosts/net/transport.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu_player.h"
#include "game/state.h"
#include "hosts/net/protocol.h"
#include "hosts/net/strangers.h"
#include "hosts/net/time_sync.h"
#include "hosts/net/transport.h"

namespace vx {

class Runtime;

// A headless host's input delay on every screen: what a round trip within
// a look (loopback's) asks for, the look and one for the jitter.
constexpr int kHeadlessInputDelay = 2;

// What the game's side of a connection is told to do meanwhile, and says.
struct OnlineHooks {
  // While waiting for the network: present, take in input, let no game
  // time pass. May end the run (a closed window) by throwing.
  std::function<void()> wait;
  // A line for the player (stderr, and the window's title).
  std::function<void(const std::string&)> say;
  // The title's note (empty: none): a wait, a pause, the connection.
  std::function<void(const std::string&)> note;
  // The word beside the game's picture (a pause's; empty: none).
  std::function<void(const std::string&)> badge;
  // A pause stood at this look for `samples` of the game's rate, the
  // host's count (the recording notes it, the WAV gets its silence).
  std::function<void(int64_t samples)> paused;
};

// What the host decided and the others adopt.
struct OnlineTerms {
  std::string tail;
  double repeatDelayMs = 500, repeatPerSecond = 10.9;
  int rate = 48000;
};

class OnlinePlay {
 public:
  // A host listening on `at` for a player and up to `viewers` viewers.
  static std::unique_ptr<OnlinePlay> Host(const Endpoint& at, int viewers, std::string& error,
                                          const Network& network = {});
  // Joins (or watches) the game at `at` and takes its welcome: the terms are
  // then the host's. Null with `error` set when it cannot (no answer, a
  // refusal, a version mismatch), or with `error` empty after a signal.
  static std::unique_ptr<OnlinePlay> Join(const Endpoint& at, bool viewer, std::string& error,
                                          const Network& network = {});
  ~OnlinePlay();

  void SetHooks(OnlineHooks hooks) { hooks_ = std::move(hooks); }
  NetRole role() const { return role_; }
  const OnlineTerms& terms() const { return terms_; }
  // The host: tells how to join, waits for a player (through the hooks'
  // wait) and welcomes him with `terms`. False when the wait ended without
  // one (Esc).
  bool WaitForPlayer(const OnlineTerms& terms, const std::function<bool()>& givenUp);

  // Both players are here: their keys go through Local and Look.
  bool Lockstep() const { return lockstep_; }
  // The keys go through this side's Look (lockstep, a viewer, or a host
  // whose viewers follow a game the player left).
  bool TakesKeys() const {
    return role_ != NetRole::kWatch && (lockstep_ || role_ == NetRole::kHost);
  }
  // A keystroke (or, with `shift`, the shift state) of this side's player,
  // for the next look: true when it is taken (it must not go to the game).
  bool Local(const std::string& keystroke, std::optional<uint8_t> shift = std::nullopt);
  // A keystroke of this side's player came since the last look: the host
  // ends its wait for the next look now (the game's time it lets pass is the
  // same), so the key reaches the game and the display as soon as offline.
  bool KeyWaiting() const { return keyWaiting_; }
  // This side's key script is used up (a headless run): once both sides'
  // are, at the same look on both, the run ends (Finished).
  void ScriptDone();
  bool Finished() const { return done_[0] && done_[1]; }
  // Whether this side's key script may type at a look showing `sight`:
  // where its player would, and only once its last key reached the game.
  bool ScriptMayType(CpuSight sight) const;
  // This side's script, not used up, can type nothing more in this game:
  // the screen is not its player's and the other seat's script is used up,
  // so nothing will ever move the game on to one that is. It ends as a used
  // up script does (ScriptDone), and types nothing more.
  bool ScriptHeld(CpuSight sight) const;
  // This side's script waits for the other side: used up, or at a screen
  // that is not its player's (a headless run bounds that wait).
  bool ScriptWaits(CpuSight sight) const;
  // The game looks for a key: sends this side's keys, waits for the other
  // side's, and types the look's keys into the game. Throws on a desync.
  // At a look of the fight (`fight`) with a rollback window the other
  // side's keys are not waited for, only the window: the look is played
  // with none of them (the guess), and the session keeps a snapshot of it.
  // Returns 0, or an earlier look whose guess the keys since arrived have
  // proved wrong: the session puts that look's snapshot back (with Moment)
  // and the game runs the passes from there again, this look's turn
  // coming after them; nothing is typed then.
  uint32_t Look(Runtime& rt, const GameState& state, bool fight = false);
  // Between the looks (a wait of the game's): takes in what has arrived and
  // answers it, so that the peers hear this side through the longest of the
  // game's sound waits, as it hears them.
  void KeepInTouch() { Service(0); }

  // --- pause by agreement ---
  // This side's Pause key: asks for a pause or, while one stands, ends it.
  // Both sides (and the viewers) stand at the same look; no game time
  // passes while they stand; either player's Pause key ends it.
  void AskPause();
  // The note for the player (the window's title) as this side stands:
  // "paused by NAME" while a pause stands, else while both play how the
  // connection is (ConnectionText), refreshed once a second.
  std::string NoteText() const;

  // --- rollback ---
  // The rollback window in looks (0: a fight waits as the menus do).
  void SetRollback(int looks) { window_ = looks; }
  // How long a silent other side is waited for (--patience): a shorter
  // outage freezes the game, which goes on where it stood (hosts/net/outage.cpp).
  void SetPatience(int ms);
  // The host's input delay as given (--input-delay), not from the round trip.
  void SetInputDelay(int looks) { fixedDelay_ = looks; }
  // The host's input delay on every screen, whatever the round trip (a
  // headless run's, so that it is the same every time).
  void FixDelay(int looks) {
    delay_ = looks;
    delayFixed_ = true;
  }
  // A host with no time to keep (a headless one) lets a viewer that still
  // reads catch up before it plays on, rather than leave it behind.
  void WaitForViewers() { waitsForViewers_ = true; }
  // A fight's input delay with rollback: the window covers the round trip
  // as far as it reaches (and its jitter: a late key is one correction
  // more), the delay the rest. The round trip is the screens' delay less
  // its look of jitter.
  int FightDelay() const {
    return fixedDelay_ ? *fixedDelay_ : std::clamp(delay_ - 1 - window_, 0, kMaxRollbackDelay);
  }
  bool RollsBack() const { return window_ > 0 && lockstep_; }
  // The look the game makes next.
  uint32_t NextLook() const { return look_ + 1; }
  // The game runs passes again after a correction: the passes of the looks
  // before the one that found it (their waits let the time pass unheard,
  // unseen), and the looks themselves but that one (NextLookAgain).
  bool RunningAgain() const { return look_ < present_; }
  bool NextLookAgain() const { return look_ + 1 < present_; }
  // What of this side's play a snapshot of a look holds beside the game.
  struct Moment {
    uint32_t look = 0, discardLook = 0;
    bool done[2] = {false, false};
    int64_t nextDigest = 0;
  };
  Moment Now() const { return {look_, discardLook_, {done_[0], done_[1]}, nextDigest_}; }
  void Restore(const Moment& m);
  // The looks up to here are the agreed game: both sides' keys played.
  uint32_t Settled() const { return final_; }
  uint64_t Corrections() const { return corrections_; }
  // After a look played for the first time: how long the host waits more,
  // on the wall clock, before the next, so that the side ahead of the other
  // falls back to it (time sync, hosts/net/time_sync.h). The game's time
  // is not touched.
  double HoldMs();
  // What a correction cost, in milliseconds of CPU time (--stats).
  void CorrectionCost(double ms) { costliestMs_ = std::max(costliestMs_, ms); }
  // The game emptied the keyboard (after a fight): keys typed before it and
  // still on their way are dropped when they arrive, as the keyboard would.
  void Discarded() { discardLook_ = look_; }
  // A viewer whose host left has played all it was sent: the run ends.
  bool StreamOver() const { return role_ == NetRole::kWatch && gone_ && through_ < look_; }
  // The run ends (`gameEnded`: by the game's own end, which the other side
  // reaches at the same look): the others hear of it at once.
  void Leave(bool gameEnded = false);
  // The game ended by itself here, as it does over there at the same look:
  // before the goodbye the two compare their games as they stand, so that a
  // difference of the last seconds (the digests come every few) is seen on
  // both sides. Throws on a desync, as Look does.
  void CompareEnd(const Runtime& rt, const GameState& state);
  bool Desynced() const { return desynced_; }
  std::string StatsText() const;
  int inputDelay() const { return delay_; }
  // A viewer: the game's clock at the host when it joined (it catches up
  // to there before it keeps the game's pace).
  int64_t liveClock() const { return liveClock_; }
  // A viewer: the looks the game had played when it joined.
  uint32_t historyLooks() const { return historyLooks_; }

 private:
  // kNext: a player who said hello while the host greets another (measures
  // his round trip): he takes the seat should that one leave first.
  enum class PeerKind : uint8_t { kUnknown, kPlayer, kViewer, kHost, kNext };
  struct Peer {
    PeerId id = 0;
    PeerKind kind = PeerKind::kUnknown;
  };
  OnlinePlay(NetRole role, std::unique_ptr<Transport> transport);
  // Takes in what has arrived, waiting up to `ms` for it.
  void Service(int ms);
  void Handle(PeerId from, const std::string& bytes);
  void HandleInputs(PeerId from, const Message& m);
  void Welcome(PeerId to);
  // The other player (a viewer: the host) is gone: the game goes on here.
  // `quietly`: its game ended as this one will, nothing to tell the player;
  // `silent`: it went silent, which is all this side knows.
  void Lost(bool quietly = false, bool silent = false);
  // A peer broke the protocol: one line, and its connection is closed.
  void Bad(PeerId from, const std::string& problem);
  // The host: a connection that has not said hello is let go at once, with
  // one line (`what` it did) and no answer.
  void Stranger(PeerId id, const std::string& what);
  // While the other side is silent: says once that the connection is lost
  // and the game waits, and once that it came back.
  void Outage();
  // Who the other side is, as the lines about it name it.
  std::string OtherSide() const;
  // The host's strangers that said nothing for too long are let go.
  void Unheard();
  // The player who joined is gone before his welcome (`how`, and whether
  // this side closed the connection): one line, and the host waits for
  // the next.
  void LeftEarly(const std::string& how, bool closed);
  std::string Who(PeerKind kind) const;
  // Types a look's keys into the game; what it typed, for the viewers.
  std::vector<NetInput> Apply(Runtime& rt, const GameState& state,
                              const std::vector<NetInput>& inputs);
  // The looks up to the last played with the other side's keys are the
  // agreed game: their digests and their keys for the viewers go out.
  void Settle();
  void Relay(std::vector<NetInput> played, uint32_t look);
  // Until every viewer's backlog is down to half the bound, or one's has not
  // gone down for kAnswerMs (Relay then lets it go).
  void AwaitViewers();
  // The host: pings the player every second while they play; between
  // matches (the main menu) puts a new input delay into its keys when the
  // round trip asks for one.
  void Measure();
  void ProposeDelay(CpuSight sight);
  // Makes, sends and compares the digests.
  void Digest(Runtime& rt, const GameState& state);
  // Time sync: this side's look and measure, every few looks.
  void SendSync();
  void Compare(const Runtime& rt, int64_t now);
  // A game that ended by itself: the other side's keys of the last looks.
  void AwaitLastLooks();
  [[noreturn]] void Desync(const Runtime& rt, int64_t clock);
  Seat MySeat() const { return role_ == NetRole::kHost ? Seat::kLeft : Seat::kRight; }
  // Pause by agreement: this side's ask goes out at a look beyond any the
  // other side can have played; a look with a pause among its keys is
  // played with both sides' keys (never on a guess), and stood at; who
  // asked, in the words the players see; the end of a pause told.
  void SendPause();
  bool PauseAt(uint32_t look) const;
  void Stand(const Runtime& rt);
  // A seat's player in the words this side's player sees: his name once
  // typed, else "you", "the host", "the other player".
  std::string SeatName(const GameState& state, Seat seat) const;
  // How the connection is, in a few words: "online with NAME · 42 ms ·
  // input delay 1 · 3 corrections in 5 s, up to 4 looks · 2 watching" (a
  // viewer's: "watching NAME and NAME"); ShowConnection puts it in the
  // note once a second.
  std::string ConnectionText(const GameState& state) const;
  void ShowConnection(const GameState& state);
  // A correction of `looks` looks, for the note.
  void Corrected(uint32_t looks);
  void SendResume(uint32_t look, uint32_t samples);
  // Both players are here, or a viewer's host: the note shows the game's.
  bool Connected() const { return lockstep_ || (role_ == NetRole::kWatch && !gone_); }
  size_t Viewers() const;
  Peer* Find(PeerId id);
  // The other player, or a viewer's host.
  Peer* Other();
  void Drop(PeerId id);

  NetRole role_;
  std::unique_ptr<Transport> net_;
  OnlineHooks hooks_;
  OnlineTerms terms_;
  std::vector<Peer> peers_;
  Strangers strangers_;  // the host's peers that have yet to say hello
  // The last line about a stranger let go, and those let go since unsaid.
  std::chrono::steady_clock::time_point strangerSaid_{};
  int strangersUnsaid_ = 0;
  bool greeting_ = false;  // the host is between a player's hello and his welcome
  int maxViewers_ = kDefaultViewers;
  Endpoint endpoint_;
  uint32_t pong_ = 0;      // the nonce of the last pong
  int64_t clock_ = 0;      // the game's clock at the last look
  int64_t liveClock_ = 0;  // a viewer: the host's clock when it joined
  uint32_t historyLooks_ = 0;
  bool lockstep_ = false;
  bool gone_ = false;  // the other player (a viewer: the host) left
  int patienceMs_ = kDefaultPatienceMs;
  // The other side is silent (an outage said), since then.
  bool outage_ = false;
  std::chrono::steady_clock::time_point outageFrom_{};
  int delay_ = 1;
  int rttMs_ = 0;
  uint32_t look_ = 0;
  uint32_t discardLook_ = 0;
  // This side's keys not yet sent, and every key of looks not yet played
  // (both seats), by look.
  std::vector<NetInput> typed_;
  std::map<uint32_t, std::vector<NetInput>> due_;
  size_t dueCount_ = 0;
  uint32_t lastTyped_ = 0;    // the look this side's last key goes to
  bool keyWaiting_ = false;   // a keystroke came since the last look
  uint32_t sentThrough_ = 0;  // this side's keys are given up to here
  // The host's pings while playing, the last round trips, and the input
  // delay between matches.
  uint32_t pingNonce_ = 0;
  bool pinging_ = false;
  std::chrono::steady_clock::time_point pingSent_{};
  std::vector<double> roundTrips_;
  bool delayPending_ = false, proposedInMenu_ = false, delayFixed_ = false;
  int delayChanges_ = 0;
  uint32_t through_ = 0;  // the other side's (a viewer: the host's) keys are here up to
  // The host: every key played, for a viewer that joins.
  std::vector<NetInput> history_;
  // Digests by look: this side's (with the clock) and the other's.
  int64_t nextDigest_ = 0;
  std::map<uint32_t, std::pair<uint64_t, int64_t>> mine_;
  std::map<uint32_t, uint64_t> theirs_;
  bool desynced_ = false;
  bool theyDesynced_ = false;  // the other player's goodbye said the games differ
  uint32_t compared_ = 0;      // the last look whose digests were compared
  bool doneSent_ = false;
  bool done_[2] = {false, false};  // by seat, as the looks played them
  bool theirsDone_ = false;        // the other side's script end has come
  // Rollback: the window; the look a correction started from (the looks
  // before it are run again); the last look whose keys were typed; the
  // first look a guess was wrong at (0: none); the last agreed look.
  int window_ = 0;
  std::optional<int> fixedDelay_;
  uint32_t present_ = 0;
  uint32_t applied_ = 0;
  uint32_t wrongFrom_ = 0;
  uint32_t final_ = 0;
  // Digests and the viewers' keys of looks played but not yet agreed.
  std::map<uint32_t, std::pair<uint64_t, int64_t>> heldDigests_;
  std::map<uint32_t, std::vector<NetInput>> heldRelay_;
  // How far this side runs ahead of the other: the side ahead holds back.
  TimeSync sync_;
  std::chrono::steady_clock::time_point lookAt_{};  // when this side's last look came
  // Pause by agreement: this side's Pause key not yet sent; the last look a
  // pause was asked for at (either side's); the pauses stood (their count
  // numbers the next ask); a pause to stand at this look, who asked it, the
  // look it stands at now and the last it stood at; this side's key to end
  // it; the end told for a look (the host's: with its length in samples).
  bool pauseAsked_ = false;
  uint32_t pauseLook_ = 0;
  uint8_t pauses_ = 0;
  bool standNow_ = false;
  std::string pausedBy_;
  uint32_t standing_ = 0, stood_ = 0;
  bool endAsked_ = false;
  uint32_t endLook_ = 0, endSamples_ = 0;
  // The connection's note: when it was last shown, its text; the
  // corrections of the last seconds (when, and how many looks); the most
  // viewers at once.
  std::chrono::steady_clock::time_point connectionShown_{};
  std::string connection_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, uint32_t>> recent_;
  size_t mostViewers_ = 0;
  bool waitsForViewers_ = false;
  // Figures for --stats.
  uint64_t corrections_ = 0;
  uint32_t largest_ = 0;         // looks run again by the largest correction
  uint64_t correctedLooks_ = 0;  // ... by all
  uint64_t windowFull_ = 0;      // fight looks that waited for the window
  double costliestMs_ = 0;       // the CPU time of the costliest correction
  uint64_t waits_ = 0;
  double waitedMs_ = 0;
};

// The digest of the whole machine and game both sides compare (the
// recordings' and the snapshots' digest).
uint64_t OnlineDigest(const Runtime& rt, const GameState& state);

}  // namespace vx
