#include "video/frame_field_drivers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/plane_copy.h"
#include "video/field_blocks.h"
#include "video/frame_colour8.h"

namespace {

// Grey RGB frames whose every row tells its frame and row: 40 f + 2 y + 16 (grey levels
// pass through YCbCr and back within one step).
std::vector<std::vector<uint8_t>> markedFrames(int W, int H) {
  std::vector<std::vector<uint8_t>> f(5, std::vector<uint8_t>(3 * W * H));
  for (int k = 0; k < 5; ++k)
    for (int y = 0; y < H; ++y)
      std::fill(f[k].begin() + 3 * W * y, f[k].begin() + 3 * W * (y + 1), static_cast<uint8_t>(40 * k + 2 * y + 16));
  return f;
}

int greyOf(const std::vector<uint8_t>& frame, int W, int y) { return frame[3 * W * y + 3]; }

// The grey that the mark v comes back as after YCbCr and back.
int roundTrip(int v) {
  uint8_t ycc[3], rgb[3];
  vcolour::rgbToYCbCr601(v, v, v, ycc, ycc + 1, ycc + 2);
  vcolour::yCbCr601ToRgb(ycc[0], ycc[1], ycc[2], rgb, rgb + 1, rgb + 2);
  return rgb[0];
}

TEST(FrameFieldDrivers, EachSlotLandsBetweenTheKeptRows) {
  const int W = 8;
  for (int H : {20, 21})
    for (int even = 0; even < 2; ++even)
      for (int tff = 0; tff < 2; ++tff)
        for (int slot = 1; slot < 9; ++slot) {
          auto frames = markedFrames(W, H);
          const std::vector<uint8_t> before = frames[2];
          uint8_t* fp[5] = {frames[0].data(), frames[1].data(), frames[2].data(), frames[3].data(),
                            frames[4].data()};
          auto kernel = [slot](const PlaneImage3<uint8_t>* const(&f)[9], PlaneImage3<uint8_t>* kept,
                               PlaneImage3<uint8_t>* missing) {
            copyToSized(f[0], kept);
            copyToSized(f[slot], missing);
          };
          ASSERT_EQ(framefield::deinterlaceFrame(kernel, fp, W, H, even, tff, 1), 1);
          FieldSlot slots[9];
          fieldWindowSlots(even, tff, slots);
          const int parity = even ? 0 : 1;
          for (int y = 0; y < H; ++y) {
            int want;
            if (y < parity) {
              want = greyOf(before, W, y);  // row 0 with the odd field kept
            } else if ((y - parity) % 2 == 0) {
              want = roundTrip(greyOf(before, W, y));
            } else {
              // rebuilt row y = parity + 1 + 2 i holds field row i: frame row offset + 2 i,
              // the last row of a field repeating the one above when it leaves the frame
              const int i = (y - parity - 1) / 2;
              int src = slots[slot].offset + 2 * i;
              while (src >= H) src -= 2;
              want = roundTrip(40 * slots[slot].frame + 2 * src + 16);
            }
            ASSERT_EQ(greyOf(frames[2], W, y), want)
                << "H " << H << " even " << even << " tff " << tff << " slot " << slot << " row " << y;
          }
        }
}

TEST(FrameFieldDrivers, RebuiltRowsStartAsLineAverages) {
  // A kernel that leaves the rebuilt field as it gets it: the rounded line average of the
  // kept field in Y, Cb, Cr; showMap-style writing (convert 0) puts the planes unconverted.
  const int W = 6, H = 10;
  auto frames = markedFrames(W, H);
  uint8_t* fp[5] = {frames[0].data(), frames[1].data(), frames[2].data(), frames[3].data(), frames[4].data()};
  auto kernel = [](const PlaneImage3<uint8_t>* const(&f)[9], PlaneImage3<uint8_t>* kept, PlaneImage3<uint8_t>*) {
    copyToSized(f[0], kept);
  };
  ASSERT_EQ(framefield::deinterlaceFrame(kernel, fp, W, H, 1, 1, 0), 1);
  auto luma = [](int v) {
    uint8_t ycc[3];
    vcolour::rgbToYCbCr601(v, v, v, ycc, ycc + 1, ycc + 2);
    return static_cast<int>(ycc[0]);
  };
  for (int y = 1; y < H; y += 2) {
    const int above = luma(80 + 2 * (y - 1) + 16);
    const int below = luma(80 + 2 * std::min(y + 1, H - 2) + 16);
    const int s = above + below;
    EXPECT_EQ(frames[2][3 * W * y], (s + ((s >> 1) & 1)) >> 1) << y;
    EXPECT_EQ(frames[2][3 * W * y + 1], 128);
  }
}

}  // namespace
