// Deinterlacing one block of an interlaced frame from five consecutive frames: nine
// fields of one plane are gathered around the block (families/video/field_blocks.h), a five-field
// deinterlacer returns the kept field and the field between its rows, and both are
// written back into alternate rows of the destination block.
//
//   deinterlaceField8uDriver       frames of 4-byte pixels, R, G, B in bytes 1, 2, 3
//                                  counted from the pointers given (byte 0 is never
//                                  touched): luma through the deinterlacer, the chroma
//                                  of each rebuilt row the rounded mean of the kept rows
//                                  above and below it, both fields back to RGB (with
//                                  showMap set, Y, Cb, Cr are written unconverted)
//   deinterlaceFieldPlane8uDriver  one 8-bit plane per frame (PlaneImage, frame size)
//   deinterlaceFieldPlane16sDriver one 16-bit plane per frame
//
// Arguments: the block (blockX, blockY inside the frame; the block is clipped to it),
// currentIsEven (non-zero keeps the even field of the middle frame, counted from blockY),
// topFieldFirst (non-zero: the even field of every frame is the earlier one), and the
// deinterlacer's settings: radius (candidates kept per pixel, 1..6; other values make
// it double lines), strength (below 0.50001 only line averages), spatialWeight,
// balance. A plane driver given a null plane for an outer frame gathers the middle
// frame's fields in its place. A block writes only its own columns and rows
// blockY + parity .. (parity 1: one row past the block; a block reaching the frame
// bottom writes one row pair fewer), so blocks that tile a frame can run concurrently.
// All return 1; allocation failure throws MemoryException before the destination is
// written.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "families/video/field_blocks.h"

int deinterlaceField8uDriver(uint8_t* const frames[5], const int strides[5], int frameCount, uint8_t* dst,
                             int dstStride, int frameWidth, int frameHeight, int blockX, int blockY, int blockWidth,
                             int blockHeight, int currentIsEven, int topFieldFirst, int radius, int showMap,
                             float strength, float spatialWeight, float balance);
int deinterlaceFieldPlane8uDriver(const PlaneImage<uint8_t>* const planes[5], int planeCount, PlaneImage<uint8_t>* out,
                                  int blockX, int blockY, int blockWidth, int blockHeight, int currentIsEven,
                                  int topFieldFirst, int radius, float strength, float spatialWeight, float balance);
int deinterlaceFieldPlane16sDriver(const PlaneImage<int16_t>* const planes[5], int planeCount,
                                   PlaneImage<int16_t>* out, int blockX, int blockY, int blockWidth, int blockHeight,
                                   int currentIsEven, int topFieldFirst, int radius, float strength,
                                   float spatialWeight, float balance);

// The drivers with the deinterlacer passed in: kernel(fields, kept, missing) receives
// the nine gathered fields (current, past 1..4, future 1..4) and two outputs of their
// size, and must write the kept field and the rebuilt rows (row i between kept rows i
// and i + 1) over the padded block from row and column 38 on. colourByte: where R, G, B
// start in the 4-byte pixels (the drivers above: 1).
namespace fieldblock {

template <class Kernel>
int deinterlaceARGB(Kernel&& kernel, uint8_t* const frames[5], const int strides[5], uint8_t* dst, int dstStride,
                    int frameWidth, int frameHeight, int blockX, int blockY, int blockWidth, int blockHeight,
                    int currentIsEven, int topFieldFirst, int showMap, int colourByte = 1);

template <class T, class Kernel>
int deinterlacePlanes(Kernel&& kernel, const PlaneImage<T>* const planes[5], PlaneImage<T>* out, int blockX,
                      int blockY, int blockWidth, int blockHeight, int currentIsEven, int topFieldFirst);

}  // namespace fieldblock

#include "families/video/field_block_drivers_impl.h"
