// BlockProcPmPnT: hands out the positions of overlapping blocks of signed 16-bit planes
// to any number of threads, fills float blocks from the input planes and merges
// processed blocks into the output planes. It keeps no current block: getABlockLoc
// hands out the next position and advances, and it and saveOutBlock take the engine's
// one process-wide lock (engineLock(), shared with the progress counter), so neither may
// be called from a progress callback.
//
// The outputs start as -32768 (unwritten); saveOutBlock writes the inside of a block
// directly, cross-fades a band along each block edge with what earlier blocks wrote
// there (a block landing on unwritten samples takes its own values), and leaves a
// margin at the block edge unwritten (except where the bands cross it). With
// writeToEdges set, a block side that lies on the image edge is written up to the edge
// (no margin, no band there), so every sample of an output is written. Written samples
// are always >= -32767. Every plane is read and written at its own row step.
//
//   BlockProcPmPnT d;
//   d.init(1, in, 1, out, 128, 128, 8, 2);
//   #pragma omp parallel
//   { GIMG<float> b(d.blockWidth, d.blockHeight); int x, y;
//     while (d.getABlockLoc(&x, &y)) { d.getBlockPlane(x, y, 0, &b); filter(&b);
//                                       d.saveOutBlock(x, y, 0, &b); } }
#pragma once
#include <cstdint>

#include "foundation/img.h"

class BlockProcPmPnT {
 public:
  int32_t inCount = 0;
  GIMG<short>* inPlanes[6] = {};   // the caller's
  int32_t outCount = 0;
  GIMG<short>* outPlanes[6] = {};  // the caller's
  int32_t blockWidth = 0, blockHeight = 0;  // from computeBlockLayoutT
  int32_t stepX = 0, stepY = 0;
  int32_t blocksX = 0, blocksY = 0;
  int32_t overlap = 8;  // pixels
  int32_t margin = 0;   // pixels at each block edge that saveOutBlock leaves
  bool writeToEdges = false;  // blocks on the image edge write up to it
  int32_t curX = 0, curY = 0;  // the position the next getABlockLoc hands out
  float inScale = 1.0f / 32768.0f;
  float outScale = 32768.0f;

  // 0 without any change when inCount is outside 0..6 or outCount outside 1..6; else
  // sets every output sample (over the region of interest) to -32768, lays the blocks
  // out over the first output's region of interest and returns 1.
  int init(int inCount, GIMG<short>* inPlanes[], int outCount, GIMG<short>* outPlanes[], int blockWidth,
           int blockHeight, int overlap, int margin);

  // The next block's top-left corner, or false when every block was handed out.
  // Thread-safe.
  bool getABlockLoc(int* x, int* y);
  // The advance of getABlockLoc alone (no lock): 1 after a move to a further block, 0
  // when there is none.
  int advanceBlockLoc();

  // block (its region of interest) := input plane c at (x, y) times inScale; returns 1.
  int getBlockPlane(int x, int y, int c, GIMG<float>* block);
  // The same samples copied unchanged; returns 1.
  int getBlockPlane16s(int x, int y, int c, GIMG<short>* block);

  // Merges a processed block into output plane c at (x, y); returns 1. The float form
  // first scales the caller's block by outScale and clamps it to -32767..32767 in place;
  // the 16-bit form raises samples below -32767 to -32767 in place. Thread-safe.
  int saveOutBlock(int x, int y, int c, GIMG<float>* block);
  int saveOutBlock(int x, int y, int c, GIMG<short>* block);

 private:
  bool advance();
  template <class T>
  void merge(int x, int y, int c, const GIMG<T>* block);
};
