// The computer against a second panel of simple players, one the tests do
// not tune to (tests/cpu_play_test.cpp keeps the first), and how varied its
// play is across seeds. Run by `make bench`:
//
//   vexaroon_cpu_panel
//
// Prints, for every level and seat, each pattern's wins/losses/no knockout
// over ten seeds (a fight bounded at 120 s of game time), marking where
// levels 4 and 5 lose more than once in ten; then, over 20 seeds against two
// players, how many different openings each level plays and the longest
// stretch of keys two matches share. Exit code 0 unless a match fails to
// run.
#include "tests/support/cpu_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int kSeeds = 10;
constexpr int kFightBoundSeconds = 120;
constexpr int kVarietySeeds = 20;
// An opening: the computer's first choices within a bolt's reach of the
// other (the walk up to there is the same in every match): a blow, or a
// walk one way, however long.
constexpr size_t kOpeningChoices = 10;

char Key(Player side, int which) {
  const FighterKeys& k = KeysOf(side);
  const char keys[4] = {k.walkLeft, k.walkRight, k.punch, k.kick};
  return keys[which & 3];
}

const std::vector<Pattern>& SecondPanel() {
  static const std::vector<Pattern> panel = {
      // Its side's bolt, typed over and over.
      {"hammer the bolt", kFullSpeed, Blows::kPunches,
       [](const GameState&, Player side, uint64_t beat) {
         const std::string_view bolt = SpecialMoveOf(side, SpecialKind::kBolt).sequence;
         return bolt[beat % bolt.size()];
       }},
      {"hammer special kick", kFullSpeed, Blows::kKicks,
       [](const GameState&, Player side, uint64_t beat) {
         const std::string_view kick = SpecialMoveOf(side, SpecialKind::kKick).sequence;
         return kick[beat % kick.size()];
       }},
      {"hammer kick, slow", kFullSpeed / 2, Blows::kKicks,
       [](const GameState&, Player side, uint64_t) { return KeysOf(side).kick; }},
      {"walk in, kick, slow", 4, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kKickReach ? TowardKey(side) : KeysOf(side).kick;
       }},
      // Walks into its kick's reach, kicks on one beat in three and steps
      // back on the others: in and out at the kick's edge.
      {"hit and run", kFullSpeed, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t beat) {
         if (Gap(s) >= kKickReach) return TowardKey(side);
         return beat % 3 ? AwayKey(side) : KeysOf(side).kick;
       }},
      // Keeps between 40 and 74 pixels off and punches.
      {"punch from afar", kFullSpeed, Blows::kPunches,
       [](const GameState& s, Player side, uint64_t) {
         if (Gap(s) >= kPunchReach - 1) return TowardKey(side);
         return Gap(s) < 40 ? AwayKey(side) : KeysOf(side).punch;
       }},
      {"kick and punch up close", kFullSpeed, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t beat) {
         if (Gap(s) >= 20) return TowardKey(side);
         return beat % 2 ? KeysOf(side).punch : KeysOf(side).kick;
       }},
      {"short rush", kFullSpeed, Blows::kKicks,
       [](const GameState&, Player side, uint64_t beat) {
         return beat % 8 < 5 ? TowardKey(side) : KeysOf(side).kick;
       }},
      {"walk in kicking", kFullSpeed, Blows::kKicks,
       [](const GameState&, Player side, uint64_t beat) {
         return beat % 2 ? KeysOf(side).kick : TowardKey(side);
       }},
      // Any of its four keys, by a hash of the beat.
      {"mash", 8, Blows::kKicks,
       [](const GameState&, Player side, uint64_t beat) {
         return Key(side, static_cast<int>((beat * 0x9E3779B97F4A7C15ull) >> 62));
       }},
      // Stands; kicks what comes within a kick, punches what comes within a
      // punch.
      {"counter", kFullSpeed, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t) -> std::optional<char> {
         if (Gap(s) > 0 && Gap(s) < kKickReach) return KeysOf(side).kick;
         if (Gap(s) > 0 && Gap(s) < kPunchReach) return KeysOf(side).punch;
         return std::nullopt;
       }},
      // Backs to its wall for five seconds, then kicks all it can.
      {"back to the wall", kFullSpeed, Blows::kKicks,
       [](const GameState&, Player side, uint64_t beat) {
         return beat < 5 * kFullSpeed ? AwayKey(side) : KeysOf(side).kick;
       }},
  };
  return panel;
}

void PrintPanel() {
  std::printf("The second panel: the computer's wins/losses/no knockout over %d seeds\n", kSeeds);
  std::printf(
      "(* levels 4 and 5 lose more than once in ten; ! a fight with no knockout in %d s)\n\n",
      kFightBoundSeconds);
  std::printf("%-24s", "pattern");
  for (int level = 1; level <= kCpuLevels; ++level)
    std::printf("  L%d left  L%d right", level, level);
  std::printf("\n");
  int misses = 0;
  for (const Pattern& pattern : SecondPanel()) {
    std::printf("%-24s", pattern.name);
    for (int level = 1; level <= kCpuLevels; ++level) {
      for (bool left : {true, false}) {
        int wins = 0, losses = 0, none = 0;
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
          const MatchResult r =
              PlayMatch(&pattern, left, !left, level, level, seed, kFightBoundSeconds);
          wins += r.winner == (left ? 1 : 2);
          losses += r.winner == (left ? 2 : 1);
          none += r.winner == 0;
        }
        const bool miss = (level >= 4 && losses > 1) || none > 0;
        misses += miss;
        std::printf("  %2d/%d/%d%c", wins, losses, none, none ? '!' : miss ? '*' : ' ');
        if (!left) std::printf(" ");
      }
    }
    std::printf("\n");
  }
  std::printf("\n%d cells miss the goal\n", misses);
}

// A walk is one choice however many steps it takes: each run of one walking
// key becomes that key once.
std::string Choices(const std::string& keys, Player side) {
  std::string choices;
  for (char c : keys) {
    const bool walk = c == KeysOf(side).walkLeft || c == KeysOf(side).walkRight;
    if (!(walk && !choices.empty() && choices.back() == c)) choices += c;
  }
  return choices;
}

// The longest stretch of `a` that is also in `b`.
std::string LongestCommonStretch(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  size_t best = 0, end = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) {
      next[j + 1] = a[i] == b[j] ? row[j] + 1 : 0;
      if (next[j + 1] > best) {
        best = next[j + 1];
        end = i + 1;
      }
    }
    std::swap(row, next);
  }
  return a.substr(end - best, best);
}

void PrintVariety() {
  const Pattern still{"stand still", 1, Blows::kNone,
                      [](const GameState&, Player, uint64_t) { return std::optional<char>(); }};
  const Pattern& counter = SecondPanel()[10];
  std::printf("\nVariety over %d seeds, the computer on the left, within a bolt's reach of\n",
              kVarietySeeds);
  std::printf("the other, in choices (a blow, or a walk one way however long): different\n");
  std::printf("openings (its first %zu choices there), the longest stretch of choices two\n",
              kOpeningChoices);
  std::printf("matches share (and its keys), and the mean number of its choices in a match\n\n");
  for (const Pattern* player : {&still, &counter}) {
    std::printf("against \"%s\"\n", player->name);
    for (int level = 1; level <= kCpuLevels; ++level) {
      std::vector<std::string> fights;
      std::set<std::string> openings;
      size_t total = 0;
      for (uint64_t seed = 1; seed <= kVarietySeeds; ++seed) {
        const MatchResult r =
            PlayMatch(player, true, false, level, level, seed, kFightBoundSeconds);
        fights.push_back(Choices(r.nearKeys, Player::kLeft));
        openings.insert(fights.back().substr(0, kOpeningChoices));
        total += fights.back().size();
      }
      std::string longest;
      for (size_t i = 0; i < fights.size(); ++i)
        for (size_t j = i + 1; j < fights.size(); ++j) {
          std::string shared = LongestCommonStretch(fights[i], fights[j]);
          if (shared.size() > longest.size()) longest = std::move(shared);
        }
      std::printf("  level %d: %2zu/%d openings, longest shared stretch %3zu choices of %zu: %s\n",
                  level, openings.size(), kVarietySeeds, longest.size(), total / fights.size(),
                  longest.c_str());
    }
  }
}

}  // namespace
}  // namespace vx

int main() {
  vx::PrintPanel();
  vx::PrintVariety();
  return 0;
}
