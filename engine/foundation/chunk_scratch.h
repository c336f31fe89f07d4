// Working memory for the chunks of one parallel call, reserved before the call starts, so
// that a filter that runs out of memory does so before it has changed anything: one block
// for each chunk that can run at once, handed to a chunk for as long as it runs.
#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

namespace vl {

class ChunkScratch {
 public:
  // Blocks of `floats` floats (64-byte aligned) for `threads` chunks at once (0: as many as
  // a call from this thread may use, see parallelThreads()). Throws MemoryException.
  ChunkScratch(std::size_t floats, int threads = 0);
  ~ChunkScratch();
  ChunkScratch(const ChunkScratch&) = delete;
  ChunkScratch& operator=(const ChunkScratch&) = delete;

  std::size_t floats() const { return floats_; }

  // A block held by the running chunk (one more is allocated, MemoryException, should a
  // call run more chunks at once than were reserved for).
  class Lease {
   public:
    explicit Lease(ChunkScratch& from) : from_(from), block_(from.take()) {}
    ~Lease() { from_.give(block_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    float* get() const { return block_; }

   private:
    ChunkScratch& from_;
    float* block_;
  };

 private:
  float* take();
  void give(float* block);
  float* allocate();

  std::size_t floats_;
  std::mutex lock_;
  std::vector<float*> free_;
  std::vector<float*> all_;
};

}  // namespace vl
