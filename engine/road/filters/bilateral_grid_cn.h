// BilateralFilterCn: a joint (cross) bilateral filter of one to eight float planes guided
// by one further float plane, computed on a bilateral grid (road/filters/bilateral_grid.h).
// Its cost hardly depends on the spatial radius, which only sets the cell size. The grid
// is one array whose cells hold the weight and then the channels' values side by side
// (channels + 1 floats), so that a pixel's splat and slice touch each cell once; it is
// kept between set-ups of the same dimensions.
#pragma once
#include <functional>
#include <memory>

#include "foundation/block_span.h"
#include "foundation/img.h"
#include "road/filters/bilateral_grid.h"

class BilateralFilterCn {
 public:
  static constexpr int kMaxChannels = kGridMaxChannels;

  BilateralFilterCn() = default;
  BilateralFilterCn(const BilateralFilterCn&) = delete;
  BilateralFilterCn& operator=(const BilateralFilterCn&) = delete;
  // Frees the grids whose guards are intact; never throws (see release()).
  ~BilateralFilterCn() = default;

  // Prepares for `channels` planes of width x height: spatialSample pixels per cell along
  // rows and columns, guide values clamped into rangeMin .. rangeMax with rangeSample per
  // cell. Returns 5 (nothing changed) for channels outside 1 .. 8, spatialSample < 2, a
  // range sample that is not positive, a range that does not rise or a guide axis deeper
  // than kMaxGridDepth; else 0, allocating only when the channel count changes or the
  // grid was allocated for fewer cells. Throws kErrGridAlloc when the grid cannot be allocated
  // (the filter is then not set up) and 104 when the old grid's guard was damaged.
  int setup(int channels, int width, int height, int spatialSample, float rangeMin, float rangeMax,
            float rangeSample);

  // Filters the planes in place over their regions of interest, guided by `guide`.
  // Returns 2 (nothing done) when a pointer is null, a plane's region of interest
  // differs in size from the guide's, or plane 0's width or height differs from the
  // set-up's; else 0.
  int proc(GIMG<float>* const* planes, const GIMG<float>* guide);
  // The same from `src` into `dst` (as many planes, each of src's size; src is only read
  // and may hold the guide). With `rowsDone`, each band of rows [y0, y1) of dst that the
  // slice finished is handed to (*rowsDone)(y0, y1) at once, on the thread that wrote it
  // (bands run side by side: it must touch only those rows of dst, or what no other
  // band touches).
  using RowsDone = std::function<void(int y0, int y1)>;
  int proc(const GIMG<float>* const* src, GIMG<float>* const* dst, const GIMG<float>* guide,
           const RowsDone* rowsDone = nullptr);

  // The filter of bands of rows without the grid, for callers that filter bands side by
  // side: each band splats the slabs its rows read and those their blur reads, and blurs
  // and slices them slab by slab in a few slabs of its thread's memory (bands next to each
  // other splat the slabs they share each). Every row comes out as proc makes it. Needs a
  // set-up (setupBands: as setup, with no grid allocated), planes as proc takes them (not
  // checked), and bands that do not overlap; from any thread.
  class Bands {
   public:
    Bands(const BilateralFilterCn& filter, const GIMG<float>* const* src, GIMG<float>* const* dst,
          const GIMG<float>* guide);
    ~Bands();
    // Floats of working memory a band of a filter of this shape and channel count needs.
    static std::size_t memoryFloats(const GridShape& shape, int channels);
    // dst rows [y0, y1) of the guide's region of interest, in `memory` (memoryFloats()
    // floats).
    void run(int y0, int y1, float* memory) const;
    // The rows of the sources and the guide that run(rows.begin, rows.end) reads: those of
    // its own band and of the slabs it shares with the bands next to it (a band writing
    // into the planes it filters must not write these rows while this one runs).
    BlockSpan rowsRead(BlockSpan rows) const;

   private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
  };
  int setupBands(int channels, int width, int height, int spatialSample, float rangeMin, float rangeMax,
                 float rangeSample);

  // Checks the grid's guard word and frees the grid; throws kErrBufferGuard when it was
  // overwritten. The filter must be set up again before the next proc.
  void release();
  // True when the grid's guard word was not overwritten.
  bool guardsIntact() const;

  const GridShape& shape() const { return shape_; }
  int channels() const { return channels_; }
  // The grid: shape().cells() cells of channels() + 1 floats, the guard word after them.
  float* grid() { return grid_.data(); }

 private:
  // The shape, range and sizes of a set-up (no grid): 5 and nothing changed for arguments
  // setup refuses; else 0 (throws kErrBufferGuard when the old grid's guard was damaged).
  int shapeFor(int channels, int width, int height, int spatialSample, float rangeMin, float rangeMax,
               float rangeSample);

  GridShape shape_;
  int channels_ = 0;
  int width_ = 0;
  int height_ = 0;
  int spatialSample_ = 0;
  GuideRange range_;
  bool ready_ = false;  // grids allocated for shape_ and channels_
  GridArray grid_;
};
