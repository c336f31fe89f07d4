/*
 * Carries packed RGB through overlapping float blocks and back. init lays out the grid, records
 * where blocks start and which pixels belong to one block alone, and makes the block and strip
 * that later calls share. Fetch and setBlock then alternate, with setBlock blending through the
 * strip at the walk's current position. With soleApart on, setSole or setSoleRow writes the
 * unshared pixels straight to the destination and setBlock handles the remainder; those two find a
 * block by its origin, not by the walk's position.
 */
#include "foundation/block_proc_c3p3.h"

#include <algorithm>
#include <cstring>

#include "foundation/block_fetch.h"
#include "foundation/block_walk.h"
#include "foundation/host_pixels.h"

BlockProcC3P3::~BlockProcC3P3() {
  delete blockC3;
  // Planes handed over through usePlanes belong to the caller and are not deleted.
  if (ownsPlanes)
    for (GIMG<float>* p : blockPlanes) delete p;
  delete strip;
}

void BlockProcC3P3::release() {
  blockwalk::ReleaseAll all;
  all(blockC3)(strip);
  if (ownsPlanes) all(blockPlanes);
  for (GIMG<float>*& p : blockPlanes) p = nullptr;
  ownsPlanes = true;
  // Thrown last, so that the pointers and ownsPlanes are already back in their initial state when
  // a guard error leaves the method.
  all.rethrow();
}

void BlockProcC3P3::usePlanes(GIMG<float>* const planes[3]) {
  if (ownsPlanes) blockwalk::ReleaseAll()(blockPlanes).rethrow();
  ownsPlanes = false;
  for (int c = 0; c < 3; ++c) blockPlanes[c] = planes[c];
}

int BlockProcC3P3::init(int type, const uint8_t* source, int sourceStep, uint8_t* destination, int destinationStep,
                        int w, int h, int requestedWidth, int requestedHeight, EngineAllocFn alloc, EngineFreeFn free,
                        void* ctx, float overlap, bool makePlanes) {
  pixelType = type;
  src = source;
  dst = destination;
  srcStep = sourceStep;
  dstStep = destinationStep;
  layOut(w, h, requestedWidth, requestedHeight, overlap);
  // The block starts along each axis, as the walk steps.
  startsX.assign(1, 0);
  startsY.assign(1, 0);
  // The walk runs on a copy, so the real position stays at the first block. advanceBlock is needed
  // because step would not move while blockSet is false. Width 2000 with blocks of 1040 and step
  // 1008 gives startsX 0 and 960.
  for (BlockGrid walker = *this; walker.advanceBlock();) {
    if (walker.curY == 0) startsX.push_back(walker.curX);
    if (walker.curX == 0) startsY.push_back(walker.curY);
  }
  soleX = soleSpans(startsX, blockWidth, w);
  soleY = soleSpans(startsY, blockHeight, h);
  keepX = gapsBetween(soleX, w);
  blockwalk::release(blockC3);
  if (ownsPlanes)
    for (GIMG<float>*& p : blockPlanes) blockwalk::release(p);
  for (GIMG<float>*& p : blockPlanes) p = nullptr;
  // Set even when makePlanes is false: the planes are then null, and nextBlock returns null
  // without moving until usePlanes supplies some.
  ownsPlanes = true;
  if (planar) {
    if (makePlanes)
      for (GIMG<float>*& p : blockPlanes) p = new GIMG<float>(blockWidth, blockHeight);
  } else {
    blockC3 = new IMG3<float>(blockWidth, blockHeight);
  }
  // Rounds down to a multiple of 8 and adds 8, so a row always has spare bytes: 12006 bytes of
  // samples become 12008.
  stripRowBytes = pixelTypeSampleBytes(type) * 3 * w / 8 * 8 + 8;
  const std::size_t stripBytes = static_cast<std::size_t>(stripRowBytes) * (blockHeight + 1);
  // A strip of the same size and callbacks is kept (its guard checked): a walk after a
  // walk over the same image faults no strip pages again.
  const bool keep = strip && strip->data && strip->guardOffset == stripBytes && strip->alloc == alloc &&
                    strip->free == free && strip->ctx == ctx && strip->data[stripBytes] == GuardedBuffer::kGuard;
  // A strip with an overwritten guard byte is not kept either, so it goes through
  // blockwalk::release, which reports the damage.
  if (!keep) {
    blockwalk::release(strip);
    strip = new GuardedBuffer(stripBytes, alloc, free, ctx);
  }
  return 1;
}

GIMG<float>** BlockProcC3P3::nextBlock(const FetchRowsDone* rowsDone) {
  // step comes last in the test because it moves the position; a call refused for the mode or for
  // absent planes leaves the walk where it was.
  if (!planar || !blockPlanes[0] || !step()) return nullptr;
  if (!fetchBlock(pixelType, src, srcStep, width, height, curX, curY, blockPlanes, rowsDone)) return nullptr;
  return blockPlanes;
}

IMG3<float>* BlockProcC3P3::nextBlockC3() {
  if (planar || !step()) return nullptr;
  if (!fetchBlockC3(pixelType, src, srcStep, width, height, curX, curY, blockC3)) return nullptr;
  return blockC3;
}


namespace {

// The index of `start` among `starts`, or -1.
int indexOf(const std::vector<int>& starts, int start) {
  const auto it = std::find(starts.begin(), starts.end(), start);
  return it == starts.end() ? -1 : static_cast<int>(it - starts.begin());
}

}  // namespace

int BlockProcC3P3::setBlock() {
  if (planar) return setPlanarBlock([this](int c, int r, int x) { return blockPlanes[c]->row(r) + x; });
  blockSet = true;
  // Channel c starts at sample c of the row and its samples lie three apart, hence the 3 in the
  // template arguments below. The scales are the fetch's divisors: an 8-bit 10 is fetched as 10.49
  // / 256 and comes back as 10.
  const auto interleaved = [this](int c, int r, int) { return blockC3->row(r) + c; };
  switch (pixelType) {
    case kHostRgb8:
      return blockwalk::setPackedBlock<uint8_t, 3>(*this, 256.0f, interleaved);
    case kHostRgb16:
      return blockwalk::setPackedBlock<uint16_t, 3>(*this, 32768.0f, interleaved);
    default:
      return 0;
  }
}

int BlockProcC3P3::setBlock(const float* rest) {
  RestLayout at;
  // The rest lacks the sole pixels, so it can only be written while soleApart keeps setPackedBlock
  // from needing them.
  if (!planar || !soleApart || !restLayout(curX, curY, &at)) return 0;
  return setPlanarBlock([&at, rest](int c, int r, int x) {
    // Columns right of the sole part move left by its width, as the rest stores none of it. With
    // sole columns [0, 960), column 1000 is float 40 of its channel in that row; on rows outside
    // the sole rows it stays 1000.
    return rest + at.at(r, c) + (x < at.s1 || !at.sole(r) ? x : x - (at.s1 - at.s0));
  });
}

template <class RowAt>
int BlockProcC3P3::setPlanarBlock(RowAt rowAt) {
  blockSet = true;
  BlockSpan sx, sy;
  const std::vector<BlockSpan>* keep = nullptr;
  // With soleApart off no keep list is passed, and the block is written whole.
  if (soleApart) {
    const int i = indexOf(startsX, curX), j = indexOf(startsY, curY);
    if (i < 0 || j < 0) return 0;
    sx = soleX[static_cast<std::size_t>(i)];
    sy = soleY[static_cast<std::size_t>(j)];
    keep = &keepX;
  }
  switch (pixelType) {
    case kHostRgb8:
      return blockwalk::setPackedBlock<uint8_t, 1>(*this, 256.0f, rowAt, sx, sy, keep);
    case kHostRgb16:
      return blockwalk::setPackedBlock<uint16_t, 1>(*this, 32768.0f, rowAt, sx, sy, keep);
    default:
      return 0;
  }
}

void BlockProcC3P3::restart(const uint8_t* source, int sourceStep, uint8_t* destination, int destinationStep) {
  src = source;
  dst = destination;
  srcStep = sourceStep;
  dstStep = destinationStep;
  // The strip still holds bytes of the previous image; doneX and doneY at 0 mark none of them as
  // written, so the first block is not blended with them.
  curX = curY = doneX = doneY = 0;
  blockSet = false;
}

int BlockProcC3P3::setSole(GIMG<float>* const planes[3], int x, int y) const {
  return setSole(planes, x, y, dst, dstStep);
}

int BlockProcC3P3::setSole(GIMG<float>* const planes[3], int x, int y, uint8_t* into, int intoStep) const {
  const int i = indexOf(startsX, x), j = indexOf(startsY, y);
  if (i < 0 || j < 0) return 0;
  // The spans are in image pixels, so the block origin goes along to find the matching samples in
  // the planes.
  const BlockSpan sx = soleX[static_cast<std::size_t>(i)], sy = soleY[static_cast<std::size_t>(j)];
  switch (pixelType) {
    case kHostRgb8:
      blockwalk::setSolePart<uint8_t>(into, intoStep, planes, 256.0f, x, y, sx, sy);
      return 1;
    case kHostRgb16:
      blockwalk::setSolePart<uint16_t>(into, intoStep, planes, 32768.0f, x, y, sx, sy);
      return 1;
    default:
      return 0;
  }
}

bool BlockProcC3P3::restLayout(int x, int y, RestLayout* layout) const {
  const int i = indexOf(startsX, x), j = indexOf(startsY, y);
  if (i < 0 || j < 0) return false;
  const BlockSpan sx = soleX[static_cast<std::size_t>(i)], sy = soleY[static_cast<std::size_t>(j)];
  // Cuts off padding: an image 100 wide has one block of 112, and bw is 100.
  layout->bw = std::min(blockWidth, width - x);
  layout->bh = std::min(blockHeight, height - y);
  // Spans change from image to block coordinates, and an end before its begin becomes an empty
  // span, which keeps the sizes in RestLayout from going negative.
  layout->soleRows = BlockSpan{sy.begin - y, std::max(sy.begin, sy.end) - y};
  layout->s0 = sx.begin - x;
  layout->s1 = std::max(sx.begin, sx.end) - x;
  return true;
}

std::size_t BlockProcC3P3::restFloats(int x, int y) const {
  RestLayout at;
  // The start of the row after the last one is the total size. A block of 1040 x 1040 with 960 x
  // 960 sole pixels needs 3 * (1081600 - 921600) = 480000 floats.
  return restLayout(x, y, &at) ? at.at(at.bh) : 0;
}

namespace {

// The sole pixels [s0, s1) of row r of the block at (x, y) (image row y + r) from its
// channel rows into `into`, the rest of the row into rest[0 .. 2] (its channels in the
// block's rest); outside the sole rows s0 = s1 = bw.
template <class S>
void putSoleRow(const float* const rows[3], int x, int y, int r, int s0, int s1, int bw, float scale,
                uint8_t* into, int intoStep, float* const rest[3]) {
  // The parts left and right of the sole columns are stored end to end. With s0 = s1 = bw the
  // first copy takes the whole row and the second copies nothing.
  for (int c = 0; c < 3; ++c) {
    std::memcpy(rest[c], rows[c], sizeof(float) * static_cast<std::size_t>(s0));
    std::memcpy(rest[c] + s0, rows[c] + s1, sizeof(float) * static_cast<std::size_t>(bw - s1));
  }
  if (s1 == s0) return;
  // The row offset is multiplied as ptrdiff_t, since rows times step can exceed an int in a large
  // image.
  S* out = reinterpret_cast<S*>(into + static_cast<std::ptrdiff_t>(y + r) * intoStep) + 3 * (x + s0);
  blockwalk::packPlaneRows(rows[0] + s0, rows[1] + s0, rows[2] + s0, out, s1 - s0, scale);
}

}  // namespace

int BlockProcC3P3::setSoleRow(const float* const rows[3], int x, int y, int r, uint8_t* into, int intoStep,
                              float* rest) const {
  RestLayout at;
  if (!restLayout(x, y, &at)) return 0;
  // Padding rows count as success, so a filter may pass every row of its block. This must come
  // before the offsets below, because the rest has no room for such rows.
  if (r < 0 || r >= at.bh) return 1;
  // With bw 1040 and 960 sole columns each channel keeps 80 floats, so row 0 has its channels at
  // 0, 80 and 160 and row 1 starts at 240.
  float* const channels[3] = {rest + at.at(r, 0), rest + at.at(r, 1), rest + at.at(r, 2)};
  const int s0 = at.sole(r) ? at.s0 : at.bw, s1 = at.sole(r) ? at.s1 : at.bw;
  switch (pixelType) {
    case kHostRgb8:
      putSoleRow<uint8_t>(rows, x, y, r, s0, s1, at.bw, 256.0f, into, intoStep, channels);
      return 1;
    case kHostRgb16:
      putSoleRow<uint16_t>(rows, x, y, r, s0, s1, at.bw, 32768.0f, into, intoStep, channels);
      return 1;
    default:
      return 0;
  }
}
