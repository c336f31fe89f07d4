// Noise normalisation: a variance-stabilising transform of 15-bit intensities built from
// a three-point noise model (standard deviation at black, mid grey and white), and the
// host RGB <-> three signed 16-bit plane conversions that apply it on the way in and
// undo it on the way out, in the engine's YUV form or as G, B - G, R - G.
//
// Conversions place the host image (min(width, plane width) x min(height, plane height))
// in the middle of the planes' regions; forward conversions replicate its edges into the
// rest. 8-bit host samples enter at v x 128 and leave as table >> 7; 16-bit samples are
// 15-bit values (32768 and above count as 32767). All return 1, or 0 (nothing written)
// for a missing table set or planes, or a mask smaller than the planes.
#pragma once
#include <cstdint>

#include "foundation/img.h"

struct NoiseNormalize {
  static constexpr int kSize = 32768;
  uint16_t* forward = nullptr;  // kSize entries: intensity -> stabilised value
  uint16_t* inverse = nullptr;  // kSize entries: stabilised value -> intensity
  float noiseBlack = 0;         // noise sigma at 0, 0.5 and 1, as fractions of full scale
  float noiseMid = 0;
  float noiseWhite = 0;
  float clipScale = 0;          // scale of the clipping correction near black and white
  float normalisedNoise = 0;    // noise of mid grey after the transform

  // Fills both tables (owned by the caller) and returns normalisedNoise. Levels below 0
  // count as 0; all three below 1e-6 give identity tables; a negative clipScale counts as
  // 0 (no clipping correction). The sums run in a fixed order.
  float setup(float black, float mid, float white, float clip);

  // Noise sigma of the model at intensity i / 32767 (1 <= i <= 32767), 0.01 .. 0.1.
  float sigmaAt(int i) const;
};

// Host RGB into stabilised Y, U, V: Y = 0.299 r + 0.587 g + 0.114 b, U = 0.492 (b - Y),
// V = 0.877 (r - Y) of the looked-up samples, truncated. tables[1] is the set used.
int vlRGBToYUV(const unsigned char* src, int srcStep, int width, int height, GIMG<short>* const planes[3],
               const NoiseNormalize* const tables[2]);
int vlRGBToYUV(const short* src, int srcStep, int width, int height, GIMG<short>* const planes[3],
               const NoiseNormalize* const tables[2]);
// Back: R = Y + 1.14 V, G = Y - 0.394 U - 0.581 V, B = Y + 2.032 U, clamped to
// 0 .. 32767 and looked up in the inverse table.
int vlYUVToRGB(GIMG<short>* const planes[3], unsigned char* dst, int dstStep, int width, int height,
               const NoiseNormalize* const tables[2]);
int vlYUVToRGB(GIMG<short>* const planes[3], short* dst, int dstStep, int width, int height,
               const NoiseNormalize* const tables[2]);

// Host RGB (8- or 16-bit) into G, Db = B - G, Dr = R - G of the looked-up samples.
int vlPSRGBToGDbDr(bool sixteenBit, const void* src, int srcStep, int width, int height,
                   GIMG<short>* const planes[3], const NoiseNormalize* set);
// Back into host RGB. With a mask (an 8-bit plane of the planes' size) the host buffer,
// which holds the original image, is blended in place: m = mask / 255, a = colourKeep x m,
// G' = m G0 + (1 - m) g, B' = G' + a (B0 - G0) + (1 - a)(b - g), R' likewise.
int vlGDbDrToPSRGB(GIMG<short>* const planes[3], bool sixteenBit, void* dst, int dstStep, int width, int height,
                   float colourKeep, const NoiseNormalize* set, GIMG<unsigned char>* const* mask);
