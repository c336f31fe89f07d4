// Tasks done side by side and taken in order: the writers compress bands or strips of an
// image on a team of threads and write each piece as soon as it and those before it are
// done; the readers decode strips and scale samples the same way. The caller works on
// tasks itself while it waits for the next one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vlio {

class OrderedTasks {
public:
  // task(i) for i in 0 .. count - 1, each once, on any thread; false (or an exception)
  // marks the task failed.
  OrderedTasks(size_t count, std::function<bool(size_t)> task);
  // Stops the team: tasks not begun are left out.
  ~OrderedTasks();
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Starts the team's helpers (as many as teamSize allows beside the caller).
  void start();
  // Whether task i succeeded, once it is done.
  bool take(size_t i);
  // No further task begins.
  void abandon() { m_abandon = true; }

  // The threads for count tasks: the machine's (at most $OMP_NUM_THREADS, at most 32),
  // no more than the tasks.
  static int teamSize(size_t count);

private:
  void work();
  bool workOne();

  std::function<bool(size_t)> m_task;
  std::vector<char> m_ready, m_ok;
  std::vector<std::thread> m_threads;
  std::atomic<size_t> m_next{0};
  std::atomic<bool> m_abandon{false};
  std::mutex m_mutex;
  std::condition_variable m_done;
};

}  // namespace vlio
