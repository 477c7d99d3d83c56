#include <stdexcept>

#include "game/game.h"

namespace vx {

void Game::ResumeAt(Site site) {
  resume_ = site;
  Main();
}

void Game::At(Site site) {
  if (resume_ != Site::kNone) {
    // The routines decide where to go from the state alone, so re-entering
    // can only arrive at the site it was given.
    if (site != resume_) throw std::logic_error("re-entered the game at another place");
    resume_ = Site::kNone;
  }
  state.place.site = site;
  io().AtPlace();
}

}  // namespace vx
