// Files the program writes (screenshots, sound recordings) and reads (key
// scripts).
//
// An output appears complete or not at all, and touches nothing else: it is
// written to a new temporary file of an unguessable name in the target's
// folder (mkstemp: never an existing file, never through a planted link) and
// renamed over the target at the end. Input is read with a size limit, so a
// mistaken file (/dev/zero, a huge log) costs a line, not the machine's memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parsed.h"

namespace vx {

// A new temporary file beside `target`, for an output the caller writes
// itself (a video): its name goes into `temp`, "NAME.vexaroon-PID-XXXXXX",
// and its descriptor, locked, is returned (-1 with errno set). Keep the
// descriptor open until the file is renamed into place or removed: the lock
// tells a later run that the file's writer lives. Making one first removes
// those of the same target that a killed run left, where their writer is
// proven gone (RemoveDeadTemporaries in files.cpp); every output's and
// probe's temporary file is made so. A recording's "unfinished" file is
// never removed: it is what a killed run recorded.
int MakeTemporary(const std::string& target, std::string& temp);

// Whether an output may be renamed over `path`: only a regular file (or
// nothing) may stand there; renaming over /dev/null or a directory would
// replace it instead of writing into it. The refusal reads "cannot write
// PATH: reason".
Parsed<> CheckOutputTarget(const std::string& path);

// Up front, before a run: whether an output can be made at `path`. Makes a
// temporary file beside it as an output would and removes that file again;
// creates nothing else and removes nothing else.
Parsed<> ProbeOutput(const std::string& path);

// One output (or input) named on the command line.
struct OutputPath {
  std::string option;  // "--wav"
  std::string path;    // as given
};

// The usage rules for the outputs given for one run: each names a file (an
// empty path is refused) whose name the system can hold (no part over
// NAME_MAX, the whole under PATH_MAX: the rename at the end would fail), no
// two name the same one (one would silently replace the other), and none
// names one of the run's `inputs` (the same file by device and inode, through
// links too, or the same place where neither exists yet).
Parsed<> CheckOutputPaths(const std::vector<OutputPath>& outputs,
                          const std::vector<OutputPath>& inputs = {});

// An output being written. The constructor makes the temporary file; Commit()
// renames it over the target; a file never committed is removed.
class OutputFile {
 public:
  // How the temporary file is named: the target's name and six random
  // characters, or (for a file a crash should leave behind as far as it
  // got) a name that says it is unfinished, with the target's extension:
  // "run.unfinished-Ab12Cd.vxr".
  enum class Temporary { kPlain, kUnfinished };
  // `noun` names the kind of file in messages ("screenshot "). Throws
  // std::runtime_error("cannot write NOUNPATH: reason").
  explicit OutputFile(std::string path, std::string noun = "",
                      Temporary temporary = Temporary::kPlain);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return file_; }
  // The file replaces one that exists (a settings file): it takes that
  // one's mode, and its owner and group as far as this process may give
  // them, so a private file stays private and a read-only one read-only.
  void KeepModeOf(const std::string& existing);
  const std::string& path() const { return path_; }
  // Closes the file and renames it into place; throws as the constructor
  // does (and removes the temporary file) when that fails.
  void Commit();
  // Throws the error for this file, with `reason`; the temporary file is
  // removed when the object goes.
  [[noreturn]] void Fail(const std::string& reason) const;

 private:
  void Unlock();

  std::string path_, noun_, temp_;
  std::FILE* file_ = nullptr;
  int lock_ = -1;  // the temporary file's, while it is one
  bool committed_ = false;
};

// Opens `path` to read it as a stream: a file, a pipe, a device. A FIFO's
// open waits for its writer; a signal ends that wait when `stop` says so.
// Refuses a directory. The descriptor (close-on-exec), or "cannot read NOUN
// PATH: reason" ("interrupted" for a signal).
Parsed<int> OpenInputFile(const std::string& path, std::string_view noun,
                          const std::function<bool()>& stop);

// Reads what comes of up to `want` more bytes onto the end of `into`: the
// count, 0 at the end. A wait for data that a signal interrupts goes on
// unless `stop` says so. A refusal is the reason alone ("interrupted").
Parsed<size_t> ReadSome(int fd, std::string& into, size_t want, const std::function<bool()>& stop);

// Reads the whole of `path` (a file, a pipe, a device) as a stream. Refuses
// more than `limit` bytes, a directory, and a file that cannot be read, with
// "cannot read NOUN PATH: reason" or "NOUN PATH is larger than ...". A wait
// for data (an empty FIFO) interrupted by a signal ends when `stop` says so,
// with "cannot read NOUN PATH: interrupted".
Parsed<std::string> ReadInputFile(const std::string& path, size_t limit, std::string_view noun,
                                  const std::function<bool()>& stop);

}  // namespace vx
