// Tasks done side by side and taken in order.
#include "ordered_tasks.h"

#include <algorithm>
#include <cstdlib>

namespace vlio {

namespace {
// Helpers and the caller draw task numbers from one atomic counter, so each task is claimed at
// most once. Results are stored under the mutex; take() runs tasks itself until its own is ready
// or none is left to claim, then sleeps on m_done.
constexpr int kMaxThreads = 32;
}

OrderedTasks::OrderedTasks(size_t count, std::function<bool(size_t)> task)
    : m_task(std::move(task)), m_ready(count, 0), m_ok(count, 0) {}

OrderedTasks::~OrderedTasks() {
  m_abandon = true;
  for (std::thread& t : m_threads) t.join();
}

int OrderedTasks::teamSize(size_t count) {
  int n = int(std::thread::hardware_concurrency());
  if (const char* omp = std::getenv("OMP_NUM_THREADS")) {
    const int v = std::atoi(omp);
    if (v > 0) n = std::min(n, v);
  }
  // hardware_concurrency() may return 0, so the result is raised to at least 1.
  return std::max(1, std::min({n, kMaxThreads, int(std::min<size_t>(count, kMaxThreads))}));
}

void OrderedTasks::start() {
  const int team = teamSize(m_ready.size());
  // Starts at 1 because the caller is itself a team member.
  for (int t = 1; t < team; ++t) {
    try {
      m_threads.emplace_back([this] { work(); });
    } catch (...) {
      break;  // fewer helpers: the caller's own share grows
    }
  }
}

bool OrderedTasks::take(size_t i) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_ready[i]) return m_ok[i] != 0;
    }
    if (!workOne()) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_done.wait(lock, [&] { return m_ready[i] != 0; });
      return m_ok[i] != 0;
    }
  }
}

void OrderedTasks::work() {
  while (workOne()) {
  }
}

bool OrderedTasks::workOne() {
  if (m_abandon) return false;
  const size_t i = m_next.fetch_add(1);
  if (i >= m_ready.size()) return false;
  bool ok = false;
  // An exception escaping a helper thread would end the process, so it becomes a failed task.
  try {
    ok = m_task(i);
  } catch (...) {
    ok = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ok[i] = ok;
    m_ready[i] = 1;
  }
  m_done.notify_all();
  return true;
}

}  // namespace vlio
