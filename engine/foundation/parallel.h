// The engine's one way of running work in parallel.
//
// Work is cut into chunks whose layout depends only on the item count and the grain, never
// on the thread count, so a result that sums per-chunk partials in chunk order is the
// same for any team. Chunks are coarse tasks run by a small team of pool threads plus the
// calling thread. Each member of the team owns an equal run of consecutive chunks and
// works through it in order; one whose run is done takes the last chunks left of
// another's. Back-to-back calls give the same members the same share (so pass after pass
// over an image, each thread finds its rows in its own cache), and a thread that the
// system deschedules delays only the chunk it holds, never a barrier: the others take
// over the rest of its run. Idle pool threads sleep (no spinning), and the team
// is no larger than the number of chunks or the runtime's thread count
// (omp_get_max_threads() of the calling thread, so OMP_NUM_THREADS and
// omp_set_num_threads() keep their meaning). That count, or a smaller maxThreads of the
// call, is the limit of everything the call starts: the teams its chunks run inside
// parallelTeams share it, so at most that many threads run its chunks at any moment.
//
// An exception thrown by a chunk never leaves a pool thread: the chunks above it are
// skipped (those below still run) and the exception of the lowest-numbered failed chunk
// is rethrown on the calling thread once every chunk has stopped. Calls from inside a
// chunk (or from an OpenMP parallel region) run their chunks inline on that thread, in
// order, unless the chunk belongs to parallelTeams, whose chunks may each run a team of
// their own.
#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vl {

// Number of chunks [0, n) is cut into with `grain` items a chunk (the last may be shorter).
inline long chunkCount(long n, long grain) {
  if (n <= 0) return 0;
  grain = std::max(1L, grain);
  return (n + grain - 1) / grain;
}

// Rows a chunk for `rows` rows of `samplesPerRow` samples, each costing about `cost`
// simple operations: chunks of about 2^16 operations, at least one row. Depends on the
// geometry only.
inline long rowGrain(long rows, long samplesPerRow, double cost = 1.0) {
  const double perRow = std::max(1.0, static_cast<double>(samplesPerRow) * std::max(cost, 1e-3));
  const long grain = static_cast<long>(65536.0 / perRow);
  return std::clamp(grain, 1L, std::max(1L, rows));
}

// Threads a call may use from this thread: the runtime's thread count (1 inside a chunk
// or an OpenMP parallel region; inside a chunk of parallelTeams, that call's team size,
// grown by the threads of its chunks that have ended).
int parallelThreads();

// Held by a chunk of parallelTeams while it waits for the work of other chunks (a tile
// for the tiles it reads): the calls of the chunks still working share its threads as
// those of a chunk that ended. Elsewhere it does nothing.
class ChunkWaiting {
 public:
  ChunkWaiting();
  ~ChunkWaiting();
  ChunkWaiting(const ChunkWaiting&) = delete;
  ChunkWaiting& operator=(const ChunkWaiting&) = delete;

 private:
  const void* teams_;
};

namespace detail {
using ChunkFn = void (*)(void* ctx, long chunk, long begin, long end);
void runChunks(long n, long grain, int maxThreads, int innerThreads, ChunkFn fn, void* ctx);

template <class Body>
void runBody(long n, long grain, int maxThreads, int innerThreads, Body& body) {
  using B = std::remove_reference_t<Body>;
  runChunks(
      n, grain, maxThreads, innerThreads,
      [](void* ctx, long chunk, long begin, long end) { (*static_cast<B*>(ctx))(chunk, begin, end); },
      const_cast<void*>(static_cast<const void*>(&body)));
}
}  // namespace detail

// body(chunk, begin, end) for each chunk of [0, n); chunk = begin / grain.
template <class Body>
void parallelChunks(long n, long grain, Body&& body, int maxThreads = 0) {
  detail::runBody(n, grain, maxThreads, 1, body);
}

// parallelChunks whose chunks are big enough to share out again: the parallel calls a
// chunk makes may use `innerThreads` threads (a team per chunk, from the same pool), and
// as chunks end, the calls of those still running may use their threads too (so the last
// chunks of a call are not left to small teams while the others' threads wait). For a
// few large tasks, such as image tiles, worked on side by side. A maxThreads limits the
// chunks worked on at once, and the threads of the whole call to maxThreads x innerThreads.
template <class Body>
void parallelTeams(long n, long grain, int innerThreads, Body&& body, int maxThreads = 0) {
  detail::runBody(n, grain, maxThreads, innerThreads, body);
}

// body(begin, end) for each chunk of [0, n).
template <class Body>
void parallelFor(long n, long grain, Body&& body, int maxThreads = 0) {
  parallelChunks(
      n, grain, [&body](long, long begin, long end) { body(begin, end); }, maxThreads);
}

// body(y0, y1) over bands of rows [0, rows), chunked by rowGrain.
template <class Body>
void parallelRows(long rows, long samplesPerRow, double cost, Body&& body, int maxThreads = 0) {
  parallelFor(rows, rowGrain(rows, samplesPerRow, cost), std::forward<Body>(body), maxThreads);
}

}  // namespace vl
