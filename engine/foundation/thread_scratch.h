// Working memory of the calling thread that outlives the call: each use site names a tag
// type of its own and gets `n` elements, 64-byte aligned, grown when too small and kept
// for the thread's next call, so that parallel chunks fault no pages once warm. The
// engine's pool threads live as long as the process; a thread's memory goes with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl {

template <class Tag, class T = float>
T* threadScratch(std::size_t n) {
  static thread_local std::vector<unsigned char> bytes;
  const std::size_t need = n * sizeof(T) + 64;
  if (bytes.size() < need) {
    bytes.clear();
    bytes.shrink_to_fit();
    bytes.resize(need);
  }
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  return reinterpret_cast<T*>(bytes.data() + ((64 - at % 64) % 64));
}

}  // namespace vl
