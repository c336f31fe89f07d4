// Block motion estimation between two 8-bit planes in whole and half pixels: for blocks of
// 16 x 16 pixels the displacement of the reference block with the smallest sum of
// absolute differences (SAD), by an exhaustive or a diamond search inside a window and a
// half-pixel step after it, and a driver that computes the motion field of a frame.
//
// A block function receives `cur`, the block's top-left pixel in the current plane, and
// `ref`, the pixel at the same place in the reference plane; both planes share `step`.
// The window holds the integer displacements xmin..xmax by ymin..ymax (inclusive, it
// must contain (0, 0)); the reference block of (dx, dy) starts at ref + dx + dy x step.
// The caller keeps every pixel the window and the half-pixel steps reach valid (columns
// xmin .. xmax + 16 and rows ymin .. ymax + 16 around the block). Nothing is checked.
//
// Vectors are in half pixels: (mx, my) reads the reference block at
// ref + (mx >> 1) + (my >> 1) x step (arithmetic shifts) with the half-pixel type
// (mx & 1) x 8 + (my & 1) x 4, see sad16x16. Every search stops at the first evaluated
// position whose SAD is <= threshold (a negative threshold never stops one); of equal
// SADs the one evaluated first wins.
//
// costMap: (xmax - xmin + 1) x (ymax - ymin + 1) entries, row by row, the entry of
// (dx, dy) at (dy - ymin) x (xmax - xmin + 1) + (dx - xmin); -1 marks a position not yet
// evaluated.
#pragma once
#include <cstdint>

struct MotionVector {
  int16_t x;
  int16_t y;
};

// SAD of the 16 x 16 block at cur against the reference samples at ref of the type:
// 0 the pixel itself; 4 half a pixel below, (a + b + 1) >> 1 with b below a; 8 half a
// pixel right, (a + b + 1) >> 1 with b right of a; 12 both, (a + b + c + d + 2) >> 2 over
// the 2 x 2 group.
int sad16x16(const uint8_t* cur, int curStep, const uint8_t* ref, int refStep, int type);

// Exhaustive search: the start (x, y) first (returned at once when its SAD is <=
// threshold), then dy = ymin..ymax (outer), dx = xmin..xmax (inner), a position
// replacing the best only when strictly smaller. x, y receive the best position, sad its
// SAD.
void fullBlockSearch(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                     int* x, int* y, int* sad, int threshold);

// Diamond search from (x, y): large-diamond passes (offsets (-2, 0), (-1, -1), (0, -2),
// (1, -1), (2, 0), (1, 1), (0, 2), (-1, 1)) moving the centre to the best improving point
// until none improves, then one small-diamond pass ((-1, 0), (0, -1), (1, 0), (0, 1)).
// Positions outside the window or already in costMap are skipped; every SAD is stored
// there. Results as fullBlockSearch.
void diamondBlockSearch(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                        int* x, int* y, int* sad, int32_t* costMap, int threshold);

// Tests the eight half-pixel neighbours of the integer position (x, y) in the order
// (-1/2, -1/2), (0, -1/2), (+1/2, -1/2), (-1/2, 0), (+1/2, 0), (-1/2, +1/2), (0, +1/2),
// (+1/2, +1/2), each only when it stays inside the window's span. sad gives the SAD at
// (x, y) and receives the best; out receives the vector.
void halfPelRefine(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax, int x,
                   int y, int* sad, MotionVector* out, int threshold);

// Cost-model half-pixel step from the integer result (x, y) whose SAD *sad is c: up,
// down, left, right are the costs at (x, y -+ 1), (x -+ 1, y): costMap's entry when there
// is a map and the entry is not -1, else a SAD computed now; 1000000 outside the window.
// hx = -1 when 2 (left - c) < right - c, else +1 when 2 (right - c) < left - c, else 0;
// hy likewise from up and down. out := (2x + hx, 2y + hy) with its SAD when that SAD is
// <= c (hx or hy not 0), else (2x, 2y) with c.
void halfPelCostStep(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                     const int32_t* costMap, int x, int y, int* sad, MotionVector* out);

// One block: the predictor mv (halved; outside the window the search starts at (0, 0)),
// searchMode 0 exhaustive, else diamond with costMap; then, unless halfPelMode is 1 or
// the integer SAD is <= threshold, searchMode 1 takes the cost-model half-pixel step
// (halfPelCostStep with costMap) and other modes halfPelRefine. mv receives the vector, sad its SAD.
void blockMotionSearch(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                       int* sad, MotionVector* mv, int searchMode, int halfPelMode, int32_t* costMap, int threshold);

// Motion field of blocksX x blocksY blocks at (originX + 16 bx, originY + 16 by) in both
// planes, window [-rangeX, rangeX] x [-rangeY, rangeY], threshold 0. Entry
// i = by x blocksX + bx of mvX, mvY holds the predictor (its low 16 bits, in half pixels)
// and receives the change new vector - predictor entry. mode 1: diamond search and the
// cost-model step; other modes: exhaustive search and halfPelRefine. Returns 1; throws
// the int 406 when the cost maps cannot be allocated (the fields are then untouched).
// Block rows run in parallel; the result does not depend on the thread count.
int motionSearchFrame(int32_t* mvX, int32_t* mvY, const uint8_t* refPlane, const uint8_t* curPlane, int step,
                      int originX, int originY, int blocksX, int blocksY, int rangeX, int rangeY, int mode);

// Returns 1.
int motionSearchStub();
