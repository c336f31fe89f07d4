// Writing a file of the user's so that it is either complete on the disk or not changed at
// all: the bytes go to a temporary file beside the target (every write checked, then
// fsync and close), which is renamed over the target; then the folder is synced. Plain
// POSIX, no Qt: any part of the application may use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vl {

class AtomicFile {
public:
  explicit AtomicFile(std::string path);
  // Removes a temporary that was prepared and not committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes the bytes to a new temporary file in the target's folder and makes them
  // durable. False on any failure, with error() set; the temporary is then gone and the
  // target untouched.
  bool prepare(const void* data, size_t size);
  // Puts the prepared temporary in the target's place and syncs the folder. False on a
  // failure with error() set; replaced() tells whether the target holds the new bytes
  // (a failure to sync the folder comes after the rename).
  bool commit();
  // Removes the prepared temporary; the target stays as it was.
  void discard();

  const std::string& path() const { return m_path; }
  bool replaced() const { return m_replaced; }
  // The system's reason for the last failure, in words ("No space left on device").
  const std::string& error() const { return m_error; }

private:
  bool fail(int err);

  std::string m_path;
  std::string m_temp;
  std::string m_error;
  bool m_replaced = false;
};

// prepare and commit in one call; on failure *error (when given) gets the reason.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error);

// The steps of a write, for tests that make one of them fail.
enum class AtomicStep { Create, Write, Sync, Close, Rename, SyncFolder };
// Tests only: fault is asked before each step with the target's path; a non-zero result
// fails the step with that errno as if the system had returned it. Null restores the
// system's own behaviour.
void setAtomicFileFault(std::function<int(AtomicStep, const std::string&)> fault);

}  // namespace vl
