#include "hosts/web/pause.h"

#include <emscripten.h>

#include "hosts/web/audio.h"

namespace vx {

void WebPause::Hide(WebAudio& audio) {
  if (paused_) return;
  paused_ = true;
  EM_ASM({ document.title += " - Paused"; });
  // The sound device sleeps as in a silent menu; the next sound wakes it.
  audio.Suspend();
}

bool WebPause::EndByKey() {
  if (!paused_) return false;
  paused_ = false;
  EM_ASM({ document.title = document.title.replace(" - Paused", ""); });
  return true;
}

}  // namespace vx
