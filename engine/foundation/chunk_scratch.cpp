/*
 * Pools float blocks of one size for chunks that run in parallel. all_ records the blocks to free
 * at destruction, while free_ holds those not on loan; take and give move them under lock_. Leases
 * must end before the pool does, since its destructor frees lent blocks too.
 */
#include "foundation/chunk_scratch.h"

#include <new>

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "prim/core.h"

namespace vl {

ChunkScratch::ChunkScratch(std::size_t floats, int threads) : floats_(floats) {
  if (threads <= 0) threads = parallelThreads();
  try {
    free_.reserve(static_cast<std::size_t>(threads) + 1);
    all_.reserve(static_cast<std::size_t>(threads) + 1);
    for (int i = 0; i < threads; ++i) free_.push_back(allocate());
  } catch (const std::bad_alloc&) {
    // No destructor runs for an object whose constructor throws, so the blocks already made are
    // freed here.
    for (float* b : all_) prim::freeVector(b);
    throw MemoryException();
  } catch (...) {
    for (float* b : all_) prim::freeVector(b);
    throw;
  }
}

ChunkScratch::~ChunkScratch() {
  for (float* b : all_) prim::freeVector(b);
}

float* ChunkScratch::allocate() {
  // Zero floats still asks for one, so an empty request does not trip the null check below.
  float* block = static_cast<float*>(prim::mallocVector(sizeof(float) * (floats_ ? floats_ : 1)));
  if (!block) throw MemoryException();
  try {
    all_.push_back(block);
    free_.reserve(all_.size());  // every block can go back to the free list without allocating
  } catch (const std::bad_alloc&) {
    prim::freeVector(block);
    throw MemoryException();
  }
  return block;
}

float* ChunkScratch::take() {
  std::lock_guard<std::mutex> guard(lock_);
  if (free_.empty()) return allocate();
  float* block = free_.back();
  free_.pop_back();
  return block;
}

void ChunkScratch::give(float* block) {
  std::lock_guard<std::mutex> guard(lock_);
  free_.push_back(block);  // room was reserved for every block
}

}  // namespace vl
