// BlockProcC3P3: walks a packed RGB host image (pixel type 1: 8 bits, 3: 16 bits in
// 0..32768) in overlapping blocks. Each block is handed out as float samples of about
// 0..1 ((v + 0.49) / 256 or / 32768), as three planes (planar mode) or one
// three-channel image; the caller filters it in place (padding beyond the image edge
// included) and calls setBlock, which converts it back and cross-fades every overlap
// with what earlier blocks wrote. Memory: one block and one strip of block height across
// the image width.
//
//   BlockProcC3P3 proc(true);
//   proc.init(3, src, srcStep, dst, dstStep, w, h, 1024, 1024, alloc, free, ctx, overlap);
//   while (GIMG<float>** planes = proc.nextBlock()) { filter(planes); proc.setBlock(); }
//   proc.release();  // guard checks; the destructor only frees
//
// A block row reaches the destination when its last block is set; the destination is
// complete when every block handed out was set. A block left untouched comes back as
// the source samples.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/block_fetch.h"
#include "foundation/block_grid.h"
#include "foundation/block_span.h"
#include "foundation/guarded_buffer.h"
#include "foundation/img.h"
#include "vlisorbel30.h"

class BlockProcC3P3 : public BlockGrid {
 public:
  bool planar;                 // three GIMG<float> planes, else one IMG3<float>
  int32_t pixelType = 0;       // only 1 and 3 are processed
  const uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  int32_t srcStep = 0, dstStep = 0;
  IMG3<float>* blockC3 = nullptr;
  GIMG<float>* blockPlanes[3] = {};
  GuardedBuffer* strip = nullptr;    // the current block row in the host format
  bool ownsPlanes = true;            // blockPlanes were made by init
  int32_t stripRowBytes = 0;
  // Sole parts apart (planar mode): setBlock leaves out each block's sole part, the
  // pixels no other block of the walk covers, which the caller writes with setSole
  // (before or after setBlock). Set by the caller; init keeps it.
  bool soleApart = false;
  // Per block column and block row (in walk order), the block's starts and sole pixels
  // along that axis, and the columns outside every sole column span; made by init.
  std::vector<int> startsX, startsY;
  std::vector<BlockSpan> soleX, soleY, keepX;

  explicit BlockProcC3P3(bool planarMode) : planar(planarMode) {}
  BlockProcC3P3(const BlockProcC3P3&) = delete;
  BlockProcC3P3& operator=(const BlockProcC3P3&) = delete;
  ~BlockProcC3P3();  // frees quietly; call release() for the guard checks

  // Lays out the walk over width x height pixels for requested blocks of blockWidth x
  // blockHeight (at least 32) overlapping by the fraction `overlap` (0 <= overlap < 1),
  // and makes the block and the strip (the strip through alloc/free/ctx when both are
  // given). src and dst are separate buffers of one layout; src must stay unchanged until
  // the last block is set. Returns 1; throws kErrBufferGuard (damaged strip of an earlier
  // init), kErrGuardedBufferAlloc (no strip) and the image codes kErrOutOfMemory,
  // kErrWideAlloc, kErrTallAlloc. May be called again: a strip of the same size and
  // callbacks is then kept. With makePlanes false (planar mode), no block planes are made:
  // the caller hands its own over with usePlanes before the first nextBlock or setBlock.
  int init(int pixelType, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
           int blockWidth, int blockHeight, EngineAllocFn alloc, EngineFreeFn free, void* ctx, float overlap,
           bool makePlanes = true);

  // The next block's planes (blockPlanes), or null after the last block, in interleaved
  // mode, or for a pixel type other than 1 and 3. Until the first setBlock it returns the
  // block at (0, 0); after that every call advances. rowsDone as in fetchBlock.
  GIMG<float>** nextBlock(const FetchRowsDone* rowsDone = nullptr);
  // The interleaved-mode twin; null in planar mode.
  IMG3<float>* nextBlockC3();
  // Writes the current block back (the block itself is left as it is): 1, or 0 for a
  // pixel type other than 1 and 3 or a position out of order (nothing changed).
  int setBlock();
  // Planar mode: from now on the block is `planes`, three planes of the block's size that
  // the caller made and keeps (the walk neither frees nor checks them); the walk's own
  // planes are freed. Lets a caller keep block memory from walk to walk, or hand a block
  // it filtered elsewhere to setBlock without a copy.
  void usePlanes(GIMG<float>* const planes[3]);
  // Writes the sole part of the block at (x, y) (a block origin of the walk) from
  // `planes`, the block's three filtered planes, straight into the destination: the
  // pixels setBlock would write there, since no other block overlaps them. Reads only the
  // layout and writes only those pixels, so it may run for several blocks at once and
  // while setBlock runs for others. Returns 1, or 0 for a pixel type other than 1 and 3 or
  // a position that is no block origin (nothing written).
  int setSole(GIMG<float>* const planes[3], int x, int y) const;
  // setSole into `into` (rows intoStep bytes apart) instead of dst: an image of the walk's
  // size and pixel type. Reads nothing restart changes, so it may run while the walk is
  // restarted over other images.
  int setSole(GIMG<float>* const planes[3], int x, int y, uint8_t* into, int intoStep) const;
  // The floats of the rest of the block at (x, y) (a block origin of the walk): its
  // pixels outside its sole part, packed row after row. Row r of the block holds each
  // channel in turn, its columns [0, s0) and then [s1, bw), where [s0, s1) is the sole
  // part of the row (empty outside the sole rows) and bw and the rows are those of the
  // block inside the image. 0 for a position that is no block origin.
  std::size_t restFloats(int x, int y) const;
  // Row r of the block at (x, y) (a block origin of the walk) as its filter makes it, the
  // three channels at rows[0 .. 2] (a row of the block's width each): its sole pixels, as
  // setSole writes them, into `into` (as setSole's), and the rest into `rest`
  // (restFloats(x, y) floats), where setBlock(rest) reads it. The same bytes as writing
  // the row into the planes, calling setSole and setBlock: a filter that makes the block
  // row by row can so write it without the block's planes in between, and the in-order
  // setBlock reads the rest as one stream instead of a few pixels from each row of three
  // planes. Reads only the layout (rows of blocks may go side by side, as for setSole).
  // Returns as setSole; rows below the image are left out.
  int setSoleRow(const float* const rows[3], int x, int y, int r, uint8_t* into, int intoStep, float* rest) const;
  // setBlock of the current block from its rest as setSoleRow wrote it (planar mode with
  // the sole parts apart): 1, or 0 as setBlock.
  int setBlock(const float* rest);
  // Starts the walk again at its first block over other images of the same size and
  // layout (src and dst as in init), keeping the layout, the strip and the block planes.
  void restart(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
  // Releases the blocks and the strip: throws kErrImageGuard when a block's guard row and
  // kErrBufferGuard when the strip's guard byte was overwritten (after releasing
  // everything).
  void release();

 private:
  // Where the rest of the block at (x, y) lies (restFloats).
  struct RestLayout {
    int bw = 0, bh = 0;
    BlockSpan soleRows;  // of the block
    int s0 = 0, s1 = 0;  // the sole columns of the block, on its sole rows
    bool sole(int r) const { return soleRows.holds(r) && s1 > s0; }
    // The first float of row r.
    std::size_t at(int r) const {
      const int soleBefore = std::clamp(r, soleRows.begin, soleRows.end) - soleRows.begin;
      return 3 * (static_cast<std::size_t>(r) * bw - static_cast<std::size_t>(s1 - s0) * soleBefore);
    }
    // The floats of one channel of row r, and where its channel c starts.
    int count(int r) const { return sole(r) ? bw - (s1 - s0) : bw; }
    std::size_t at(int r, int c) const { return at(r) + static_cast<std::size_t>(c) * count(r); }
  };
  // False for a position that is no block origin.
  bool restLayout(int x, int y, RestLayout* layout) const;
  // setBlock of a planar block whose sample x of channel c of row r is at rowAt(c, r, x).
  template <class RowAt>
  int setPlanarBlock(RowAt rowAt);
};
