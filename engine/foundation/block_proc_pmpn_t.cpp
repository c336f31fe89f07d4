/*
 * Spreads block work over threads around one shared cursor, curX and curY. init must run first: it
 * marks the outputs unwritten and fixes the block grid; each worker then takes a position, fills
 * its own block, processes it and saves it. Reading input planes takes no lock, while moving the
 * cursor through getABlockLoc and merging into the outputs do. Blocks may be saved in any order,
 * because merge tells from the samples themselves whether a neighbour has already written there.
 */
#include "foundation/block_proc_pmpn_t.h"

#include <algorithm>
#include <mutex>

#include "foundation/block_layout.h"
#include "foundation/library_setup.h"
#include "prim/channel_convert.h"

int BlockProcPmPnT::init(int nIn, GIMG<short>* in[], int nOut, GIMG<short>* out[], int requestedWidth,
                         int requestedHeight, int overlapPixels, int marginPixels) {
  // At least one output is required because the layout and the cursor tests read outPlanes[0].
  if (nIn < 0 || nIn > 6 || nOut < 1 || nOut > 6) return 0;
  overlap = overlapPixels;
  margin = marginPixels;
  inCount = nIn;
  outCount = nOut;
  std::copy(in, in + nIn, inPlanes);
  std::copy(out, out + nOut, outPlanes);
  for (int i = 0; i < nOut; ++i) {
    GIMG<short>* o = outPlanes[i];
    for (int y = 0; y < o->roiHeight; ++y) std::fill_n(o->roiRow(y), o->roiWidth, static_cast<short>(-32768));
    o->status = 0;
  }
  // The layout sets blockWidth and blockHeight, so callers must size their blocks from these
  // members after init, not from the requested size.
  blocksX = computeBlockLayoutT(outPlanes[0]->roiWidth, requestedWidth, overlap, &blockWidth, &stepX);
  blocksY = computeBlockLayoutT(outPlanes[0]->roiHeight, requestedHeight, overlap, &blockHeight, &stepY);
  curX = curY = 0;
  return 1;
}

bool BlockProcPmPnT::advance() {
  const int width = outPlanes[0]->roiWidth, height = outPlanes[0]->roiHeight;
  if (curX + blockWidth < width) {
    // The last block of a row is pulled back to end on the image edge. With width 300, block 128
    // and step 120 the columns are 0, 120, then min(240, 172) = 172.
    curX = std::max(0, std::min(curX + stepX, width - blockWidth));
  } else if (curY + blockHeight < height) {
    curX = 0;
    curY = std::max(0, std::min(curY + stepY, height - blockHeight));
  } else {
    // Parking the cursor at the image height makes later calls of getABlockLoc and advanceBlockLoc
    // report the end.
    curX = width;
    curY = height;
    return false;
  }
  return true;
}

bool BlockProcPmPnT::getABlockLoc(int* x, int* y) {
  const std::lock_guard<std::mutex> hold(engineLock());
  if (curY >= outPlanes[0]->roiHeight) return false;
  *x = curX;
  *y = curY;
  // The result is ignored: false only means that no block follows, and the position just stored is
  // still valid.
  advance();
  return true;
}

int BlockProcPmPnT::advanceBlockLoc() {
  if (curY >= outPlanes[0]->roiHeight) return 0;
  return advance() ? 1 : 0;
}

int BlockProcPmPnT::getBlockPlane(int x, int y, int c, GIMG<float>* block) {
  const int step = inPlanes[c]->step;
  // Nothing is clipped or padded here, so the block's region placed at (x, y) must lie inside the
  // input plane.
  const short* origin = prim::rowPtr(inPlanes[c]->roiOrigin, step, y) + x;
  const float scale = inScale;
  block->status = prim::mapChannels<1, 1, 1>(origin, step, 0, block->roiOrigin, block->step, 0, block->roiSize(),
                                             [scale](short v) { return static_cast<float>(v) * scale; });
  return 1;
}

int BlockProcPmPnT::getBlockPlane16s(int x, int y, int c, GIMG<short>* block) {
  const int step = inPlanes[c]->step;
  const short* origin = prim::rowPtr(inPlanes[c]->roiOrigin, step, y) + x;
  prim::mapChannels<1, 1, 1>(origin, step, 0, block->roiOrigin, block->step, 0, block->roiSize(),
                             [](short v) { return v; });
  return 1;
}

// Inner part rounded; then the top, bottom, left and right bands, each of r rows or
// columns with weights i / r from the outer side: an unwritten sample (-32768) takes the
// block's value, a written one the blend B w + O (1 - w), both rounded to nearest. With
// writeToEdges a side on the image edge has neither margin nor band: the inner part
// reaches the edge.
template <class T>
void BlockProcPmPnT::merge(int x, int y, int c, const GIMG<T>* block) {
  const int bw = blockWidth, bh = blockHeight;
  // With overlap 8 and margin 2, e is 6 and r is 4: columns 0 and 1 are margin, 2 to 5 the left
  // band, and the inner part starts at 6.
  const int e = overlap - margin;
  const int r = overlap - 2 * margin;
  const GIMG<short>* first = outPlanes[0];
  const bool left = writeToEdges && x <= 0, top = writeToEdges && y <= 0;
  const bool right = writeToEdges && x + bw >= first->roiWidth, bottom = writeToEdges && y + bh >= first->roiHeight;
  const int step = outPlanes[c]->step;
  short* origin = prim::rowPtr(outPlanes[c]->roiOrigin, step, y) + x;
  auto out = [&](int row) { return prim::rowPtr(origin, step, row); };
  auto in = [&](int row) { return block->roiRow(row); };
  // Both inputs of the blend are at least -32767 and w stays below 1, so a blended sample cannot
  // turn back into the unwritten marker.
  auto blend = [](short o, float b, float w) {
    return o == -32768 ? prim::convertSample<short>(b)
                       : prim::convertSample<short>(b * w + static_cast<float>(o) * (1.0f - w));
  };
  const int col0 = left ? 0 : e, col1 = right ? bw : bw - e;
  for (int row = top ? 0 : e; row < (bottom ? bh : bh - e); ++row) {
    short* __restrict o = out(row);
    const T* __restrict b = in(row);
    for (int col = col0; col < col1; ++col) o[col] = prim::convertSample<short>(static_cast<float>(b[col]));
  }
  // Without a band the inner parts meet in a hard seam: overlap 8 and margin 4 give e = 4, so each
  // of two blocks sharing 8 pixels writes its half.
  if (r <= 0) return;
  // Bands of a block smaller than the overlap are kept inside the block.
  for (int i = 0; i < r; ++i) {
    const float w = static_cast<float>(i) / static_cast<float>(r);
    const int rows[2] = {top ? -1 : margin + i, bottom ? -1 : bh - 1 - margin - i};
    for (int row : rows) {
      if (row < 0 || row >= bh) continue;
      short* o = out(row);
      const T* b = in(row);
      for (int col = 0; col < bw; ++col) o[col] = blend(o[col], static_cast<float>(b[col]), w);
    }
  }
  // Where bands cross, this pass blends onto the row pass's result: old 100 and block 200 with
  // both weights 0.5 give 150, then 175.
  for (int i = 0; i < r; ++i) {
    const float w = static_cast<float>(i) / static_cast<float>(r);
    const int cols[2] = {left ? -1 : margin + i, right ? -1 : bw - 1 - margin - i};
    for (int row = 0; row < bh; ++row) {
      short* o = out(row);
      const T* b = in(row);
      for (int col : cols)
        if (col >= 0 && col < bw) o[col] = blend(o[col], static_cast<float>(b[col]), w);
    }
  }
}

int BlockProcPmPnT::saveOutBlock(int x, int y, int c, GIMG<float>* block) {
  // Scaling happens before the lock to keep the locked part short, and it changes the caller's
  // block, so saving the same block again would scale it twice. At the default outScale, 1.0
  // becomes 32768 and is clamped to 32767.
  const float scale = outScale;
  for (int row = 0; row < block->roiHeight; ++row) {
    float* __restrict b = block->roiRow(row);
    for (int col = 0; col < block->roiWidth; ++col) {
      float v = b[col] * scale;
      v = v > -32767.0f ? v : -32767.0f;  // NaN too: never the unwritten marker
      b[col] = v < 32767.0f ? v : 32767.0f;
    }
  }
  // merge reads samples, tests them for the marker and writes them back; two overlapping blocks
  // doing so at once could lose one block's share.
  const std::lock_guard<std::mutex> hold(engineLock());
  merge(x, y, c, block);
  return 1;
}

int BlockProcPmPnT::saveOutBlock(int x, int y, int c, GIMG<short>* block) {
  for (int row = 0; row < block->roiHeight; ++row) {
    short* __restrict b = block->roiRow(row);
    for (int col = 0; col < block->roiWidth; ++col) b[col] = std::max<short>(b[col], -32767);
  }
  const std::lock_guard<std::mutex> hold(engineLock());
  merge(x, y, c, block);
  return 1;
}
