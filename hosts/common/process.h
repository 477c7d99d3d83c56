// The process around a run: standard streams that are always open, and the
// signals that end a run cleanly. Set up once, first thing in main().
#pragma once

namespace vx {

// Opens descriptors 0-2 on /dev/null where they are closed (before anything
// else can take their numbers: an X connection on descriptor 2 would get the
// game's error lines), ignores SIGPIPE (a closed pipe on stderr must not kill
// a run before its outputs are finished), and catches SIGINT, SIGTERM and
// SIGHUP. The handlers only note the signal; they do not restart system
// calls, so a blocking read or wait returns and the caller looks at
// EndSignal().
void PrepareProcess();

// The signal that asked the run to end, or 0.
int EndSignal();

// A descriptor that becomes readable when an end signal came (-1 before
// PrepareProcess): a wait that polls it wakes whichever thread took the
// signal.
int EndSignalFd();

// For tests: forget a signal seen.
void ResetEndSignal();

}  // namespace vx
