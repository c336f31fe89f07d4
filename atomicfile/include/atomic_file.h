// Writing a file of the user's so that it is either complete on the disk or not changed at
// all. The bytes go to a temporary file in the target's folder (every write checked, then
// fsync), which is put in the target's place at the end; then the folder is synced.
//
// Where the file system allows it the temporary has no name until the end (an unnamed
// file, O_TMPFILE): a process killed while writing leaves nothing. At the end it is
// linked to a hidden name of its own and renamed over the target (a link cannot replace a
// name), or linked straight to the target when nothing may be replaced. Elsewhere the
// temporary is a hidden file from the start. Either name is ".NAME.tmp-PID-XXXXXX" (PID
// the writer's process): a write into a folder first removes the ones there whose process
// has ended, so a killed write's leftover lasts until the next write beside it.
//
// A target that is a symbolic link is written through unless asked otherwise: the link
// stays, and its file gets the bytes (the temporary is made beside that file). Plain POSIX, no Qt: the application,
// the host and the image module use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vl {

class AtomicFile {
public:
  // What a symbolic link at the target gets: written through (the link stays), or
  // replaced by the file.
  enum class Links { WriteThrough, Replace };
  explicit AtomicFile(std::string path, Links links = Links::WriteThrough);
  // Removes a temporary that was made and not committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Makes the temporary with the permissions of the file it replaces (else those a new file
  // of the user gets); the bytes then go to fd(). False on a failure, with error() set.
  bool open();
  // The temporary's descriptor (readable and writable) while one is open, else -1.
  int fd() const { return m_fd; }
  // Writes all the bytes to the temporary. False on a failure, with error() set; the
  // temporary is then gone.
  bool write(const void* data, size_t size);
  // Makes what was written durable (fsync). False on a failure, with error() set; the
  // temporary is then gone.
  bool finish();
  // open, write and finish in one call.
  bool prepare(const void* data, size_t size);

  // Puts the finished temporary in the target's place and syncs the folder. False on a
  // failure with error() set; replaced() tells whether the target holds the new bytes
  // (a failure to sync the folder comes after the rename).
  bool commit();
  // As commit, at another path of the same file system (EXDEV otherwise); when replace is
  // false an existing file there is never replaced (EEXIST). After those two failures the
  // temporary stays, for another name or a copy (read through fd() while it is open, else
  // through temporary()).
  bool commitTo(const std::string& path, bool replace);
  // Removes the temporary; the target stays as it was.
  void discard();

  const std::string& path() const { return m_path; }
  // The temporary's name while it has one (a named temporary), else empty.
  const std::string& temporary() const { return m_temp; }
  bool replaced() const { return m_replaced; }
  // The system's reason for the last failure, in words ("No space left on device"), and
  // its errno.
  const std::string& error() const { return m_error; }
  int errorNumber() const { return m_errno; }

private:
  bool fail(int err);
  bool linkUnnamed(const std::string& name, int* err);

  std::string m_path;
  std::string m_target;  // m_path, or the file a symbolic link at m_path names
  std::string m_temp;    // the temporary's name, empty while it has none
  std::string m_error;
  int m_fd = -1;
  int m_errno = 0;
  Links m_links;
  bool m_finished = false;
  bool m_replaced = false;
};

// prepare and commit in one call; on failure *error (when given) gets the reason.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error);

// Removes the temporaries of AtomicFile left in folder by processes that have ended.
void removeStaleTemporaries(const std::string& folder);

// The steps of a write, for tests that make one of them fail, in their order but for the
// two of an unnamed temporary, numbered last: Unnamed is asked before one is tried (a
// failure there makes the write use a named temporary, as on a file system without unnamed
// ones), right after Create; Link puts it under its hidden name (or straight at the target
// when nothing is replaced), before Close.
enum class AtomicStep { Create, Write, Sync, Close, Rename, SyncFolder, Unnamed, Link };
// Tests only: fault is asked before each step with the target's path as given; a non-zero
// result fails the step with that errno as if the system had returned it. Null restores the
// system's own behaviour.
void setAtomicFileFault(std::function<int(AtomicStep, const std::string&)> fault);

}  // namespace vl
