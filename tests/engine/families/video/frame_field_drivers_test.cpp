#include "families/video/frame_field_drivers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/plane_copy.h"
#include "interlaced_frames.h"
#include "families/video/field_blocks.h"
#include "families/video/frame_colour8.h"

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

namespace {

// Five RGB frames (rows exactly 3 x W bytes) of a photo panning 3 pixels right and 2
// rows down per field time, even field first, and the true picture of field time 4.
struct RgbSequence {
  int W, H;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> truth;
  RgbSequence(int w, int h) : W(w), H(h) {
    const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
    if (photo.empty()) return;
    const interlaced::Motion pan{3, 2, 120, 100};
    auto pack = [&](const interlaced::Frame& f) {
      std::vector<uint8_t> out(3 * W * H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) std::copy(f.at(x, y), f.at(x, y) + 3, out.begin() + 3 * (W * y + x));
      return out;
    };
    for (const auto& f : interlaced::interlacedFrames(photo, W, H, pan, 5, true)) frames.push_back(pack(f));
    truth = pack(interlaced::fieldTimePicture(photo, W, H, pan, 4));
  }
  std::vector<uint8_t*> ptrs() {
    std::vector<uint8_t*> p;
    for (auto& f : frames) p.push_back(f.data());
    return p;
  }
  // RMS against the truth over rows y0, y0 + 2, ... below y1, columns x0 .. W - x0 - 1.
  double error(const std::vector<uint8_t>& f, int x0, int y0, int y1) const {
    double s = 0;
    long n = 0;
    for (int y = y0; y < y1; y += 2)
      for (int i = 3 * (W * y + x0); i < 3 * (W * y + W - x0); ++i, ++n) s += (f[i] - truth[i]) * (f[i] - truth[i]);
    return std::sqrt(s / n);
  }
};

TEST(FrameFieldDrivers, FiveFieldYCbCrDeinterlacing) {
  RgbSequence seq(256, 256);
  ASSERT_FALSE(seq.frames.empty());
  const float sigmas[2] = {4.0f, 4.0f};
  auto run = [&](int radius, float strength) {
    RgbSequence s = seq;
    auto p = s.ptrs();
    EXPECT_EQ(deinterlaceYCbCr5Driver(p.data(), s.W, s.H, 1, 1, radius, sigmas, 0, strength, 0.05f, 1.0f, 0.62f), 1);
    return s.frames[2];
  };
  // Rebuilt rows of the fused region (field rows 32 .. 95) against the true picture.
  const std::vector<uint8_t> interpolated = run(2, 0.4f), compensated = run(2, 6.0f);
  const double eI = seq.error(interpolated, 32, 65, 192), eC = seq.error(compensated, 32, 65, 192);
  EXPECT_LT(eC, 0.5 * eI) << eC << " vs " << eI;
  EXPECT_LT(seq.error(compensated, 0, 0, 256), 2.0);  // kept rows: the photo's, through YCbCr
  // A radius outside 1..6 doubles lines: every rebuilt row repeats the kept row above.
  const std::vector<uint8_t> doubled = run(0, 6.0f);
  const int W = seq.W;
  for (int y = 1; y < seq.H; y += 2)
    ASSERT_TRUE(std::equal(doubled.begin() + 3 * W * y, doubled.begin() + 3 * W * (y + 1),
                           doubled.begin() + 3 * W * (y - 1)))
        << y;
}

TEST(FrameFieldDrivers, NineFieldDeinterlacing) {
  RgbSequence seq(224, 160);
  ASSERT_FALSE(seq.frames.empty());
  auto run = [&](int mode, int candidates, float missing, float current) {
    RgbSequence s = seq;
    auto p = s.ptrs();
    EXPECT_EQ(deinterlaceField9Driver(p.data(), s.W, s.H, 1, 1, mode, candidates, missing, current), 1);
    return s.frames[2];
  };
  // Processing rectangle: field columns 28 .. W - 29, field rows 18 .. H / 2 - 19.
  const std::vector<uint8_t> interpolated = run(0, 4, 0.4f, 0.4f), compensated = run(0, 4, 6.0f, 0.4f);
  const double eI = seq.error(interpolated, 28, 37, 122), eC = seq.error(compensated, 28, 37, 122);
  EXPECT_LT(eC, 0.5 * eI) << eC << " vs " << eI;
  // Candidates outside 1..8 double lines; mode 2 writes Y, Cb, Cr unconverted.
  const std::vector<uint8_t> raw = run(2, 0, 6.0f, 6.0f);
  const int W = seq.W;
  for (int y : {0, 2, 40, 158}) {
    const uint8_t* rgb = &seq.frames[2][3 * W * y + 3 * 50];
    uint8_t ycc[3];
    vcolour::rgbToYCbCr601(rgb[0], rgb[1], rgb[2], ycc, ycc + 1, ycc + 2);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(raw[3 * W * y + 150 + c], ycc[c]) << y;
      EXPECT_EQ(raw[3 * W * (y + 1) + 150 + c], ycc[c]) << y + 1;
    }
  }
}

}  // namespace
