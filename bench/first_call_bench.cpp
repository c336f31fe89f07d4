// The effect's first call in a fresh process against its second: every sample starts the
// runner (first_call_runner) afresh, as the host starts the application for every filter
// run, and it renders a 24-megapixel 16-bit image (6000 x 4000, strength 3) twice. The
// iteration time is the first call's; first_ms, second_ms and their ratio are reported,
// with the minor page faults and the system CPU time (faulting, zeroing and giving back
// pages) of each call. Quiet and with 2 and 8 threads of the
// benchmark's own busy on other work (busy:N).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "busy_threads.h"

extern char** environ;

namespace {

struct Calls {
  double ms[2] = {0, 0};
  long faults[2] = {0, 0};
  double systemMs[2] = {0, 0};
};

// Runs the runner for two calls of a w x h image of `bits`; false when it fails.
bool runFresh(int w, int h, int bits, Calls* calls, std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string ws = std::to_string(w), hs = std::to_string(h), bs = std::to_string(bits);
  char* argv[] = {const_cast<char*>(VL_FIRST_CALL_RUNNER), const_cast<char*>(ws.c_str()),
                  const_cast<char*>(hs.c_str()), const_cast<char*>(bs.c_str()), const_cast<char*>("2"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VL_FIRST_CALL_RUNNER, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    *error = std::string("cannot start ") + VL_FIRST_CALL_RUNNER;
    return false;
  }
  FILE* out = fdopen(fds[0], "r");
  int found = 0;
  if (out) {
    int i = 0;
    double ms = 0;
    long faults = 0;
    double systemMs = 0;
    while (found < 2 && std::fscanf(out, "call %d %lf %ld %lf\n", &i, &ms, &faults, &systemMs) == 4)
      if (i == found) {
        calls->ms[i] = ms;
        calls->faults[i] = faults;
        calls->systemMs[i] = systemMs;
        ++found;
      }
    std::fclose(out);
  } else {
    close(fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || found != 2) {
    *error = "the runner failed (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

void BM_FirstCall24MP16bit(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  Calls sum;
  for (auto _ : state) {
    Calls calls;
    std::string error;
    if (!runFresh(6000, 4000, 16, &calls, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(calls.ms[0] * 1e-3);
    for (int i = 0; i < 2; ++i) {
      sum.ms[i] += calls.ms[i];
      sum.faults[i] += calls.faults[i];
      sum.systemMs[i] += calls.systemMs[i];
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["first_ms"] = sum.ms[0] / n;
  state.counters["second_ms"] = sum.ms[1] / n;
  state.counters["first_per_second"] = sum.ms[1] > 0 ? sum.ms[0] / sum.ms[1] : 0;
  state.counters["first_faults"] = static_cast<double>(sum.faults[0]) / n;
  state.counters["second_faults"] = static_cast<double>(sum.faults[1]) / n;
  state.counters["first_sys_ms"] = sum.systemMs[0] / n;
  state.counters["second_sys_ms"] = sum.systemMs[1] / n;
}
BENCHMARK(BM_FirstCall24MP16bit)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(2)
    ->Arg(8)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
