#include "cpu/cpu_player.h"

#include <algorithm>
#include <cstdio>

#include "game/rules.h"

namespace vx {
namespace {

// Slow and clumsy at 1, a skilled player at 5. From 3 up it plays by the
// rules' reaches and special moves, from 4 up it learns what the other keeps
// doing, and the faster levels keep closer to their top pace. Level 1 types
// 3 keys a second, not 2: it walks up at the repeat rate, and at 2 its
// kicks (with a mistake in three) took up to 58 s to fell a player who does
// nothing, too near the minute a newcomer's first opponent should need.
constexpr CpuLevel kLevels[kCpuLevels] = {
    // keys/s, reaction ms, {mistakes, specials, slack, rules, adapts}
    {3, 700, {0.30, 0.0, 0.5, false, false}},  // 1
    {4, 500, {0.18, 0.0, 0.5, false, false}},  // 2
    {6, 350, {0.10, 0.25, 0.5, true, false}},  // 3
    {8, 250, {0.05, 0.40, 0.1, true, true}},   // 4
    {10, 170, {0.02, 0.7, 0.1, true, true}},   // 5
};

// A menu is read before each step, by a person as by the computer.
constexpr int kMenuStepMs = 300;
// How long the demo lets a screen stand before it goes on.
constexpr int kLingerMs = 1200;
constexpr int kWinnerMs = 2500;

constexpr std::string_view kLeftPrompt = "Left player's name: ";
constexpr std::string_view kRightPrompt = "Right player's name: ";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // The row's text has lost its trailing blanks, the prompt's last one too.
  while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
  return text.starts_with(prefix);
}

// The highlighted entry of a menu drawn on rows 10..(9 + count): 1-based, 0 if none.
int Highlighted(const Screen& screen, int count) {
  for (int i = 1; i <= count; ++i) {
    if (screen.RowText(9 + i).find('>') != std::string::npos) return i;
  }
  return 0;
}

CpuKey Char(char c) {
  if (c >= 'A' && c <= 'Z') return {PcKey::kChar, static_cast<char>(c - 'A' + 'a'), true};
  return {PcKey::kChar, c, false};
}

}  // namespace

const CpuLevel& CpuLevelOf(int level) {
  return kLevels[std::clamp(level, 1, kCpuLevels) - 1];
}

CpuSight See(const Screen& screen, const GameState& state) {
  if (screen.Mode() != 12) return CpuSight::kOther;
  const std::string menuTitle = screen.RowText(9);
  if (menuTitle.starts_with("Main Menu")) return CpuSight::kMainMenu;
  if (menuTitle.find("Arena Menu") != std::string::npos) return CpuSight::kArenaMenu;
  const std::string cursorRow = screen.RowText(screen.CursorRow());
  if (StartsWith(cursorRow, kLeftPrompt)) return CpuSight::kLeftPrompt;
  if (StartsWith(cursorRow, kRightPrompt)) return CpuSight::kRightPrompt;
  const std::string banner = screen.RowText(5);
  if (banner.find("Wins!") != std::string::npos) return CpuSight::kWinner;
  if (banner.find("FIGHT!") != std::string::npos) {
    return state.leftHealth > 0 && state.rightHealth > 0 ? CpuSight::kFight : CpuSight::kKnockout;
  }
  return CpuSight::kOther;
}

CpuSight CpuSightCache::operator()(const Screen& screen, const GameState& state) {
  const bool standing = state.leftHealth > 0 && state.rightHealth > 0;
  if (revision_ != screen.Revision() || standing_ != standing) {
    revision_ = screen.Revision();
    standing_ = standing;
    sight_ = See(screen, state);
  }
  return sight_;
}

CpuPlayer::CpuPlayer(Player side, int level, std::string name, bool drivesMenus, uint64_t seed,
                     int sampleRate)
    : side_(side),
      levelNumber_(std::clamp(level, 1, kCpuLevels)),
      level_(CpuLevelOf(level)),
      name_(std::move(name)),
      drivesMenus_(drivesMenus),
      random_(seed),
      sampleRate_(sampleRate),
      interval_((int64_t{sampleRate} + level_.keysPerSecond - 1) / level_.keysPerSecond),
      reaction_(int64_t{sampleRate} * level_.reactionMs / 1000),
      repeat_(static_cast<int64_t>(sampleRate / kRepeatPerSecond) + 1),
      fighter_(side, level_.style, reaction_, sampleRate) {}

bool CpuPlayer::Acts(CpuSight sight) const {
  switch (sight) {
    case CpuSight::kFight:
      return true;
    case CpuSight::kLeftPrompt:
      return side_ == Player::kLeft;
    case CpuSight::kRightPrompt:
      return side_ == Player::kRight;
    case CpuSight::kKnockout:
      return false;
    default:
      return drivesMenus_;
  }
}

std::optional<CpuKey> CpuPlayer::Look(const Screen& screen, const GameState& state, CpuSight sight,
                                      int64_t now, bool bufferEmpty) {
  if (sight_ == CpuSight::kFight) fightSamples_ += now - lastLook_;
  lastLook_ = now;
  if (sight != sight_) {
    sight_ = sight;
    sightSince_ = now;
    fighter_.Reset();
  }
  if (sight == CpuSight::kFight) fighter_.Watch(state, now);

  // A person's hand: one key at a time, each once the last has gone in,
  // never faster than the level types, and only once it has taken in what
  // the screen shows.
  // Between two keys of its choosing, a walking key held down repeats; one
  // whose walk has ended is let go.
  std::optional<char> held;
  if (sight == CpuSight::kFight) {
    if (!fighter_.Held(state)) lastFightKey_ = 0;
    if (now < nextKeyAt_ && now >= repeatAt_) held = fighter_.Held(state);
  }
  // No key of the fight comes faster than a held one repeats.
  const bool tooSoon = sight == CpuSight::kFight && now < lastFightAt_ + repeat_;
  if (!bufferEmpty || tooSoon || (now < nextKeyAt_ && !held) || now - sightSince_ < reaction_ ||
      !Acts(sight))
    return std::nullopt;

  std::optional<CpuKey> key;
  int64_t pause = interval_;
  switch (sight) {
    case CpuSight::kFight: {
      // The right side's digits and point come from the main keyboard,
      // which gives them whatever a person may have done to Num Lock.
      const std::optional<char> c = held ? held : fighter_.Next(state, now, random_);
      if (c) {
        key = Char(*c);
        if (*c != lastFightKey_) heldSince_ = now;
        lastFightKey_ = *c;
        lastFightAt_ = now;
        repeatAt_ = heldSince_ + int64_t{sampleRate_} * kRepeatDelayMs / 1000;
      }
      // Not every key comes at the fastest pace.
      if (!held)
        pause += static_cast<int64_t>(random_.Uniform() * static_cast<double>(interval_) *
                                      level_.style.slack);
      break;
    }
    case CpuSight::kLeftPrompt:
    case CpuSight::kRightPrompt:
      key = Name(screen);
      break;
    case CpuSight::kMainMenu:
    case CpuSight::kArenaMenu:
      key = Menu(screen, sight);
      pause = std::max<int64_t>(pause, int64_t{sampleRate_} * kMenuStepMs / 1000);
      break;
    case CpuSight::kWinner:
    case CpuSight::kOther:
      if (now - sightSince_ >=
          int64_t{sampleRate_} * (sight == CpuSight::kWinner ? kWinnerMs : kLingerMs) / 1000)
        key = CpuKey{PcKey::kEnter};
      break;
    case CpuSight::kKnockout:
      break;
  }
  if (key) {
    if (!held) nextKeyAt_ = now + pause;
    ++keysTyped_;
    if (sight == CpuSight::kFight) ++fightKeys_;
  }
  return key;
}

std::optional<CpuKey> CpuPlayer::Name(const Screen& screen) {
  const std::string_view prompt = side_ == Player::kLeft ? kLeftPrompt : kRightPrompt;
  const int row = screen.CursorRow();
  std::string typed;
  for (int column = static_cast<int>(prompt.size()) + 1;
       column < screen.CursorColumn() && column <= Screen::kColumns; ++column) {
    const uint8_t ch = screen.CharAt(row, column);
    typed += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  if (typed == name_) return CpuKey{PcKey::kEnter};
  if (name_.starts_with(typed)) return Char(name_[typed.size()]);
  return CpuKey{PcKey::kBackspace};
}

std::optional<CpuKey> CpuPlayer::Menu(const Screen& screen, CpuSight sight) {
  const bool main = sight == CpuSight::kMainMenu;
  const int current = Highlighted(screen, main ? 5 : 8);
  if (current == 0) return std::nullopt;
  int target;
  if (main) {
    // Each round: an arena first, then "Play Game".
    target = arenaChosen_ ? 1 : 2;
  } else {
    if (arenaTarget_ == 0) arenaTarget_ = 1 + random_.Below(8);  // the seven or "Random"
    target = arenaTarget_;
  }
  if (current < target) return CpuKey{PcKey::kDown};
  if (current > target) return CpuKey{PcKey::kUp};
  if (main) {
    if (target == 1) arenaChosen_ = false;
  } else {
    arenaChosen_ = true;
    arenaTarget_ = 0;
  }
  return CpuKey{PcKey::kEnter};
}

void MatchTally::Look(const GameState& state) {
  const bool down = state.leftHealth <= 0 || state.rightHealth <= 0;
  if (!down) {
    counted_ = false;
    return;
  }
  if (counted_) return;
  counted_ = true;
  if (state.rightHealth <= 0 && state.leftHealth > 0) ++left_;
  if (state.leftHealth <= 0 && state.rightHealth > 0) ++right_;
}

CpuSeats::CpuSeats(const CpuConfig& config, uint64_t seed, int sampleRate)
    : config_(config), seed_(seed), order_(seed ^ 0x6F72646572ull) {
  const bool both = config.left && config.right;
  CpuRandom seeds(seed);
  const uint64_t leftSeed = seeds.Next(), rightSeed = seeds.Next();
  if (config.left)
    players_.emplace_back(Player::kLeft, config.leftLevel, "CPU", both, leftSeed, sampleRate);
  if (config.right)
    players_.emplace_back(Player::kRight, config.rightLevel, both ? "CPU 2" : "CPU", false,
                          rightSeed, sampleRate);
}

void CpuSeats::Seat(const CpuConfig& config, int sampleRate) {
  MatchTally tally = tally_;
  *this = CpuSeats(config, seed_, sampleRate);
  tally_ = tally;
}

std::vector<CpuKey> CpuSeats::Look(const Screen& screen, const GameState& state, int64_t now,
                                   bool bufferEmpty, uint64_t look) {
  std::vector<CpuKey> keys;
  tally_.Look(state);
  // Two people and no --matches: nothing reads what the screen shows.
  if (players_.empty() && config_.matches == 0) return keys;
  sight_ = see_(screen, state);
  if (handedBack_ || players_.empty()) return keys;
  // Two hands at one instant: which key goes in first is a toss.
  const size_t first = players_.size() == 2 ? static_cast<size_t>(order_.Below(2)) : 0;
  for (size_t i = 0; i < players_.size(); ++i) {
    CpuPlayer& player = players_[(first + i) % players_.size()];
    if (auto key = player.Look(screen, state, sight_, now, bufferEmpty)) {
      keys.push_back(*key);
      if (keepLog_) log_.push_back({look, now, player.side(), *key});
    }
  }
  return keys;
}

void CpuSeats::PersonPressed() {
  if (players_.size() == 2) handedBack_ = true;
}

bool CpuSeats::MatchesDone() const {
  return config_.matches > 0 && tally_.total() >= config_.matches && sight_ == CpuSight::kWinner;
}

bool CpuSeats::KeepsRunning() const {
  if (handedBack_ || players_.empty() || MatchesDone()) return false;
  if (Demo())
    return !(tally_.total() >= std::max(config_.matches, 1) && sight_ == CpuSight::kWinner);
  if (sight_ == CpuSight::kKnockout) return true;
  return std::any_of(players_.begin(), players_.end(),
                     [&](const CpuPlayer& p) { return p.Acts(sight_); });
}

std::string CpuSeats::StatsText() const {
  std::string text;
  for (const CpuPlayer& p : players_) {
    const double seconds = static_cast<double>(p.fightSamples()) / p.sampleRate();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", seconds > 0 ? p.fightKeys() / seconds : 0.0);
    text += std::string("computer ") + (p.side() == Player::kLeft ? "left" : "right") + " (level " +
            std::to_string(p.levelNumber()) + ") typed " + std::to_string(p.keysTyped()) +
            " keys, " + rate + " a second in the fight, ";
  }
  if (!players_.empty()) text += DescribeCpu(config_, seed_) + ", ";
  text +=
      "wins: left " + std::to_string(tally_.left()) + ", right " + std::to_string(tally_.right());
  return text;
}

}  // namespace vx
