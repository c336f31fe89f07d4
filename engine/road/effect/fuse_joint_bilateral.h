// The effect's smoothing: three joint bilateral filters of an RGB tile, each guided by one
// of its colour planes, blended pixel by pixel in favour of the result that kept the most
// local high-frequency energy of its own guide plane.
#pragma once
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/img.h"
#include "road/filters/bilateral_grid_cn.h"
#include "road/filters/gauss_filter.h"

// The strip blocks (working memory of the grid's bands) a tile filtered beside other
// tiles holds at most under a memory limit, or when its blocks are larger than
// kLargeStripBlockBytes: that of one block when a block is larger.
constexpr std::size_t kStripBytesBesideOthers = std::size_t(24) << 20;
// Blocks of the default range sampling are below 1 MB, so that a team grown to every
// thread holds about 30 MB a lane; fine range samplings make blocks of several MB, whose
// team would hold several hundred MB a lane, past what the host counts for a tile.
constexpr std::size_t kLargeStripBlockBytes = std::size_t(2) << 20;

// One multiplier per guide plane of the fusion's detail energy.
struct ChannelWeights3 {
  float w[3] = {1.0f, 1.0f, 1.0f};
};

// The fusion's working memory: per guide filtered side by side, its grid, its detail
// Gaussian and the tile filtered with it; the running sums and the weight sum; the
// energy's spreading Gaussian. Kept between calls on tiles of one size, so that a walk
// over many tiles allocates once.
class FusionWork {
 public:
  // Makes the planes w x h for `guides` guides side by side (keeping planes of that size)
  // and frees those of the others; the running sums only for guides taken in turn.
  void prepare(int w, int h, int guides);
  // Checks every guard and frees everything: throws kErrImageGuard for a damaged image
  // guard row and kErrBufferGuard for a damaged grid guard, after all was handled. Destruction alone
  // frees quietly.
  void release();
  // True when no guard of the working memory was overwritten.
  bool guardsIntact() const;

  struct Guided {
    BilateralFilterCn grid;
    CGaussFilter detailGauss;              // G_s of the guide's detail
    std::unique_ptr<GIMG<float>> s[3];     // the tile filtered with this guide
  };
  Guided guided[3];
  // Working memory of the strips filtered at once, a block each, kept from call to call.
  // Threads may take and give blocks side by side; the tiles of lanes filtered side by
  // side share one set, since a thread filters one strip at a time whichever lane's.
  class StripBlocks {
   public:
    // Room for `count` blocks of at least `floats` floats (blocks as large are kept; a
    // smaller one in use is freed when it is given back); throws the grid code
    // kErrGridAlloc when memory runs out.
    void reserve(std::size_t floats, int count);
    // A free block (a new one when none is free; the grid code kErrGridAlloc when none can
    // be made).
    float* take();
    void give(float* block);
    void release();
    // The bytes of the blocks held.
    std::size_t heldBytes();

   private:
    struct Block {
      std::unique_ptr<float[]> floats;
      std::size_t size;
    };
    float* make();

    std::mutex lock_;
    std::size_t floats_ = 0;
    std::vector<Block> all_;
    std::vector<float*> free_;
  };
  StripBlocks stripBlocks;
  // The blocks the filters take: another work's (shared by the lanes of a walk), or null
  // for stripBlocks. Those are released by their owner.
  StripBlocks* sharedBlocks = nullptr;
  StripBlocks& blocks() { return sharedBlocks ? *sharedBlocks : stripBlocks; }
  // False for the work of a tile filtered beside others: its guides then take turns under
  // a memory limit, and its strips and bands run as two parallel calls, not one schedule.
  bool guidesSideBySide = true;
  // When set, the blend hands every row y of the tile it makes to rowsOut(y, rows), its
  // channels at rows[0 .. 2] in memory of the blending thread, instead of writing it into
  // the planes: the caller stores the row (a tile beside others writes its sole pixels
  // straight into the image and only the rest into its planes, so most of the tile's
  // output never goes through memory as floats). Called side by side for different rows.
  std::function<void(int, const float* const*)> rowsOut;
  CGaussFilter spreadGauss;  // G7, spreading the detail energy
  std::unique_ptr<GIMG<float>> acc[3];  // running sums of S_g[c] x W_g (guides in turn only)
  std::unique_ptr<GIMG<float>> weightSum;

 private:
  // fn(plane) for every plane of the work, allocated or not.
  template <class Work, class Fn>
  static void forEachPlane(Work& work, Fn fn);
};

// Filters three float planes of one size (that of plane 0, from the images' first pixel)
// in place. For each guide g = 0, 1, 2: S_g := the three planes filtered by a bilateral
// grid (spatial sample (int)(radii[g] + 0.25) pixels, range 0 .. 1 sampled by
// thresholds[g]) guided by plane g; then every plane c becomes
//   sum_g S_g[c] W_g / sum_g W_g,   W_g = G7(((G_s(S_g[g]) - S_g[g]) weights[g])^2) + 1e-9,
// with G_s the Gaussian of sigma s = clamp(0.55 radii[g], 1, 64) and length
// 2 (int)(1 + s) + 1, and G7 the 7-tap Gaussian of sigma 4 (borders mirrored).
// Returns 0. Throws the image codes (kErrOutOfMemory, kErrImageGuard, kErrWideAlloc,
// kErrTallAlloc), the grid codes (kErrGridAlloc, kErrBufferGuard) and the kernel code
// (kErrGaussKernelAlloc); the planes are then partly written. The first form uses and
// releases working memory of its own, the second the caller's (released by the caller).
int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3]);
int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3], FusionWork* work);
