/*
 * Takes a block one byte longer than asked for and stamps the extra byte, so that a release can
 * tell whether something wrote past the payload. The usesCallback flag settled at construction
 * decides how the block is freed, and a null data pointer marks it as released, so the destructor
 * can follow an explicit release without freeing twice.
 */
#include "foundation/guarded_buffer.h"

#include <climits>
#include <cstdint>
#include <new>

#include "foundation/errors.h"
#include "prim/core.h"

GuardedBuffer::GuardedBuffer(std::size_t n, EngineAllocFn allocFn, EngineFreeFn freeFn, void* context)
    : alloc(allocFn), free(freeFn), ctx(context) {
  usesCallback = alloc != nullptr && free != nullptr;
  if (usesCallback && n < static_cast<std::size_t>(LONG_MAX)) {
    data = static_cast<uint8_t*>(alloc(static_cast<long>(n + 1)));
    // The cleared flag also keeps freeStorage from handing a new[] block to the caller's free
    // callback.
    if (!data) usesCallback = false;
  } else {
    usesCallback = false;
  }
  if (!usesCallback) {
    // At SIZE_MAX, n + 1 would wrap to 0, so that size counts as a failed allocation.
    data = n < SIZE_MAX ? new (std::nothrow) uint8_t[n + 1] : nullptr;
    if (!data) throw static_cast<int>(kErrGuardedBufferAlloc);
  }
  if (n >= prim::kLargeImageBytes) prim::adviseLargePages(data, n);
  data[n] = kGuard;
  guardOffset = n;
}

static void freeStorage(GuardedBuffer* b) {
  if (b->usesCallback)
    b->free(b->data, b->ctx);
  else
    delete[] b->data;
  b->data = nullptr;
}

GuardedBuffer::~GuardedBuffer() {
  if (data && data[guardOffset] == kGuard) freeStorage(this);
}

void releaseGuardedBuffer(GuardedBuffer* b) {
  if (!b || !b->data) return;
  if (b->data[b->guardOffset] != GuardedBuffer::kGuard) {
    b->data = nullptr;  // reported once; the damaged storage is left alone
    throw static_cast<int>(kErrBufferGuard);
  }
  freeStorage(b);
}
