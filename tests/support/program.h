// The program itself run as a child, for tests of what only a whole process
// shows: its exit code, its stderr and the kernel's figure of its peak memory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"

extern char** environ;

namespace vx {

struct ProgramRun {
  int code = -1;  // the exit code, or 128 + the signal that ended it
  std::string err;
  long peakKiB = 0;  // the child's peak resident memory
  bool timedOut = false;
};

// Runs the program with `args`, stdin on /dev/null and stderr kept; with
// `signal`, sends it that once `after` has passed. A child still running after
// `limit` is killed (timedOut): a guard against a hang, not a measure of speed.
inline ProgramRun RunProgram(const std::vector<std::string>& args,
                             std::chrono::seconds limit = std::chrono::seconds(120), int signal = 0,
                             std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
  const std::filesystem::path err = TempDir("program-stderr") / "stderr";
  std::vector<std::string> words = {VX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // AddressSanitizer's quarantine would hold on to freed memory and make
  // the peak a figure of the allocator's, not the program's.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string(*e).starts_with("ASAN_OPTIONS=")) env.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "quarantine_size_mb=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ProgramRun run;
  const int spawned = posix_spawn(&pid, VX_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  const auto start = std::chrono::steady_clock::now(), deadline = start + limit;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (signal && std::chrono::steady_clock::now() > start + after) {
      kill(pid, signal);
      signal = 0;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  run.err = ReadFile(err);
  return run;
}

}  // namespace vx
