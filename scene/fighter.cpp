#include <string>

#include "game/game.h"

namespace vx {

namespace {

// The turtle strings of one pose, continuing from the neck at (x, 210).
struct PoseStrokes {
  const char* upper;  // trunk and arms
  const char* lower;  // rest of the trunk and legs
};

// Indexed by Pose: stance, punch, kick. The right fighter mirrors the
// left one, except that its kicking leg is 30 pixels long instead of 35.
constexpr PoseStrokes kLeftPoses[3] = {
    {"D25 R25 NU20 L25", "D25 NG25 NF25"},
    {"D20 NR45", "D30 NG25 NF25"},
    {"D25 R25 NU20 L25", "D50 U25 R35"},
};
constexpr PoseStrokes kRightPoses[3] = {
    {"D25 L25 NU20 R25", "D25 NG25 NF25"},
    {"D20 NL45", "D30 NG25 NF25"},
    {"D25 L25 NU20 R25", "D50 U25 L30"},
};

}  // namespace

void Game::DrawFighter(Player player, Pose pose) {
  const bool knownPlayer = player == Player::kLeft || player == Player::kRight;
  const bool knownPose = pose == Pose::kStance || pose == Pose::kPunch || pose == Pose::kKick;
  if (!knownPlayer || !knownPose) return;
  const int x = state.X(player);
  const PoseStrokes& strokes =
      (player == Player::kLeft ? kLeftPoses : kRightPoses)[static_cast<int>(pose)];

  screen().DrawCircle(x, 200, 10, kWhite);
  // Put the pen on the neck without drawing; the two body strings carry on
  // from there in colour 15 (white), and leave the pen where the last stroke
  // ended.
  screen().DrawTurtle("BM" + DecimalText(x) + ",210 C15");
  screen().DrawTurtle(strokes.upper);
  screen().DrawTurtle(strokes.lower);
}

}  // namespace vx
