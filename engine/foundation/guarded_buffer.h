// GuardedBuffer: a byte strip with one guard byte after its payload, taken through the
// caller's allocate and free callbacks when both are given, else from new[]. A buffer of
// prim::kLargeImageBytes or more is asked to lie on 2 MB pages before its first use (a
// whole working image then faults and is given back in a few hundred pages, not in tens
// of thousands).
#pragma once
#include <cstddef>
#include <cstdint>

#include "vlisorbel30.h"

struct GuardedBuffer {
  uint8_t* data = nullptr;
  std::size_t guardOffset = 0;
  bool usesCallback = false;
  EngineAllocFn alloc = nullptr;
  EngineFreeFn free = nullptr;
  void* ctx = nullptr;

  static constexpr uint8_t kGuard = 0x6d;

  // Allocates n payload bytes; throws kErrGuardedBufferAlloc when no storage can be had.
  GuardedBuffer(std::size_t n, EngineAllocFn allocFn, EngineFreeFn freeFn, void* context);
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  // Frees storage still held when its guard is intact; never throws.
  ~GuardedBuffer();
};

// Checks the guard and frees the storage: throws kErrBufferGuard (once) when the guard byte
// was overwritten, leaving the damaged storage alone. Does nothing on a released buffer.
void releaseGuardedBuffer(GuardedBuffer* b);
