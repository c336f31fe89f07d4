// Fields of interlaced frames around one block, gathered for the five-frame field
// deinterlacers and written back as row pairs.
//
// Fields are named by their row offset p from an origin row: 0 the even rows (E), 1 the
// odd rows (O), 2 the even rows from the second one (E2, used whenever the kept field is
// odd, so that row i of every gathered field lies on or just below row i of the kept
// field). Five frames F0 (oldest) .. F4 (newest) give nine fields around the kept field
// of F2: the kept one, the four before it and the four after it in display time, nearest
// first (fieldWindowSlots).
//
// Padded field block: a block (blockX, blockY, blockW x blockH) is clipped to the frame
// (bw x bh); with halfH = bh / 2 every gathered field and both deinterlacer outputs are
// (bw + 76) x (halfH + 76, rounded up to even) samples, whose origin lies at frame column
// blockX - 38 and frame row blockY - 76: the block starts at padded column 38, padded
// field row 38. Record row r of field p holds frame row y0 + p + 2 r (y0 = blockY - 76),
// record column c frame column x0 + c; rows and columns outside the frame repeat the
// nearest row of the same field and the nearest column (a field with no row inside the
// frame repeats the frame's last row).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// One gathered field: which frame (0..4) and which row offset (0, 1, 2).
struct FieldSlot {
  int frame;
  int offset;
};

// The nine fields in the deinterlacers' order: current, past 1..4, future 1..4.
// currentIsEven != 0 keeps the even field of F2; topFieldFirst != 0: in every frame the
// even field is the earlier one.
void fieldWindowSlots(int currentIsEven, int topFieldFirst, FieldSlot slots[9]);

// Geometry of one padded field block.
struct FieldBlock {
  int x, y;        // block origin in the frame
  int w, h;        // block clipped to the frame
  int halfH;       // h / 2
  int padW, padH;  // padded record size
  int x0, y0;      // padded origin: x - 38, y - 76
};
constexpr int kFieldBlockMargin = 38;
FieldBlock fieldBlockGeometry(int frameWidth, int frameHeight, int blockX, int blockY, int blockWidth,
                              int blockHeight);

// Gathering: one field of the frame region under a padded block into a record of the
// padded size (the record's size decides how much is gathered), edges replicated.
//   ...LumaARGB   BT.601 luma ((1053 R + 2064 G + 401 B + 2048) >> 12) + 16 of the
//                 R, G, B bytes colourByte .. colourByte + 2 (1 unless stated) of 4-byte
//                 pixels
//   ...YCbCrARGB  BT.601 studio-range Y, Cb, Cr of the same bytes into three planes
//   ...8u/16s     samples of a plane
void extractBlockFieldLumaARGB(const uint8_t* frame, int stride, int frameWidth, int frameHeight, int x0, int y0,
                               int parity, PlaneImage<uint8_t>* field, int colourByte = 1);
void extractBlockFieldYCbCrARGB(const uint8_t* frame, int stride, int frameWidth, int frameHeight, int x0, int y0,
                                int parity, PlaneImage3<uint8_t>* field, int colourByte = 1);
void extractBlockField8u(const uint8_t* data, int step, int frameWidth, int frameHeight, int x0, int y0, int parity,
                         PlaneImage<uint8_t>* field);
void extractBlockField16s(const int16_t* data, int step, int frameWidth, int frameHeight, int x0, int y0, int parity,
                          PlaneImage<int16_t>* field);

// n pixels of Y, Cb, Cr (plane rows a, b, c, from column x0) into the colour bytes of
// packed pixels `pixelBytes` apart: as R, G, B when convert != 0, else unconverted.
void storeYCbCrRow(const PlaneImage3<uint8_t>* rec, int row, int x0, uint8_t* out, int pixelBytes, int n,
                   int convert);

// Number of row pairs a block writes back: halfH, cut so that both rows of every pair lie
// inside the frame (a block that reaches the frame bottom writes one pair fewer); 0 or
// less writes nothing.
int fieldBlockRowPairs(int frameHeight, int blockY, int halfH, int parity);

// Write-back of a kept and an interpolated record (their bw x pairs region at (mx, my))
// into frame rows blockY + parity + 2 i (kept) and blockY + parity + 1 + 2 i
// (interpolated), columns blockX .. blockX + bw - 1. parity is 0 when the even field was
// kept, else 1.
//   ...ARGB  YCbCr records to R, G, B in bytes colourByte .. colourByte + 2 of 4-byte
//            pixels (convert != 0), or the planes unconverted (convert == 0); the fourth
//            byte is never written
void insertBlockFieldsARGB(const PlaneImage3<uint8_t>* kept, const PlaneImage3<uint8_t>* interpolated, int mx, int my,
                           uint8_t* dst, int dstStride, int frameWidth, int frameHeight, int blockX, int blockY,
                           int bw, int bh, int parity, int convert, int colourByte = 1);
void insertBlockFields8u(const PlaneImage<uint8_t>* kept, const PlaneImage<uint8_t>* interpolated, int mx, int my,
                         uint8_t* data, int step, int frameWidth, int frameHeight, int blockX, int blockY, int bw,
                         int bh, int parity);
void insertBlockFields16s(const PlaneImage<int16_t>* kept, const PlaneImage<int16_t>* interpolated, int mx, int my,
                          int16_t* data, int step, int frameWidth, int frameHeight, int blockX, int blockY, int bw,
                          int bh, int parity);
