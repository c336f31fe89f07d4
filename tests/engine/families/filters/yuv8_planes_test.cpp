/*
 * Converts four pixels from packed RGB to separate Y, U and V planes and back, and compares each
 * channel with fixed numbers chosen to reach grey, saturation and clamping.
 */
#include <gtest/gtest.h>

#include <array>

#include "families/filters/yuv_planes.h"
#include "plane_records.h"

namespace {

using Pixel = std::array<int, 3>;

TEST(Yuv8Planes, ConvertsWithChromaAtOneTwentyEightRoundedAndSaturated) {
  // R, G, B -> Y, U, V: grey keeps its level with neutral chroma; red saturates V.
  const std::pair<Pixel, Pixel> forward[] = {{{90, 90, 90}, {90, 128, 128}},
                                             {{255, 0, 0}, {76, 90, 255}},
                                             {{0, 0, 255}, {29, 239, 103}},
                                             {{0, 255, 0}, {150, 54, 0}}};
  OwnedPlanes3<uint8_t> yuv(4, 1);
  Packed3<uint8_t> rgb[4];
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) rgb[i].c[c] = static_cast<uint8_t>(forward[i].first[c]);
  PlaneImage<Packed3<uint8_t>> packed{rgb, 12, {4, 1}};
  ASSERT_EQ(rgbToYuvPlanes8u(&packed, &yuv.rec), 1);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(yuv.at(c, i, 0), forward[i].second[c]) << i << " " << c;

  // Y, U, V -> R, G, B.
  const std::pair<Pixel, Pixel> back[] = {{{100, 150, 110}, {79, 102, 145}}, {{128, 128, 128}, {128, 128, 128}},
                                          {{250, 250, 250}, {255, 131, 255}}, {{5, 10, 20}, {0, 114, 0}}};
  // The same planes are now overwritten as input, and the packed view from above receives the
  // result.
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) yuv.at(c, i, 0) = static_cast<uint8_t>(back[i].first[c]);
  ASSERT_EQ(yuvToRgbPlanes8u(&yuv.rec, &packed), 1);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[i].c[c], back[i].second[c]) << i << " " << c;

  // Five pixels at 3 bytes each make a 15-byte row, one pixel wider than the planes. The call has
  // to refuse before it reads, because rgb holds only four pixels.
  PlaneImage<Packed3<uint8_t>> larger{rgb, 15, {5, 1}};
  EXPECT_EQ(rgbToYuvPlanes8u(&larger, &yuv.rec), 0);
}

}  // namespace
