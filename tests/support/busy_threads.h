// Threads that keep cores busy while a benchmark or test measures, as other programs on a
// desktop do: each spins on arithmetic of its own until the object is destroyed.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, i] {
        uint64_t x = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(i);
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
          sink_.store(x, std::memory_order_relaxed);
        }
      });
  }
  ~BusyThreads() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }
  BusyThreads(const BusyThreads&) = delete;
  BusyThreads& operator=(const BusyThreads&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};
