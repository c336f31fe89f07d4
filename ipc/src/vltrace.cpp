// The file trace.
#include "ipc/vltrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Writes trace lines to a text file while the VLTRACE environment variable is set, whatever its
// value. Each line opens the file, appends and closes it again, so no descriptor stays open
// between calls. VLTRACE_INIT empties the file and writes a header about the system, so it has to
// come before the lines a session wants to keep. Failures to open or write are dropped silently
// and do not reach the caller.
bool traceOn() { return std::getenv("VLTRACE") != nullptr; }

// Opens the trace file for writing without following a link; returns -1 unless it is a
// regular file owned by this user.
int openTrace(int extraFlags) {
  int fd = open(vlTraceFilePath(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // Checks the open descriptor and not the path, so the file examined is the one that gets
  // written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  // The mode given to open counts only for a file it creates; an existing one is narrowed here.
  if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
  return fd;
}

void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  // write may take fewer bytes than offered, so the loop goes on with the rest. An error ends it.
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= std::size_t(n);
  }
}

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    // One byte extra for the terminating zero, cut off afterwards: "%d" with 42 gives n = 2, a
    // buffer of 3 and a text of 2.
    text.resize(std::size_t(n) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, again);
    text.resize(std::size_t(n));
  }
  va_end(again);
  return text;
}

// One line, one append: lines of the plug-in and the application never interleave.
void appendLine(const std::string& line) {
  if (!traceOn()) return;
  int fd = openTrace(O_APPEND);
  if (fd < 0) return;
  writeAll(fd, line);
  close(fd);
}

// Passing null for %s is undefined, so a visible text takes its place.
const char* orNull(const char* s) { return s ? s : "(null)"; }

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 10, "model name") == 0) {
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown";
}

// Uses the first matching line and turns MHz into Hz: 2400.5 gives 2400500000. The result is 0
// when no line matches.
long long cpuFrequencyHz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "cpu MHz") == 0) {
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) return (long long)(std::atof(line.c_str() + colon + 1) * 1e6);
    }
  }
  return 0;
}

}  // namespace

const char* vlTraceFilePath() {
  // Unset and empty both lead to the default path.
  const char* path = std::getenv("VL_TRACE_FILE");
  return (path && *path) ? path : "/tmp/vltrace.txt";
}

void VLTRACE(const char* message, const void* pointer) {
  // Testing the switch first saves the formatting when tracing is off.
  if (traceOn()) appendLine(format("%s - %p\n", orNull(message), pointer));
}

void VLTRACE(const char* message, const char* text) {
  if (traceOn()) appendLine(format("%s - %s\n", orNull(message), orNull(text)));
}

void VLTRACE(const char* message, int value) {
  if (traceOn()) appendLine(format("%s - %d\n", orNull(message), value));
}

void VLTRACE(const char* message, double value) {
  if (traceOn()) appendLine(format("%s - %e\n", orNull(message), value));
}

void VLTRACE_INIT(const char* title) {
  if (!traceOn()) return;
  int fd = openTrace(0);
  if (fd < 0) return;
  // Truncate only after the checks: never empty somebody else's file.
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return;
  }
  std::string text = format("%s new session\n", orNull(title));
  text += "System Information\n==================\n";
  struct utsname un;
  const bool haveUname = uname(&un) == 0;
  text += format("Processor Architecture: %s\n", haveUname ? un.machine : "unknown");
  text += format("Model: %s\n", cpuModel().c_str());
  text += format("OS Release: %s\n", haveUname ? un.release : "unknown");
  // 64-bit values: frequencies and memory sizes overflow 32-bit integers.
  text += format("Number of CPUs: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  text += format("CPU Frequency: %lld\n", cpuFrequencyHz());
  struct sysinfo si;
  const bool haveInfo = sysinfo(&si) == 0;
  // sysinfo counts in units of mem_unit bytes, so 4000000 units of 4096 give 16384000000.
  text += format("Physical Memory: %llu\n", haveInfo ? (unsigned long long)si.totalram * si.mem_unit : 0ULL);
  text += format("User Memory: %llu\n", haveInfo ? (unsigned long long)si.freeram * si.mem_unit : 0ULL);
  text += "==================\n";
  writeAll(fd, text);
  close(fd);
}
