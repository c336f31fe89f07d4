// Memory handles of the stand-in host.
#include "host/host_handles.h"

#include <cstddef>
#include <new>

// Zero-filled byte blocks behind opaque handles, offered both as a table of function pointers and
// as direct host calls on the same functions. A handle lives until it is disposed of.
struct PIHandleRec {
  std::vector<unsigned char> bytes;
  bool locked = false;
};

namespace {

PIHandle newHandle(int64_t size) {
  if (size < 0) return nullptr;
  // Running out of memory is reported as a null handle, like a negative size.
  try {
    PIHandle h = new PIHandleRec;
    h->bytes.assign(std::size_t(size), 0);
    return h;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void disposeHandle(PIHandle h) {
  if (!h) return;
  delete h;
}

int64_t getHandleSize(PIHandle h) { return h ? int64_t(h->bytes.size()) : 0; }

void* lockHandle(PIHandle h, int /*moveHigh*/) {
  if (!h) return nullptr;
  h->locked = true;
  // A zero-length handle still locks to a valid (unusable) address.
  return h->bytes.empty() ? static_cast<void*>(h) : h->bytes.data();
}

void unlockHandle(PIHandle h) {
  if (h) h->locked = false;
}

const HandleProcs kProcs = {newHandle, disposeHandle, getHandleSize, lockHandle, unlockHandle};

}  // namespace

const HandleProcs* hostHandleProcs() { return &kProcs; }
PIHandle hostNewHandle(int64_t size) { return newHandle(size); }
void hostDisposeHandle(PIHandle handle) { disposeHandle(handle); }
// The caller gets the vector itself: resizing it may move the bytes and invalidate an address
// lockHandle returned earlier.
std::vector<unsigned char>* hostHandleBytes(PIHandle handle) { return handle ? &handle->bytes : nullptr; }
