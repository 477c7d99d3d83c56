#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/numbers.h"

namespace vx {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// The mode a plain fopen() would give a new file: mkstemp makes it 0600.
// Read once (umask can only be read by setting it), before any thread of the
// program creates files.
mode_t CreationMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// A temporary file of this program's for a target NAME: "NAME.vexaroon-PID-
// XXXXXX", PID its writer's, or ".vexaroon-PID-XXXXXX" where NAME leaves no
// room.
constexpr std::string_view kTempMark = ".vexaroon-";
// mkstemp's random characters.
constexpr size_t kTempRandom = 6;
// A writer locks its temporary file right after making it (the next system
// call): one unlocked and unchanged for this long is not being made.
constexpr time_t kTempSettleSeconds = 2;

// The temporary file's template: beside the target, named after it where the
// name leaves room for what mkstemp fills in. An `unfinished` one (a
// recording, which a crash may leave behind) says so and keeps the target's
// extension: "run.unfinished-XXXXXX.vxr". Its suffix's length goes into
// `suffix`.
std::string TempTemplate(const std::string& path, bool unfinished, int& suffix) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  suffix = 0;
  if (!unfinished) {
    const std::string mark = std::string(kTempMark) + std::to_string(getpid()) + "-XXXXXX";
    if (path.size() - base + mark.size() <= NAME_MAX) return path + mark;
    return path.substr(0, base) + mark;
  }
  const size_t dot = path.rfind('.');
  const size_t stem = dot == std::string::npos || dot <= base ? path.size() : dot;
  const std::string extension = path.substr(stem);
  suffix = static_cast<int>(extension.size());
  const std::string mark = ".unfinished-XXXXXX";
  if (stem - base + mark.size() + extension.size() <= NAME_MAX)
    return path.substr(0, stem) + mark + extension;
  return path.substr(0, base) + "vexaroon" + mark + extension;
}

// The writer's PID where `name` is one of this program's temporary files for
// the target `base` (TempTemplate's plain names).
std::optional<int> TempWriter(std::string_view name, std::string_view base) {
  if (name.starts_with(base) && name.substr(base.size()).starts_with(kTempMark)) {
    name.remove_prefix(base.size() + kTempMark.size());
  } else if (name.starts_with(kTempMark)) {
    name.remove_prefix(kTempMark.size());
  } else {
    return std::nullopt;
  }
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != kTempRandom) return std::nullopt;
  for (char c : name.substr(dash + 1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  return WholeNumber<int>(name.substr(0, dash), 1, std::numeric_limits<int>::max());
}

// Whether every process that can write in the folder sees the locks taken
// there: on a local file system. (A network one may keep them to each
// machine, where a writer's PID says nothing either.)
bool LocksSeenByAll(int dirfd) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  struct statfs info {};
  if (fstatfs(dirfd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // and ext2, ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
  }
#else
  (void)dirfd;
#endif
  return false;
}

// Removes the temporary files a killed run of this program left for the
// target `path` (a run that ends any other way removes its own). Only one
// that is proven dead goes: its name is one of this program's for that target,
// with a PID that is no process; it is a regular file of this user's, with
// no other name; nothing holds its lock (a writer in another PID namespace,
// or a PID used again); it is not just being made; and the folder is on a
// file system whose locks every writer sees. Anything else is left alone.
void RemoveDeadTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return;
  DIR* dir = LocksSeenByAll(dirfd) ? fdopendir(dirfd) : nullptr;
  if (!dir) {
    close(dirfd);
    return;
  }
  // The file system's clock, not the game's: how long ago a file changed.
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::optional<int> writer = TempWriter(entry->d_name, base);
    if (!writer || *writer == getpid() || kill(*writer, 0) == 0 || errno != ESRCH) continue;
    const int fd =
        openat(dirfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    struct stat still {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        info.st_nlink == 1 && now - info.st_ctime >= kTempSettleSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd, entry->d_name, &still, AT_SYMLINK_NOFOLLOW) == 0 &&
        still.st_dev == info.st_dev && still.st_ino == info.st_ino)
      unlinkat(dirfd, entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

// Makes the temporary file for `path`; its descriptor, or -1 with errno set.
// A plain one is locked on that descriptor, and the dead ones of the same
// target go first.
int MakeTemp(const std::string& path, std::string& temp, bool unfinished = false) {
  if (!unfinished) RemoveDeadTemporaries(path);
  int suffix = 0;
  temp = TempTemplate(path, unfinished, suffix);
  const int fd = mkostemps(temp.data(), suffix, O_CLOEXEC);
  if (fd < 0) {
    temp.clear();
    return fd;
  }
  if (!unfinished) flock(fd, LOCK_EX | LOCK_NB);  // new: no one else has it open
  return fd;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA || hasB) return false;
  // Neither exists yet: the same place once "." and "..", links in the
  // folders and repeated slashes are resolved.
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  if (ea || eb) return a == b;
  return ca == cb;
}

// The length of the longest folder or file name in `path`.
size_t LongestPart(std::string_view path) {
  size_t longest = 0;
  while (!path.empty()) {
    const size_t slash = std::min(path.find('/'), path.size());
    longest = std::max(longest, slash);
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return longest;
}

// Why nothing may be renamed over `path`, if it may not.
std::optional<std::string> TargetProblem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;  // nothing there yet
  if (S_ISDIR(info.st_mode)) return Reason(EISDIR);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return std::nullopt;
}

}  // namespace

int MakeTemporary(const std::string& target, std::string& temp) {
  return MakeTemp(target, temp);
}

Parsed<> CheckOutputTarget(const std::string& path) {
  if (path.empty()) return Failure{"cannot write an output without a file name"};
  if (auto problem = TargetProblem(path))
    return Failure{"cannot write " + EscapeBytes(path) + ": " + *problem};
  return Done{};
}

Parsed<> ProbeOutput(const std::string& path) {
  Parsed<> target = CheckOutputTarget(path);
  if (!target) return target;
  std::string temp;
  const int fd = MakeTemp(path, temp);
  if (fd < 0) return Failure{"cannot write " + EscapeBytes(path) + ": " + Reason(errno)};
  unlink(temp.c_str());  // ours: made just now, under a name no one could guess
  close(fd);
  return Done{};
}

Parsed<> CheckOutputPaths(const std::vector<OutputPath>& outputs,
                          const std::vector<OutputPath>& inputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputPath& out = outputs[i];
    if (out.path.empty()) return Failure{out.option + " needs a file name"};
    if (LongestPart(out.path) > NAME_MAX || out.path.size() >= PATH_MAX)
      return Failure{"cannot write " + EscapeBytes(out.path) + ": " + Reason(ENAMETOOLONG)};
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(outputs[j].path, out.path))
        return Failure{outputs[j].option + " and " + out.option + " name the same file " +
                       EscapeBytes(out.path)};
    }
    for (const OutputPath& in : inputs) {
      if (!in.path.empty() && SameFile(in.path, out.path))
        return Failure{out.option + " " + EscapeBytes(out.path) + " would replace " +
                       (in.option.starts_with("--") ? "the file of " + in.option : in.option) +
                       ": an output may not replace an input"};
    }
  }
  return Done{};
}

OutputFile::OutputFile(std::string path, std::string noun, Temporary temporary)
    : path_(std::move(path)), noun_(std::move(noun)) {
  if (path_.empty()) Fail("no file name");
  if (auto problem = TargetProblem(path_)) Fail(*problem);
  const int fd = MakeTemp(path_, temp_, temporary == Temporary::kUnfinished);
  if (fd < 0) Fail(Reason(errno));
  // The lock goes with the last descriptor of the file: this one keeps it
  // past the stream's close, until the file is renamed or removed.
  lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  fchmod(fd, CreationMode());
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const int error = errno;
    close(fd);
    Fail(Reason(error));
  }
}

void OutputFile::KeepModeOf(const std::string& existing) {
  struct stat info {};
  if (!file_ || stat(existing.c_str(), &info) != 0) return;
  const int fd = fileno(file_);
  // The owner first: changing it may clear the set-id bits the mode restores.
  if (fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, -1, info.st_gid) != 0) {
    // Not ours to give: the file stays the saver's.
  }
  fchmod(fd, info.st_mode & 07777);
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  Unlock();
}

void OutputFile::Unlock() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

void OutputFile::Fail(const std::string& reason) const {
  throw std::runtime_error("cannot write " + noun_ + EscapeBytes(path_) + ": " + reason);
}

void OutputFile::Commit() {
  if (committed_) return;
  if (!file_) Fail("already closed");
  std::FILE* file = file_;
  file_ = nullptr;
  // On failure the temporary file goes at once.
  auto fail = [&](const std::string& message) {
    unlink(temp_.c_str());
    temp_.clear();
    Unlock();
    throw std::runtime_error(message);
  };
  const std::string cannot = "cannot write " + noun_ + EscapeBytes(path_) + ": ";
  int error = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) error = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !error) error = errno;
  if (error) fail(cannot + Reason(error));
  // The target may have changed during the run: a directory or a device
  // that appeared there is still not replaced.
  if (auto problem = TargetProblem(path_)) fail(cannot + *problem);
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) fail(cannot + Reason(errno));
  committed_ = true;
  Unlock();
}

Parsed<int> OpenInputFile(const std::string& path, std::string_view noun,
                          const std::function<bool()>& stop) {
  auto cannot = [&](const std::string& reason) {
    return Failure{"cannot read " + std::string(noun) + " " + EscapeBytes(path) + ": " + reason};
  };
  if (path.empty()) return Failure{"cannot read a " + std::string(noun) + " without a file name"};
  int fd;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return cannot(Reason(errno));
    if (stop && stop()) return cannot("interrupted");
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(fd);
    return cannot(Reason(error));
  }
  return fd;
}

Parsed<size_t> ReadSome(int fd, std::string& into, size_t want, const std::function<bool()>& stop) {
  const size_t had = into.size();
  into.resize(had + want);
  for (;;) {
    const ssize_t got = read(fd, into.data() + had, want);
    if (got >= 0) {
      into.resize(had + static_cast<size_t>(got));
      return static_cast<size_t>(got);
    }
    if (errno == EINTR && !(stop && stop())) continue;
    const int error = errno;
    into.resize(had);
    return Failure{error == EINTR ? "interrupted" : Reason(error)};
  }
}

Parsed<std::string> ReadInputFile(const std::string& path, size_t limit, std::string_view noun,
                                  const std::function<bool()>& stop) {
  const std::string what = std::string(noun) + " " + EscapeBytes(path);
  Parsed<int> opened = OpenInputFile(path, noun, stop);
  if (!opened) return Failure{opened.Error()};
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{*opened};
  std::string text;
  // A regular file's size is known; a stream grows as it comes.
  struct stat info {};
  if (fstat(closer.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    text.reserve(std::min<size_t>(static_cast<size_t>(info.st_size), limit) + 1);
  constexpr size_t kChunk = size_t{64} << 10;
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a larger one.
    Parsed<size_t> got = ReadSome(closer.fd, text, std::min(kChunk, limit + 1 - text.size()), stop);
    if (!got) return Failure{"cannot read " + what + ": " + got.Error()};
    if (*got == 0) break;
    if (text.size() > limit) {
      const std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                      : std::to_string(limit) + " bytes";
      return Failure{what + " is larger than " + size};
    }
  }
  return text;
}

}  // namespace vx
