#include "hosts/common/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace vx {
namespace {

std::atomic<int> gEndSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// The signal also wakes a wait on EndSignalFd(): the kernel may hand a
// process's signal to any of its threads (the sound card's, say), and then
// no system call of the waiting thread returns early.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int signal) {
  gEndSignal.store(signal);
  const int saved = errno;
  const char byte = 1;
  if (gSignalPipe[1] >= 0 && write(gSignalPipe[1], &byte, 1) < 0) {
    // full: a wait wakes anyway
  }
  errno = saved;
}

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    gSignalPipe[0] = gSignalPipe[1] = -1;
  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &end, nullptr);
}

int EndSignal() {
  return gEndSignal.load();
}

int EndSignalFd() {
  return gSignalPipe[0];
}

void ResetEndSignal() {
  gEndSignal.store(0);
  char bytes[64];
  while (gSignalPipe[0] >= 0 && read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace vx
