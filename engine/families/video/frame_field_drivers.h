// Deinterlacing a whole frame of packed 3-byte RGB (rows exactly 3 x width bytes) in
// place from five consecutive frames F0 (oldest) .. F4: nine whole fields in Y, Cb, Cr
// are gathered around the kept field of F2 (the nine-field window of
// families/video/field_blocks.h, rows counted from frame row 0), a nine-field deinterlacer returns
// the kept field and the field between its rows, and both are written back into F2 in
// RGB (kept rows 0, 2, 4, ... and rebuilt rows 1, 3, 5, ... with the even field kept; 1,
// 3, 5, ... and 2, 4, 6, ... with the odd field kept; rows beyond the frame are
// dropped, and row 0 keeps its value when the odd field is kept).
//
//   deinterlaceYCbCr5Driver  the five-field YCbCr deinterlacer: radius candidates per
//                            pixel (1..6, else line doubling), tuningPair the two cost
//                            smoothing sigmas, strength (below 0.50001: interpolation
//                            only), spatialWeight, tuning3 (chroma weight), balance;
//                            showMap non-zero also writes Y, Cb, Cr unconverted
//   deinterlaceField9Driver  the nine-field deinterlacer that also filters the kept
//                            field: candidates (1..8, else line doubling),
//                            missingStrength and currentStrength (the kept field passes
//                            unchanged below 0.51); mode 0 normal, 1 with the weight map
//                            and unconverted planes, any other value unconverted planes
//
// Fields wherever the deinterlacer leaves the rebuilt field unproduced (its outermost
// rows and columns) hold the rounded mean of the kept rows above and below; a field row
// whose frame row lies beyond the frame (E2 with an even height) repeats the row above.
// Both return 1; allocation failure throws MemoryException before F2 is written.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int deinterlaceYCbCr5Driver(uint8_t* const frames[5], int frameWidth, int frameHeight, int currentIsEven,
                            int topFieldFirst, int radius, const float* tuningPair, int showMap, float strength,
                            float spatialWeight, float tuning3, float balance);
int deinterlaceField9Driver(uint8_t* const frames[5], int frameWidth, int frameHeight, int currentIsEven,
                            int topFieldFirst, int mode, int candidates, float missingStrength, float currentStrength);

// Field rows rowOffset, rowOffset + 2, ... of an RGB frame into the YCbCr planes of
// field (its size decides how many; rows beyond the frame repeat the last one copied).
void extractFieldYCbCr(const uint8_t* frame, int frameWidth, int frameHeight, int rowOffset,
                       PlaneImage3<uint8_t>* field);
// kept row i into frame row rowOffset + 2 i and interpolated row i into rowOffset + 1 +
// 2 i, rows inside the frame only; YCbCr converted to RGB when convert != 0.
void insertFieldPairRGB(const PlaneImage3<uint8_t>* kept, const PlaneImage3<uint8_t>* interpolated, uint8_t* frame,
                        int frameWidth, int frameHeight, int rowOffset, int convert);

// The drivers' body with the deinterlacer passed in: kernel(fields, kept, missing) on
// nine PlaneImage3 fields (current, past 1..4, future 1..4) and two outputs of their
// size; missing arrives holding the line average of the kept field.
namespace framefield {
template <class Kernel>
int deinterlaceFrame(Kernel&& kernel, uint8_t* const frames[5], int frameWidth, int frameHeight, int currentIsEven,
                     int topFieldFirst, int convert);
}  // namespace framefield

#include "families/video/frame_field_drivers_impl.h"
