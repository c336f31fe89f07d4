/*
 * Runs the steps around a gain computation: planes into transforms, a visit to each subband, and
 * transforms back into planes. Results stay in the transforms between calls, so loadAll must
 * succeed before subbands are visited, and storeAll comes last.
 */
#include "families/denoise/dtcwt_gain_frame.h"

#include "foundation/parallel.h"

namespace vl {
namespace dtcwtframe {

bool loadAll(const std::vector<PlaneJob>& jobs) {
  // One slot per job, so parallel tasks report their codes without locking.
  std::vector<int> codes(jobs.size(), 0);
  parallelFor(static_cast<long>(jobs.size()), 1, [&](long b, long e) {
    for (long i = b; i < e; ++i) {
      const PlaneJob& j = jobs[i];
      codes[i] = CDTDWT2d::loadImage(*j.transform->input, j.plane->roiOrigin, j.plane->step, j.plane->roiSize());
      if (!codes[i]) codes[i] = j.transform->forward();
    }
  });
  return std::all_of(codes.begin(), codes.end(), [](int c) { return c == 0; });
}

bool storeAll(const std::vector<PlaneJob>& jobs, const std::function<void(size_t)>& after) {
  std::vector<int> codes(jobs.size(), 0);
  parallelFor(static_cast<long>(jobs.size()), 1, [&](long b, long e) {
    for (long i = b; i < e; ++i) codes[i] = jobs[i].transform->inverse(false);
  });
  // Storing waits until every inverse has succeeded; otherwise a late failure would leave some
  // planes changed and others not.
  if (!std::all_of(codes.begin(), codes.end(), [](int c) { return c == 0; })) return false;
  parallelFor(static_cast<long>(jobs.size()), 1, [&](long b, long e) {
    for (long i = b; i < e; ++i) {
      const PlaneJob& j = jobs[i];
      CDTDWT2d::storeImage(*j.transform->input, j.plane->roiOrigin, j.plane->step, j.plane->roiSize());
      if (after) after(static_cast<size_t>(i));
    }
  });
  return true;
}

// The body runs concurrently for different d, so it may write only to that orientation's subbands
// or to its own locals.
void forEachSubband(int levels, const std::function<void(int, int)>& body) {
  for (int level = 0; level < levels; ++level)
    parallelFor(6, 1, [&](long b, long e) {
      for (long d = b; d < e; ++d) body(level, static_cast<int>(d));
    });
}

}  // namespace dtcwtframe
}  // namespace vl
