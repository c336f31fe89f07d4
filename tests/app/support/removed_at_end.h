// A file that a test made and that goes when the test ends, however it ends: for what
// QTemporaryDir does not remove (a FIFO keeps its folder from being removed at all).
#pragma once

#include <unistd.h>

#include <string>

namespace apptest {

struct RemovedAtEnd {
  explicit RemovedAtEnd(std::string p) : path(std::move(p)) {}
  ~RemovedAtEnd() { ::unlink(path.c_str()); }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  std::string path;
};

}  // namespace apptest
