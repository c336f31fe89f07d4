// Core types of the performance primitives: sizes, rectangles, statuses and the
// aligned image allocator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace prim {

// Statuses returned by every operation.
enum Status : int {
  kOk = 0,
  kSizeErr = -6,     // empty region or kernel
  kNullPtrErr = -8,  // a required pointer is null
  kMemErr = -9,      // allocation failure
  kBorderErr = -121  // border type outside 0..3
};

struct Size {
  int width;
  int height;
};

struct Rect {
  int x;
  int y;
  int width;
  int height;
};

inline bool isEmpty(Size s) { return s.width <= 0 || s.height <= 0; }

// Row pointer arithmetic in bytes.
template <class T>
inline T* rowPtr(T* base, std::ptrdiff_t step, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) + step * y);
}
template <class T>
inline const T* rowPtr(const T* base, std::ptrdiff_t step, int y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) + step * y);
}

// Aligned image allocator: `rows` rows of `widthBytes` bytes each, the row step rounded
// up to a multiple of 32 bytes and reported through `step`; rows start 64-byte aligned.
// Images of kLargeImageBytes or more start on a 2 MB boundary and are asked to lie on
// 2 MB pages up to their last whole 2 MB (the filters stream through them; with 4 KB
// pages every 4 KB costs a page-table walk). Returns null with step 0 when widthBytes or rows is not positive, and
// null (step still reported) when memory is exhausted.
constexpr std::size_t kLargeImageBytes = std::size_t{4} << 20;
void* mallocImage(int widthBytes, int rows, int* step);
void freeImage(void* p);

// Aligned vector allocator (64-byte alignment); null for n <= 0 or on exhaustion.
void* mallocVector(std::size_t bytes);
void freeVector(void* p);

// Asks for the whole 2 MB stretches of [p, p + bytes) to lie on 2 MB pages, where the
// system grants them (a hint: the memory and its contents stay as they are).
void adviseLargePages(void* p, std::size_t bytes);

// Test hooks: while set, mallocImage and mallocVector fail as if memory were exhausted;
// setAllocationFailureAfter(n) lets the next n allocations succeed and fails the rest (a
// negative n switches it off, as does setAllocationFailure).
void setAllocationFailure(bool fail);
void setAllocationFailureAfter(long successes);
bool allocationFailureSet();

}  // namespace prim
