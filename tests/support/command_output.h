// A shell command's exit status and what it printed on standard output (add 2>&1 to the
// command for its errors too), ended by KILL after a bound so that no test waits for ever.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vltest {

struct CommandOutput {
  int status = -1;  // the exit status; -1 when it did not exit (killed at the bound)
  std::string text;
};

inline CommandOutput runCommand(const std::string& command, int seconds) {
  CommandOutput out;
  FILE* p = ::popen(("timeout -s KILL " + std::to_string(seconds) + " " + command).c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
  const int status = ::pclose(p);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace vltest
