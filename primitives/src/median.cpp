// Medians through a pruned sorting network applied across a strip of pixels at a time:
// the N neighbourhood samples of kLanes adjacent output pixels are gathered into N lane
// buffers, and each compare-exchange of the network becomes an element-wise min/max of
// two buffers, which the compiler vectorises. The network is Batcher's merge-exchange
// sort, pruned backwards to the comparators that decide the output rank.
#include "prim/median.h"

#include "dispatch.h"
#include "prim/detail.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace prim {
namespace {

// Pixels per strip; a fixed count gives the compare-exchange loop a constant length.
constexpr int kLanes = 64;
constexpr long kParallelSamples = 1L << 16;  // work (pixels x taps) worth a thread

// Comparators are in execution order; after running them only the slot numbered rank is certain to
// hold its sorted value.
struct Network {
  int rank = 0;
  std::vector<std::pair<int, int>> comparators;  // (low slot, high slot)
};

// Generates the full sorting network for n slots, then drops the comparators that cannot influence
// the middle rank. For n = 5 there are 9 comparators; the last, (3, 4), does not touch rank 2 and
// is dropped, leaving 8.
Network buildNetwork(int n) {
  std::vector<std::pair<int, int>> all;
  int t = 0;
  while ((1 << t) < n) ++t;
  // A single sample needs no comparators, and t = 0 would make the shift count below negative.
  if (n > 1) {
    for (int p = 1 << (t - 1); p > 0; p >>= 1) {
      int q = 1 << (t - 1), r = 0, d = p;
      for (;;) {
        for (int i = 0; i < n - d; ++i)
          if ((i & p) == r) all.emplace_back(i, i + d);
        if (q == p) break;
        d = q - p;
        q >>= 1;
        r = p;
      }
    }
  }
  Network net;
  // For an even n this is the upper of the two middle samples: n = 4 selects the third smallest.
  net.rank = n / 2;
  std::vector<bool> needed(static_cast<std::size_t>(n), false);
  needed[static_cast<std::size_t>(net.rank)] = true;
  // Walking backwards, a comparator matters only if a later step or the result reads one of its
  // outputs; both of its inputs are then needed in turn.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (needed[static_cast<std::size_t>(it->first)] || needed[static_cast<std::size_t>(it->second)]) {
      needed[static_cast<std::size_t>(it->first)] = needed[static_cast<std::size_t>(it->second)] = true;
      net.comparators.push_back(*it);
    }
  }
  // Pruning collected the comparators last to first, and they must run in their original order.
  std::reverse(net.comparators.begin(), net.comparators.end());
  return net;
}

// Builds each network once per sample count and keeps it. Entries are not erased or altered
// afterwards, so the returned reference stays valid and can be read by several threads without the
// lock.
const Network& networkFor(int n) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<Network>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = cache[n];
  if (!slot) slot = std::make_unique<Network>(buildNetwork(n));
  return *slot;
}

template <class T>
inline void compareExchange(T* __restrict lo, T* __restrict hi) {
  // Runs over all kLanes even for a short strip. Both outputs use the same comparison, so the pair
  // is kept or swapped as a whole and no sample is lost, even with a float NaN.
  for (int x = 0; x < kLanes; ++x) {
    const T a = lo[x], b = hi[x];
    lo[x] = a < b ? a : b;
    hi[x] = a < b ? b : a;
  }
}

// Offset of one neighbourhood sample from the output pixel.
struct Tap {
  int dx, dy;
};

// One strip of up to kLanes outputs: gather the taps' samples into the lane buffers,
// run the network, store the rank's lane.
template <class T>
PRIM_DISPATCH void medianStrip(const T* const* rows, int n, int x0, int len, const Network& net, T* lanes,
                               T* out) {
  // Lanes from len on keep older values; they pass through the network but are not copied out.
  for (int t = 0; t < n; ++t)
    std::copy(rows[t] + x0, rows[t] + x0 + len, lanes + static_cast<std::size_t>(t) * kLanes);
  for (const auto& c : net.comparators)
    compareExchange(lanes + static_cast<std::size_t>(c.first) * kLanes,
                    lanes + static_cast<std::size_t>(c.second) * kLanes);
  const T* mid = lanes + static_cast<std::size_t>(net.rank) * kLanes;
  std::copy(mid, mid + len, out + x0);
}

// dst(x, y) = sample of the network's rank among src(x + dx, y + dy) over all taps.
template <class T>
Status medianOfTaps(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                    const std::vector<Tap>& taps) {
  // Samples are read at every tap offset around the region, so the caller must provide that
  // border. dst must not overlap the source samples, as rows are written while others are still
  // being read.
  if (Status st = detail::check(roi, src, dst)) return st;
  if (taps.empty()) return kSizeErr;
  const int n = static_cast<int>(taps.size());
  // Fetched before the team starts, so the threads share one network and do not contend for the
  // cache lock.
  const Network& net = networkFor(n);
  const long work = static_cast<long>(roi.width) * roi.height * n;
  const int team = detail::teamFor(work, kParallelSamples);
#pragma omp parallel num_threads(team) if (team > 1)
  {
    // Scratch buffers belong to one thread and are reused for its rows; the initial fill gives the
    // unused lanes of a short strip defined values.
    std::vector<T> lanes(static_cast<std::size_t>(n) * kLanes, T());
    std::vector<const T*> rows(static_cast<std::size_t>(n));
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      // Folding dx and dy into the row pointers lets the strip code index every tap with the same
      // x.
      for (int t = 0; t < n; ++t)
        rows[static_cast<std::size_t>(t)] = rowPtr(src, srcStep, y + taps[static_cast<std::size_t>(t)].dy) +
                                             taps[static_cast<std::size_t>(t)].dx;
      T* out = rowPtr(dst, dstStep, y);
      // A width of 150 is handled as strips of 64, 64 and 22.
      for (int x0 = 0; x0 < roi.width; x0 += kLanes)
        medianStrip(rows.data(), n, x0, std::min(kLanes, roi.width - x0), net, lanes.data(), out);
    }
  }
  return kOk;
}

// Offsets run symmetrically from -(maskSize / 2), so the number of taps equals maskSize only for
// odd sizes, which the callers ensure.
std::vector<Tap> lineTaps(int maskSize, bool vertical) {
  std::vector<Tap> taps;
  for (int i = -(maskSize / 2); i <= maskSize / 2; ++i)
    taps.push_back(vertical ? Tap{0, i} : Tap{i, 0});
  return taps;
}

}  // namespace

// The anchor is the mask cell lying over the output pixel: a 3 x 3 mask with anchor (1, 1) reads
// offsets -1 to 1 both ways. Tap order does not matter for integer samples, since only the rank
// counts.
template <class T>
Status filterMedian(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                    int anchorX, int anchorY) {
  if (isEmpty(mask)) return kSizeErr;
  std::vector<Tap> taps;
  taps.reserve(static_cast<std::size_t>(mask.width) * mask.height);
  for (int j = 0; j < mask.height; ++j)
    for (int i = 0; i < mask.width; ++i) taps.push_back({i - anchorX, j - anchorY});
  return medianOfTaps(src, srcStep, dst, dstStep, roi, taps);
}

template <class T>
Status filterMedianCross(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                         int maskSize) {
  if (maskSize != 3 && maskSize != 5) return kSizeErr;
  std::vector<Tap> taps = lineTaps(maskSize, false);
  // The horizontal line already contains the centre. Adding it again would count it twice and make
  // the number of taps even; size 5 gives 5 + 4 = 9.
  for (int i = -(maskSize / 2); i <= maskSize / 2; ++i)
    if (i != 0) taps.push_back({0, i});
  return medianOfTaps(src, srcStep, dst, dstStep, roi, taps);
}

template <class T>
Status filterMedianVert(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                        int maskSize) {
  if (maskSize != 3 && maskSize != 5) return kSizeErr;
  return medianOfTaps(src, srcStep, dst, dstStep, roi, lineTaps(maskSize, true));
}

template <class T>
Status filterMedianHoriz(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                         int maskSize) {
  if (maskSize != 3 && maskSize != 5) return kSizeErr;
  return medianOfTaps(src, srcStep, dst, dstStep, roi, lineTaps(maskSize, false));
}

#define PRIM_MEDIAN_INSTANCES(T)                                                         \
  template Status filterMedian<T>(const T*, int, T*, int, Size, Size, int, int);         \
  template Status filterMedianCross<T>(const T*, int, T*, int, Size, int);               \
  template Status filterMedianVert<T>(const T*, int, T*, int, Size, int);                \
  template Status filterMedianHoriz<T>(const T*, int, T*, int, Size, int);
// The templates are defined in this source file, so a further sample type needs its own line here
// before other sources can link to it.
PRIM_MEDIAN_INSTANCES(uint8_t)
PRIM_MEDIAN_INSTANCES(int16_t)
PRIM_MEDIAN_INSTANCES(uint16_t)
PRIM_MEDIAN_INSTANCES(float)
#undef PRIM_MEDIAN_INSTANCES

}  // namespace prim
