#include "families/video/field_block_drivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/plane_copy.h"
#include "interlaced_frames.h"
#include "families/video/frame_colour8.h"

namespace {

template <class T>
struct Plane {
  PlaneImage<T> p;
  Plane(int w, int h) { allocPlaneImage(&p, w, h); }
  Plane(const Plane&) = delete;
  ~Plane() { freePlaneImage(&p); }
  T& at(int x, int y) { return p.row(y)[x]; }
};

// Frame row of field row r (offset p from y0), kept on the field's rows inside the frame.
int fieldRow(int y0, int p, int r, int H) {
  int y = y0 + p + 2 * r;
  while (y < 0) y += 2;
  while (y >= H) y -= 2;
  return y;
}

TEST(FieldBlocks, NineFieldWindow) {
  // Rows: current, past 1..4, future 1..4 as (frame, offset); columns: kept even / odd
  // with the even field first or last.
  struct Case {
    int currentIsEven, topFieldFirst;
    FieldSlot want[9];
  };
  const Case cases[] = {
      {1, 1, {{2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}}},
      {1, 0, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {3, 1}, {3, 0}, {4, 1}, {4, 0}}},
      {0, 1, {{2, 1}, {2, 2}, {1, 1}, {1, 2}, {0, 1}, {3, 2}, {3, 1}, {4, 2}, {4, 1}}},
      {0, 0, {{2, 1}, {1, 2}, {1, 1}, {0, 2}, {0, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}}},
  };
  for (const Case& c : cases) {
    FieldSlot got[9];
    fieldWindowSlots(c.currentIsEven, c.topFieldFirst, got);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(got[k].frame, c.want[k].frame) << c.currentIsEven << c.topFieldFirst << " slot " << k;
      EXPECT_EQ(got[k].offset, c.want[k].offset) << c.currentIsEven << c.topFieldFirst << " slot " << k;
    }
  }
}

TEST(FieldBlocks, GeometryClipsAndPads) {
  const FieldBlock a = fieldBlockGeometry(300, 200, 256, 136, 128, 136);  // last block of a grid
  EXPECT_EQ(a.w, 44);
  EXPECT_EQ(a.h, 64);
  EXPECT_EQ(a.halfH, 32);
  EXPECT_EQ(a.padW, 44 + 76);
  EXPECT_EQ(a.padH, 32 + 76);
  EXPECT_EQ(a.x0, 256 - 38);
  EXPECT_EQ(a.y0, 136 - 76);
  const FieldBlock b = fieldBlockGeometry(300, 200, 0, 0, 100, 6);  // halfH + 76 odd: one row more
  EXPECT_EQ(b.padH, 3 + 76 + 1);
}

TEST(FieldBlocks, GatherReplicatesEdgesOnTheFieldsRows) {
  // Samples name their frame position, so every record sample shows where it came from.
  const int W = 90, H = 70;
  Plane<int16_t> frame(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) frame.at(x, y) = static_cast<int16_t>(y * 128 + x);
  struct Case {
    int blockX, blockY, p;
  };
  const Case cases[] = {{0, 0, 0}, {0, 0, 1}, {40, 36, 2}, {60, 64, 1}, {60, 68, 2}};
  for (const Case& c : cases) {
    const FieldBlock b = fieldBlockGeometry(W, H, c.blockX, c.blockY, 40, 40);
    Plane<int16_t> rec(b.padW, b.padH);
    extractBlockField16s(frame.p.data, frame.p.step, W, H, b.x0, b.y0, c.p, &rec.p);
    for (int r = 0; r < b.padH; ++r)
      for (int k = 0; k < b.padW; ++k) {
        const int x = std::clamp(b.x0 + k, 0, W - 1), y = fieldRow(b.y0, c.p, r, H);
        ASSERT_EQ(rec.at(k, r), y * 128 + x) << c.blockX << "," << c.blockY << " p " << c.p << " at " << k << "," << r;
      }
  }
}

TEST(FieldBlocks, RowPairsStopAtTheFrameBottom) {
  // A block of 64 rows at the frame bottom: one pair fewer; inside: all 32 pairs.
  EXPECT_EQ(fieldBlockRowPairs(200, 136, 32, 0), 31);
  EXPECT_EQ(fieldBlockRowPairs(200, 136, 32, 1), 31);
  EXPECT_EQ(fieldBlockRowPairs(201, 136, 32, 0), 32);
  EXPECT_EQ(fieldBlockRowPairs(201, 136, 32, 1), 31);
  EXPECT_EQ(fieldBlockRowPairs(300, 136, 32, 1), 32);
  EXPECT_LT(fieldBlockRowPairs(2, 0, 1, 1), 1);
}

// Frames whose every sample tells its frame and row: value = 50 f + y.
struct MarkedPlanes {
  std::vector<std::unique_ptr<Plane<uint8_t>>> f;
  MarkedPlanes(int W, int H) {
    for (int k = 0; k < 5; ++k) {
      f.push_back(std::make_unique<Plane<uint8_t>>(W, H));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f[k]->at(x, y) = static_cast<uint8_t>(50 * k + y);
    }
  }
  const PlaneImage<uint8_t>* ptr(int k) const { return &f[k]->p; }
};

TEST(FieldPlaneDriver, EachSlotReachesTheRowsBetweenTheKeptRows) {
  // The stand-in hands one slot back as the rebuilt rows, so the destination shows which
  // frame and rows each slot gathered: rebuilt row y must hold the slot's frame at the
  // row the slot's field has there (y for the other parity, y - 1 for the same parity).
  const int W = 40, H = 56;
  MarkedPlanes in(W, H);
  const PlaneImage<uint8_t>* planes[5] = {in.ptr(0), in.ptr(1), in.ptr(2), in.ptr(3), in.ptr(4)};
  for (int even = 0; even < 2; ++even)
    for (int tff = 0; tff < 2; ++tff)
      for (int slot = 0; slot < 9; ++slot) {
        Plane<uint8_t> out(W, H);
        std::fill(out.p.data, out.p.data + out.p.step * H, 255);
        auto kernel = [slot](const PlaneImage<uint8_t>* const(&f)[9], PlaneImage<uint8_t>* kept,
                             PlaneImage<uint8_t>* missing) {
          copyToSized(f[0], kept);
          copyToSized(f[slot], missing);
        };
        FieldSlot slots[9];
        fieldWindowSlots(even, tff, slots);
        for (int by = 0; by < H; by += 28)
          fieldblock::deinterlacePlanes<uint8_t>(kernel, planes, &out.p, 0, by, W, 28, even, tff);
        const int parity = even ? 0 : 1;
        for (int y = parity + 1; y < H - 2; y += 2) {
          const int src = slots[slot].offset == parity ? y - 1 : y;
          EXPECT_EQ(out.at(5, y), 50 * slots[slot].frame + src) << even << tff << " slot " << slot << " row " << y;
          EXPECT_EQ(out.at(5, y - 1), 100 + y - 1);  // kept rows: the middle frame's
        }
        if (!even) {
          EXPECT_EQ(out.at(5, 0), 255);  // the odd field never writes row 0
        }
      }
}

// The stand-in deinterlacer: kept rows as they are, rebuilt rows the rounded line mean.
template <class T>
void lineAverage(const PlaneImage<T>* const (&f)[9], PlaneImage<T>* kept, PlaneImage<T>* missing) {
  copyToSized(f[0], kept);
  for (int y = 0; y + 1 < f[0]->size.height; ++y)
    for (int x = 0; x < f[0]->size.width; ++x) {
      const int s = f[0]->row(y)[x] + f[0]->row(y + 1)[x];
      missing->row(y)[x] = static_cast<T>((s + ((s >> 1) & 1)) >> 1);
    }
}

TEST(FieldPlaneDriver, BlocksTileTheFrameAsOneLineAverage16s) {
  // Blocks of a 4-row-aligned grid over a photo must give the whole frame's line average,
  // every block edge included; rows the blocks leave out keep their old content.
  const interlaced::Photo photo = interlaced::loadPhoto("coffee.png");
  ASSERT_FALSE(photo.empty());
  const int W = 301, H = 203;
  const auto frames = interlaced::interlacedFrames(photo, W, H, {2, 1, 50, 40}, 5, true);
  std::vector<std::unique_ptr<Plane<int16_t>>> planes;
  for (const auto& fr : frames) {
    planes.push_back(std::make_unique<Plane<int16_t>>(W, H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) planes.back()->at(x, y) = static_cast<int16_t>(fr.at(x, y)[1] * 128);
  }
  const PlaneImage<int16_t>* in[5] = {&planes[0]->p, &planes[1]->p, &planes[2]->p, &planes[3]->p, &planes[4]->p};
  for (int even = 0; even < 2; ++even) {
    Plane<int16_t> out(W, H);
    for (int y = 0; y < H; ++y) std::fill(out.p.row(y), out.p.row(y) + W, int16_t(-7));
    for (int by = 0; by < H; by += 72)
      for (int bx = 0; bx < W; bx += 100)
        fieldblock::deinterlacePlanes<int16_t>(lineAverage<int16_t>, in, &out.p, bx, by, 100, 72, even, 1);
    Plane<int16_t>& mid = *planes[2];
    const int parity = even ? 0 : 1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Row pairs of the last block row (blockY 144, 59 rows): (59 - parity - 3) / 2 + 1.
        const int lastWritten = 144 + parity + 2 * ((59 - parity - 3) / 2 + 1) - 1;
        int want = -7;
        if (y >= parity && y <= lastWritten) {
          if ((y - parity) % 2 == 0) {
            want = mid.at(x, y);
          } else {
            const int s = mid.at(x, y - 1) + mid.at(x, y + 1);
            want = (s + ((s >> 1) & 1)) >> 1;
          }
        }
        ASSERT_EQ(out.at(x, y), want) << "even " << even << " at " << x << "," << y;
      }
  }
}

TEST(FieldPlaneDriver, MissingOuterPlanesAreGatheredFromTheMiddleFrame) {
  const int W = 40, H = 40;
  MarkedPlanes in(W, H);
  const PlaneImage<uint8_t>* planes[5] = {nullptr, in.ptr(1), in.ptr(2), in.ptr(3), nullptr};
  Plane<uint8_t> out(W, H);
  auto kernel = [](const PlaneImage<uint8_t>* const(&f)[9], PlaneImage<uint8_t>* kept, PlaneImage<uint8_t>* missing) {
    copyToSized(f[0], kept);
    copyToSized(f[4], missing);  // past 4: F0's even field
  };
  fieldblock::deinterlacePlanes<uint8_t>(kernel, planes, &out.p, 0, 0, W, H, 1, 1);
  EXPECT_EQ(out.at(3, 11), 100 + 10);
}

TEST(FieldARGBDriver, ConvertsThroughYCbCrAndAveragesChroma) {
  const interlaced::Photo photo = interlaced::loadPhoto("chelsea.png");
  ASSERT_FALSE(photo.empty());
  const int W = 150, H = 97;
  // Colour in bytes 1..3 as the driver reads it; byte 0 must survive.
  auto frames = interlaced::interlacedFrames(photo, W, H, {3, 0, 80, 60}, 5, false, 1, 0x11);
  uint8_t* fp[5];
  int strides[5];
  for (int k = 0; k < 5; ++k) {
    fp[k] = frames[k].data();
    strides[k] = frames[k].stride;
  }
  for (int showMap = 0; showMap < 2; ++showMap)
    for (int even = 0; even < 2; ++even) {
      interlaced::Frame dst(W, H, 0xC3);
      for (int by = 0; by < H; by += 52)
        fieldblock::deinterlaceARGB(lineAverage<uint8_t>, fp, strides, dst.data(), dst.stride, W, H, 0, by, 96,
                                    52, even, 0, showMap);
      for (int by = 0; by < H; by += 52)
        fieldblock::deinterlaceARGB(lineAverage<uint8_t>, fp, strides, dst.data(), dst.stride, W, H, 96, by, 96,
                                    52, even, 0, showMap);
      const interlaced::Frame& mid = frames[2];
      auto ycc = [&](int x, int y, int c) {
        const uint8_t* p = mid.at(x, y);
        uint8_t v[3];
        vcolour::rgbToYCbCr601(p[1], p[2], p[3], v, v + 1, v + 2);
        v[0] = vcolour::luma601(p[1], p[2], p[3]);
        return static_cast<int>(v[c]);
      };
      const int parity = even ? 0 : 1;
      for (int y = parity; y + 1 < H - 2; y += 2)
        for (int x = 0; x < W; ++x) {
          uint8_t want[2][3];
          int kept[3], rebuilt[3];
          for (int c = 0; c < 3; ++c) {
            kept[c] = ycc(x, y, c);
            const int s = kept[c] + ycc(x, y + 2, c);
            rebuilt[c] = (s + ((s >> 1) & 1)) >> 1;
          }
          for (int r = 0; r < 2; ++r) {
            const int* v = r ? rebuilt : kept;
            if (showMap)
              for (int c = 0; c < 3; ++c) want[r][c] = static_cast<uint8_t>(v[c]);
            else
              vcolour::yCbCr601ToRgb(v[0], v[1], v[2], want[r], want[r] + 1, want[r] + 2);
          }
          for (int r = 0; r < 2; ++r) {
            const uint8_t* got = dst.at(x, y + r);
            ASSERT_EQ(got[0], 0xC3);
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(got[1 + c], want[r][c]) << "map " << showMap << " even " << even << " at " << x << ","
                                                << y + r << " c " << c;
          }
        }
      if (!even) {
        EXPECT_EQ(dst.at(7, 0)[1], 0xC3);
      }
      EXPECT_EQ(dst.at(7, H - 1)[2], 0xC3);
    }
}

}  // namespace

namespace {

TEST(FieldARGBDriver, MotionCompensationBeatsLineAveraging) {
  // A photo panning 3 pixels right and 2 rows down per field time, even field first.
  // Around the even (earlier) field of F2, field time 4: with strength below 0.50001 the
  // deinterlacer only averages lines (exactly what the line-average stand-in gives);
  // with strength 6 the rebuilt rows come much closer to the true picture of time 4 (a
  // third of the error at the time of writing).
  const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
  ASSERT_FALSE(photo.empty());
  const int W = 256, H = 192;
  const interlaced::Motion pan{3, 2, 100, 120};
  auto frames = interlaced::interlacedFrames(photo, W, H, pan, 5, true, 1, 0);
  const interlaced::Frame truth = interlaced::fieldTimePicture(photo, W, H, pan, 4, 1, 0);
  uint8_t* fp[5];
  int strides[5];
  for (int k = 0; k < 5; ++k) {
    fp[k] = frames[k].data();
    strides[k] = frames[k].stride;
  }
  auto run = [&](float strength, bool standIn) {
    interlaced::Frame dst(W, H, 0);
    for (int by = 0; by < H; by += 96)
      for (int bx = 0; bx < W; bx += 128) {
        if (standIn)
          fieldblock::deinterlaceARGB(lineAverage<uint8_t>, fp, strides, dst.data(), dst.stride, W, H, bx, by, 128,
                                      96, 1, 1, 0);
        else
          deinterlaceField8uDriver(fp, strides, 5, dst.data(), dst.stride, W, H, bx, by, 128, 96, 1, 1, 2, 0,
                                   strength, 0.05f, 0.62f);
      }
    return dst;
  };
  const interlaced::Frame averaged = run(0.4f, false);
  EXPECT_EQ(averaged.px, run(0, true).px);
  EXPECT_LT(interlaced::rmsRows(averaged, 1, truth, 1, 0, 0, H - 2, 2), 2.0);
  EXPECT_LT(interlaced::rmsRows(frames[2], 1, truth, 1, 0, 0, H, 2), 0.1);
  const interlaced::Frame compensated = run(6.0f, false);
  const double errAverage = interlaced::rmsRows(averaged, 1, truth, 1, 8, 9, H - 8, 2);
  const double errComp = interlaced::rmsRows(compensated, 1, truth, 1, 8, 9, H - 8, 2);
  EXPECT_LT(errComp, 0.5 * errAverage) << errComp << " vs " << errAverage;
  // The kept rows are the photo's rows through YCbCr and back.
  EXPECT_LT(interlaced::rmsRows(compensated, 1, truth, 1, 0, 0, H - 2, 2), 2.0);
}

TEST(FieldPlaneDriver, SixteenBitMatchesEightBitScaled) {
  // The plane drivers of both depths on the same luma (x 128 for 16 bits), line averaging
  // only: equal up to the scale and the 8-bit rounding of the means.
  const interlaced::Photo photo = interlaced::loadPhoto("coffee.png");
  ASSERT_FALSE(photo.empty());
  const int W = 160, H = 120;
  const auto frames = interlaced::interlacedFrames(photo, W, H, {1, 1, 30, 30}, 5, false);
  std::vector<std::unique_ptr<Plane<uint8_t>>> p8;
  std::vector<std::unique_ptr<Plane<int16_t>>> p16;
  for (const auto& fr : frames) {
    p8.push_back(std::make_unique<Plane<uint8_t>>(W, H));
    p16.push_back(std::make_unique<Plane<int16_t>>(W, H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        p8.back()->at(x, y) = fr.at(x, y)[1];
        p16.back()->at(x, y) = static_cast<int16_t>(fr.at(x, y)[1] * 128);
      }
  }
  const PlaneImage<uint8_t>* in8[5] = {&p8[0]->p, &p8[1]->p, &p8[2]->p, &p8[3]->p, &p8[4]->p};
  const PlaneImage<int16_t>* in16[5] = {&p16[0]->p, &p16[1]->p, &p16[2]->p, &p16[3]->p, &p16[4]->p};
  Plane<uint8_t> out8(W, H);
  Plane<int16_t> out16(W, H);
  for (int y = 0; y < H; ++y) {
    std::fill(out8.p.row(y), out8.p.row(y) + W, uint8_t(0));
    std::fill(out16.p.row(y), out16.p.row(y) + W, int16_t(0));
  }
  ASSERT_EQ(deinterlaceFieldPlane8uDriver(in8, 5, &out8.p, 0, 0, W, H, 0, 0, 2, 0.4f, 0.05f, 0.62f), 1);
  ASSERT_EQ(deinterlaceFieldPlane16sDriver(in16, 5, &out16.p, 0, 0, W, H, 0, 0, 2, 0.4f, 0.05f, 0.62f), 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_NEAR(out16.at(x, y), out8.at(x, y) * 128, 64) << x << "," << y;
  EXPECT_EQ(out8.at(5, 0), 0);  // odd field kept: row 0 untouched
}

}  // namespace
