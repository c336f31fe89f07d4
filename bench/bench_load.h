// Other programs keeping cores busy while a benchmark runs: spinning threads that stop
// when the object ends. Benchmarks report their figures quiet and with such a load.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

class CpuLoad {
public:
  // threads 0: half the machine's hardware threads.
  explicit CpuLoad(unsigned threads = 0) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    for (unsigned i = 0; i < threads; ++i)
      m_threads.emplace_back([this] {
        volatile unsigned long sink = 0;
        while (!m_stop.load(std::memory_order_relaxed)) sink = sink + 1;
      });
  }
  ~CpuLoad() {
    m_stop = true;
    for (auto& t : m_threads) t.join();
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};
