/*
 * Checks a filter that places an image at shifted offsets against the JPEG block grid, runs each
 * placement through the codec and averages the results. Synthetic 8-bit images become float planes
 * or packed 8- or 16-bit buffers, which the filter changes in place. The expected values come from
 * referenceSums, which repeats the placements with the same codec call, so most comparisons are
 * exact. Inputs and untouched copies must therefore be taken before the filter runs. The codec is
 * tested first, then the float filter, then the packed entry points with their optional edge step.
 */
#include "families/enhance/jpeg_artefact_removal.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "allocation_countdown.h"
#include "families/enhance/jpeg_round_trip.h"
#include "families/enhance/jpeg_shift_average.h"
#include "families/filters/directional_coring.h"

namespace {

// An 8-bit RGB image as w x h x 3 bytes without padding.
struct Rgb8 {
  // Samples lie row by row at (y * w + x) * 3 + c, so a row is 3 * w bytes long. The codec calls
  // below pass exactly that as their row step.
  int w, h;
  std::vector<uint8_t> px;
  uint8_t& at(int x, int y, int c) { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
  uint8_t at(int x, int y, int c) const { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

// Smooth shading with a few hard edges and some texture: blocky after strong compression.
Rgb8 testImage(int w, int h) {
  // The red sum can reach 260 or fall to -4, so values are clamped before the cast; converting an
  // out-of-range double to a byte is undefined. The edges repeat every 37 pixels and so do not
  // follow the 8-pixel blocks.
  Rgb8 img{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double base = 128 + 90 * std::sin(x * 0.07) * std::cos(y * 0.05);
      const double edge = (x + 2 * y) % 37 < 18 ? 30 : -30;
      const double tex = 12 * std::sin(x * 1.3 + y * 0.7);
      img.at(x, y, 0) = static_cast<uint8_t>(std::clamp(base + edge + tex, 0.0, 255.0));
      img.at(x, y, 1) = static_cast<uint8_t>(std::clamp(base * 0.8 + tex, 0.0, 255.0));
      img.at(x, y, 2) = static_cast<uint8_t>(std::clamp(255 - base + edge, 0.0, 255.0));
    }
  return img;
}

// The image is replaced by its decoded version. The stream buffer is the raw size plus 4096 bytes,
// so that small images also have room for the headers.
bool roundTrip(Rgb8& img, int useYCbCr, int subsampling, int quality) {
  std::vector<uint8_t> buffer(img.px.size() + 4096);
  return jpegRoundTrip(img.px.data(), 3 * img.w, img.w, img.h, buffer.data(), static_cast<int>(buffer.size()),
                       useYCbCr, subsampling, quality);
}

// Bytes are promoted to int before the subtraction, so differences keep their sign and do not
// wrap. The mean runs over samples, not pixels.
double meanSquaredError(const Rgb8& a, const Rgb8& b) {
  double e = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) e += (a.px[i] - b.px[i]) * double(a.px[i] - b.px[i]);
  return e / a.px.size();
}

// The sums of the placements, built independently of the filters: for every offset a
// canvas 8 pixels larger with the image at (dx + 4, dy + 4) and nearest-pixel borders.
std::vector<int> referenceSums(const Rgb8& img, const JpegCodecSettings& codec, int step, int* count) {
  std::vector<int> sum(img.px.size(), 0);
  *count = 0;
  // Offsets run from -4 to 3, so a step of 1 covers all eight alignments with the block grid per
  // axis. A step of 3 visits -4, -1 and 2, which makes 9 placements.
  for (int dy = -4; dy < 4; dy += step)
    for (int dx = -4; dx < 4; dx += step) {
      // The image starts at 0 to 7 inside the canvas, so 8 extra pixels hold it at every offset.
      // The clamped coordinates repeat the border pixels, which avoids an artificial edge at the
      // image's rim.
      Rgb8 canvas{img.w + 8, img.h + 8, std::vector<uint8_t>(static_cast<std::size_t>(img.w + 8) * (img.h + 8) * 3)};
      for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x)
          for (int c = 0; c < 3; ++c)
            canvas.at(x, y, c) =
                img.at(std::clamp(x - dx - 4, 0, img.w - 1), std::clamp(y - dy - 4, 0, img.h - 1), c);
      std::vector<uint8_t> buffer(2 * canvas.px.size() + 4096);  // never too small
      jpegRoundTrip(canvas.px.data(), 3 * canvas.w, canvas.w, canvas.h, buffer.data(), static_cast<int>(buffer.size()),
                    codec.useYCbCr, codec.subsampling, codec.quality);
      // The samples are read back at the offset where the image was placed, so each sum collects
      // the same pixel from all placements. Dividing by the count is left to the caller, because
      // the filters scale differently.
      for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
          for (int c = 0; c < 3; ++c)
            sum[(static_cast<std::size_t>(y) * img.w + x) * 3 + c] += canvas.at(x + dx + 4, y + dy + 4, c);
      ++*count;
    }
  return sum;
}

using Plane = std::unique_ptr<GIMG<float>>;

// The raw pointers point at the heap objects, not at the members of p, so they stay valid when a
// Planes is moved or assigned from a returned one.
struct Planes {
  Plane p[3];
  GIMG<float>* ptr[3];
};

Planes planesOf(const Rgb8& img) {
  Planes out;
  for (int c = 0; c < 3; ++c) {
    out.p[c] = std::make_unique<GIMG<float>>(img.w, img.h);
    out.ptr[c] = out.p[c].get();
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) out.p[c]->row(y)[x] = img.at(x, y, c) / 255.0f;
  }
  return out;
}

// The 8-bit values the float filter hands the codec: trunc(255.5 v), 255 at most.
Rgb8 codecInput(const Planes& planes, int w, int h) {
  // A byte b stored as b / 255 comes back as b, since b x 255.5 / 255 lies at most 0.5 above b:
  // 100 gives 100.196 and truncates to 100. Floats above 1 are limited to 255 before the cast.
  Rgb8 img{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        img.at(x, y, c) = static_cast<uint8_t>(std::min(planes.p[c]->row(y)[x] * 255.5f, 255.0f));
  return img;
}

TEST(JpegRoundTrip, SubsamplingSelectorsHalveTheChromaAsDocumented) {
  // Colour stripes one pixel wide survive only where the chroma keeps that direction.
  struct Case {
    bool columns;  // stripes alternate across (else down)
    int useYCbCr, subsampling;
    bool keeps;
  };
  // Selectors 1 and 7 lose stripes that alternate across, selector 2 loses them in both
  // directions, and 1 still keeps those that alternate down. With useYCbCr at 0 there is no chroma
  // to halve, so selectors 1 and 2 do no harm.
  const Case cases[] = {{true, 1, 0, true},  {true, 1, 1, false},  {true, 1, 2, false}, {true, 1, 7, false},
                        {false, 1, 0, true}, {false, 1, 1, true},  {false, 1, 2, false}, {true, 0, 2, true},
                        {false, 0, 1, true}};
  for (const Case& c : cases) {
    Rgb8 img{32, 32, std::vector<uint8_t>(32 * 32 * 3)};
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Red and blue swap 200 and 60 while green stays fixed. Most of the contrast then sits in
        // the chroma, and averaging two neighbours wipes it out.
        const bool red = ((c.columns ? x : y) & 1) == 0;
        img.at(x, y, 0) = red ? 200 : 60;
        img.at(x, y, 1) = 100;
        img.at(x, y, 2) = red ? 60 : 200;
      }
    Rgb8 out = img;
    // At quality 95 the quantisation loss is small, so a large error can only come from the halved
    // chroma.
    ASSERT_TRUE(roundTrip(out, c.useYCbCr, c.subsampling, 95));
    const double mse = meanSquaredError(img, out);
    if (c.keeps)
      EXPECT_LT(mse, 40) << c.columns << " " << c.useYCbCr << " " << c.subsampling;
    else
      EXPECT_GT(mse, 400) << c.columns << " " << c.useYCbCr << " " << c.subsampling;
  }
}

TEST(JpegRoundTrip, QualityOrdersTheLossAndAFullBufferFailsWithoutChangingTheImage) {
  const Rgb8 img = testImage(48, 40);
  // No error of 8-bit samples can exceed 65025, so the start value lets the first quality pass,
  // and each higher quality then has to beat the one before.
  double previous = 1e9;
  for (int quality : {10, 40, 75, 95}) {
    Rgb8 out = img;
    ASSERT_TRUE(roundTrip(out, 1, 0, quality));
    const double mse = meanSquaredError(img, out);
    EXPECT_LT(mse, previous) << quality;
    previous = mse;
  }
  Rgb8 out = img;
  // A 48 x 40 image at quality 95 does not fit in 300 bytes. The call must return false and leave
  // the pixels as they were, which the placement sums rely on when a round trip fails. A width of
  // 0 is refused in the same way.
  std::vector<uint8_t> small(300);
  EXPECT_FALSE(jpegRoundTrip(out.px.data(), 3 * out.w, out.w, out.h, small.data(), 300, 1, 0, 95));
  EXPECT_EQ(out.px, img.px);
  EXPECT_FALSE(jpegRoundTrip(out.px.data(), 3 * out.w, 0, out.h, small.data(), 300, 1, 0, 95));
}

TEST(HolmirRGB, AveragesTheRoundTripsOfEveryPlacement) {
  const int w = 29, h = 21;
  const Rgb8 img = testImage(w, h);
  struct Case {
    int step, subsampling, quality, useYCbCr, placements;
  };
  for (const Case& c : {Case{1, 0, 30, 1, 64}, Case{3, 1, 50, 1, 9}, Case{5, 2, 20, 0, 4}, Case{8, 0, 60, 1, 1}}) {
    Planes planes = planesOf(img);
    // This has to be taken before Proc, which overwrites the planes with the averages.
    const Rgb8 input = codecInput(planes, w, h);
    HolmirRGB filter;
    filter.subsampling = c.subsampling;
    filter.shiftStep = c.step;
    filter.quality = static_cast<uint8_t>(c.quality);
    filter.useYCbCr = c.useYCbCr;
    ASSERT_EQ(filter.Proc(planes.ptr), c.placements);
    int count = 0;
    const std::vector<int> sum = referenceSums(input, {c.useYCbCr, c.subsampling, c.quality}, c.step, &count);
    ASSERT_EQ(count, c.placements);
    // The factor is formed from the same float steps as the filter's, because the results are
    // compared for equality. Writing it as two divisions could change the last bit.
    const float scale = 1.0f / (static_cast<float>(count) * 255.5f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(planes.p[ch]->row(y)[x], static_cast<float>(sum[(y * w + x) * 3 + ch]) * scale)
              << "step " << c.step << " at " << x << "," << y << "," << ch;
  }
}

TEST(HolmirRGB, LargeStreamsGrowTheirBuffer) {
  // Noise at a high quality: the streams outgrow their first buffer.
  const int w = 200, h = 170;
  Rgb8 img{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  uint32_t state = 12345;
  // The unsigned arithmetic wraps modulo 2^32, so the noise is the same on every run. The top byte
  // is taken because the low bits of such a generator repeat quickly.
  for (auto& v : img.px) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  Planes planes = planesOf(img);
  const Rgb8 input = codecInput(planes, w, h);
  HolmirRGB filter;
  // A step of 6 visits the offsets -4 and 2, so there are 2 x 2 = 4 placements.
  filter.shiftStep = 6;
  filter.quality = 97;
  ASSERT_EQ(filter.Proc(planes.ptr), 4);
  int count = 0;
  // The filter's colour mode and subsampling are left at their defaults here, and the 1 and 0 have
  // to agree with them.
  const std::vector<int> sum = referenceSums(input, {1, 0, 97}, 6, &count);
  const float scale = 1.0f / (4.0f * 255.5f);
  int changed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int s = sum[(y * w + x) * 3 + c];
        ASSERT_EQ(planes.p[c]->row(y)[x], static_cast<float>(s) * scale) << x << "," << y << "," << c;
        // If the codec left a sample alone, its four placements would add up to exactly 4 times
        // the input byte. More than a third of all samples must differ from that.
        changed += s != 4 * input.at(x, y, c);
      }
  EXPECT_GT(changed, w * h);  // the codec did run
}

TEST(HolmirRGB, PlacementCountFollowsTheStep) {
  // Each axis has 8 / step offsets, rounded up, and the count is their square: step 3 gives 3 x 3
  // = 9 and step 7 gives 2 x 2 = 4. From step 8 on only the offset -4 is left. Entry 0 is a filler
  // so that the step can be the index.
  const int expected[] = {0, 64, 16, 9, 4, 4, 4, 4, 1, 1, 1};
  for (int step = 1; step <= 10; ++step) {
    Planes planes = planesOf(testImage(8, 8));
    HolmirRGB filter;
    filter.shiftStep = step;
    EXPECT_EQ(filter.Proc(planes.ptr), expected[step]) << step;
  }
}

TEST(HolmirRGB, ExtremesAndHalfMapThroughTheByteScale) {
  // Flat planes come back exactly: 0 -> 0, 0.5 -> 127 / 255.5, 1 (and above) -> 255 / 255.5.
  Planes planes = planesOf(testImage(20, 20));
  // 0.5 x 255.5 = 127.75 truncates to 127, and 1.7 is limited to 255. The way back divides by
  // 255.5 as well, so an input of 1 does not return as exactly 1.
  const float in[3] = {0.0f, 0.5f, 1.7f};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 20; ++y) std::fill(planes.p[c]->row(y), planes.p[c]->row(y) + 20, in[c]);
  HolmirRGB filter;
  // Without the colour conversion the three flat channels stay independent, so each one passes the
  // codec without a rounding error from the others.
  filter.useYCbCr = 0;
  filter.quality = 90;
  filter.shiftStep = 4;
  filter.Proc(planes.ptr);
  const float out[3] = {0.0f, 127.0f / 255.5f, 255.0f / 255.5f};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_FLOAT_EQ(planes.p[c]->row(y)[x], out[c]) << c;
}

// Mean step between horizontal neighbours across the 8 x 8 block edges over the mean
// step inside the blocks (green channel): about 1 for an image without block edges.
double blockiness(const Rgb8& img) {
  // A column with x % 8 == 0 is the first of a block, so its step to the left neighbour crosses a
  // block edge. The measure needs an image wider than 8 pixels with some variation inside the
  // blocks, or it divides by zero. It also assumes that the block grid starts at column 0.
  double across = 0, inside = 0;
  long nAcross = 0, nInside = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 1; x < img.w; ++x) {
      const double d = std::abs(img.at(x, y, 1) - img.at(x - 1, y, 1));
      if (x % 8 == 0) {
        across += d;
        ++nAcross;
      } else {
        inside += d;
        ++nInside;
      }
    }
  return (across / nAcross) / (inside / nInside);
}

TEST(HolmirRGB, RemovesBlockArtefacts) {
  // A smooth image saved at a low quality: the filter at that quality flattens the block
  // edges and brings the image closer to the original.
  Rgb8 original{96, 80, std::vector<uint8_t>(96 * 80 * 3)};
  for (int y = 0; y < original.h; ++y)
    for (int x = 0; x < original.w; ++x)
      for (int c = 0; c < 3; ++c)
        original.at(x, y, c) = static_cast<uint8_t>(128 + 80 * std::sin(x * 0.05 + c) * std::cos(y * 0.04));
  Rgb8 saved = original;
  // The image is saved unshifted, so its blocks line up with the columns that blockiness looks at.
  // The filter below gets the same subsampling and quality.
  ASSERT_TRUE(roundTrip(saved, 1, 2, 15));
  Planes planes = planesOf(saved);
  HolmirRGB filter;
  filter.subsampling = 2;
  filter.quality = 15;
  filter.Proc(planes.ptr);
  Rgb8 cleaned = original;
  // Multiplying by 255.5 undoes the filter's output scale and gives the mean byte, which is then
  // rounded to the nearest value.
  for (int y = 0; y < original.h; ++y)
    for (int x = 0; x < original.w; ++x)
      for (int c = 0; c < 3; ++c)
        cleaned.at(x, y, c) = static_cast<uint8_t>(std::lround(planes.p[c]->row(y)[x] * 255.5f));
  EXPECT_GT(blockiness(saved), 1.5);
  EXPECT_LT(blockiness(cleaned), 1.15);
  EXPECT_LT(meanSquaredError(original, cleaned), meanSquaredError(original, saved));
}

TEST(HolmirRGB, SameResultForAnyThreadCountAndOnlyTheRegionChanges) {
  const Rgb8 img = testImage(60, 44);
  Planes one = planesOf(img), many = planesOf(img);
  for (Planes* p : {&one, &many})
    for (GIMG<float>* plane : p->ptr) {
      // The shift also takes its 3 columns and 2 rows off the region. What remains is 60 - 3 - 5 =
      // 52 columns and 44 - 2 - 1 = 41 rows, the x 3 to 54 and y 2 to 42 tested below.
      plane->shiftRoi(3, 2);
      plane->roiWidth -= 5;
      plane->roiHeight -= 1;
    }
  HolmirRGB filter;
  filter.shiftStep = 2;
  // The thread count is shared by the whole process, so it is saved here and put back for the
  // tests that follow.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  filter.Proc(one.ptr);
  // At least four threads are requested, so the second run is a parallel one even where the
  // default is a single thread.
  omp_set_num_threads(std::max(threads, 4));
  filter.Proc(many.ptr);
  omp_set_num_threads(threads);
  const Planes untouched = planesOf(img);
  // The loop covers the whole plane, not just the region, because row(y) still counts from the
  // plane's origin after the region has moved.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        ASSERT_EQ(one.p[c]->row(y)[x], many.p[c]->row(y)[x]);
        const bool inside = x >= 3 && x < 55 && y >= 2 && y < 43;
        if (!inside) {
          ASSERT_EQ(one.p[c]->row(y)[x], untouched.p[c]->row(y)[x]) << x << "," << y;
        }
      }
}

TEST(HolmirRGB, RefusedOrFailedCallsLeaveThePlanesAlone) {
  const Rgb8 img = testImage(24, 16);
  Planes planes = planesOf(img);
  HolmirRGB filter;
  // A step of 0 would never advance over the offsets, so the filter has to refuse it.
  filter.shiftStep = 0;
  EXPECT_THROW(filter.Proc(planes.ptr), std::invalid_argument);
  filter.shiftStep = 4;
  // A region one column narrower in a single plane is enough for a refusal. It is reset
  // afterwards, since the runs below need three equal regions.
  planes.p[2]->roiWidth -= 1;
  EXPECT_THROW(filter.Proc(planes.ptr), std::invalid_argument);
  planes.p[2]->resetRoi();
  const Planes untouched = planesOf(img);
  auto same = [&] {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
          if (planes.p[c]->row(y)[x] != untouched.p[c]->row(y)[x]) return false;
    return true;
  };
  EXPECT_TRUE(same());
  // The flag is global. It has to be cleared again after the runs, or allocations in later tests
  // could fail too.
  imgdetail::plainAllocationFails() = true;
  // The three callbacks build fresh planes, run the filter and compare every sample with the
  // untouched copy.
  const int failures =
      allocationFailuresLeaveDataAlone([&] { planes = planesOf(img); }, [&] { filter.Proc(planes.ptr); }, same);
  imgdetail::plainAllocationFails() = false;
  // At least one failure must have been provoked, otherwise the comparison has proved nothing.
  EXPECT_GT(failures, 0);
}

// Packed pixels ----------------------------------------------------------------------

struct Packed {
  // Both strides count samples, not bytes, and is16 decides which of the two vectors holds the
  // data. The other one stays empty.
  int w, h, pixelStride, rowStride;
  bool is16;
  std::vector<uint8_t> bytes8;
  std::vector<uint16_t> bytes16;
  void* data() { return is16 ? static_cast<void*>(bytes16.data()) : static_cast<void*>(bytes8.data()); }
  int get(int x, int y, int c) const {
    const std::size_t i = static_cast<std::size_t>(y) * rowStride + x * pixelStride + c;
    return is16 ? bytes16[i] : bytes8[i];
  }
};

// 8-bit: the image's bytes; 16-bit: byte x 128 + (x + y) % 128 (the low bits the codec
// never sees). Padding samples hold 77.
Packed packedOf(const Rgb8& img, bool is16, int pixelStride) {
  // Five extra samples end each row, so code that confuses the row stride with the width times the
  // pixel stride shows up.
  Packed p{img.w, img.h, pixelStride, img.w * pixelStride + 5, is16, {}, {}};
  const std::size_t n = static_cast<std::size_t>(p.rowStride) * img.h;
  if (is16)
    p.bytes16.assign(n, 77);
  else
    p.bytes8.assign(n, 77);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = static_cast<std::size_t>(y) * p.rowStride + x * pixelStride + c;
        // The largest value is 255 x 128 + 127 = 32767, so the samples use 15 bits and dividing by
        // 128 gives the byte back.
        if (is16)
          p.bytes16[i] = static_cast<uint16_t>(img.at(x, y, c) * 128 + (x + y) % 128);
        else
          p.bytes8[i] = img.at(x, y, c);
      }
  return p;
}

TEST(JpegArtefactPacked, TruncatedAverageOfThePlacementsInEitherSampleSize) {
  const Rgb8 img = testImage(27, 19);
  struct Case {
    bool is16;
    int pixelStride, quality, options, step;
    JpegCodecSettings codec;
  };
  // The low four bits of the options select the subsampling and 0x10 turns the colour conversion
  // off, so 0x12 means {0, 2}. Higher bits are ignored, as 0x101 shows. The quality keeps its low
  // byte only: 0x150 becomes 0x50, which is 80.
  const Case cases[] = {{false, 3, 40, 0x00, 3, {1, 0, 40}},   {false, 4, 0x150, 0x12, 2, {0, 2, 0x50}},
                        {true, 3, 60, 0x101, 4, {1, 1, 60}},   {true, 4, 35, 0x07, 8, {1, 7, 35}}};
  for (const Case& c : cases) {
    Packed p = packedOf(img, c.is16, c.pixelStride);
    const Packed before = p;
    int count = 0;
    const std::vector<int> sum = referenceSums(img, c.codec, c.step, &count);
    ASSERT_EQ(vp_holmir(c.is16, p.data(), c.pixelStride, p.rowStride, img.w, img.h, c.quality, c.options, c.step),
              count);
    // A 16-bit result is the mean byte times 128. With 4 placements the factor is 32, so a sum of
    // 801 gives 25632 and keeps the fraction of the mean.
    const float scale = (c.is16 ? 128.0f : 1.0f) / static_cast<float>(count);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < p.rowStride; ++x) {
        // Here x runs over the raw samples of a row. For a pixel stride of 4, sample 7 is the
        // fourth of pixel 1 and has to stay as it was, like the padding behind the last pixel.
        const int pixel = x / c.pixelStride, c3 = x % c.pixelStride;
        if (pixel >= img.w || c3 >= 3) {
          ASSERT_EQ(p.get(0, y, x), before.get(0, y, x));  // padding and fourth samples
          continue;
        }
        // The average is truncated, not rounded, and the float steps follow the same order as the
        // filter's so that the integers agree.
        const int want = static_cast<int>(static_cast<float>(sum[(y * img.w + pixel) * 3 + c3]) * scale);
        ASSERT_EQ(p.get(pixel, y, c3), want) << c.is16 << " " << pixel << "," << y << "," << c3;
      }
  }
}

TEST(JpegArtefactPacked, SixteenBitTopValuesEnterAs255) {
  Rgb8 flat{16, 16, std::vector<uint8_t>(16 * 16 * 3)};
  Packed p = packedOf(flat, true, 3);
  const uint16_t values[3] = {32767, 32640, 12345};  // -> 255, 255, 96 in the codec
  for (std::size_t i = 0; i < p.bytes16.size(); ++i) p.bytes16[i] = values[i % 3];
  // The buffer was made with rows of 53 samples but is refilled and used as tight rows of 16 x 3 =
  // 48. This line makes get() use the stride that is passed to the filter.
  p.rowStride = 48;
  vp_holmir(1, p.data(), 3, 48, 16, 16, 90, 0x10, 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(p.get(x, y, 0), 32640);
      EXPECT_EQ(p.get(x, y, 1), 32640);
      EXPECT_EQ(p.get(x, y, 2), 96 * 128);
    }
}

TEST(JpegArtefactPacked, FailedRoundTripsStillCount) {
  // A buffer too small for any stream: every placement sums the placed image itself.
  const Rgb8 img = testImage(13, 9);
  IMG3<uint8_t> rgb(img.w, img.h);
  for (int y = 0; y < img.h; ++y) std::copy_n(&img.px[static_cast<std::size_t>(y) * img.w * 3], img.w * 3, rgb.row(y));
  IMG<uint16_t, 3> sum(img.w, img.h);
  for (int y = 0; y < img.h; ++y) std::fill(sum.row(y), sum.row(y) + 3 * img.w, uint16_t{0});
  const IMG3<uint8_t> canvas(img.w + 8, img.h + 8);  // the filter's canvas has this step
  // The value is negative: added to the canvas's step * height bytes it comes to 40, too few for
  // any JPEG stream.
  const int tiny = 40 - canvas.step * canvas.height;
  // A failed round trip leaves the canvas as it was placed, yet it still adds to the sum and the
  // count. Step 2 gives 16 placements, so every sum must be 16 times the input byte, at most 4080.
  ASSERT_EQ(sumJpegPlacements(rgb, {}, 2, tiny, 401, sum), 16);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < 3 * img.w; ++x) ASSERT_EQ(sum.row(y)[x], 16 * img.px[static_cast<std::size_t>(y) * img.w * 3 + x]);
}

TEST(JpegArtefactPacked, RefusesBadArgumentsAndLeavesEmptyImagesAlone) {
  const Rgb8 img = testImage(10, 6);
  Packed p = packedOf(img, false, 3);
  const Packed before = p;
  const float t[3] = {0.1f, 0.1f, 0.1f}, a[3] = {2, 2, 2};
  // The refused calls have, in turn, a step of 0, a pixel stride below three channels, a row
  // stride of 20 for rows that need 30 samples, a null pointer and a negative step.
  EXPECT_THROW(vp_holmir(0, p.data(), 3, p.rowStride, 10, 6, 50, 0, 0), std::invalid_argument);
  EXPECT_THROW(vp_holmir(0, p.data(), 2, p.rowStride, 10, 6, 50, 0, 1), std::invalid_argument);
  EXPECT_THROW(vp_holmir(0, p.data(), 3, 20, 10, 6, 50, 0, 1), std::invalid_argument);
  EXPECT_THROW(vp_holmir(0, nullptr, 3, p.rowStride, 10, 6, 50, 0, 1), std::invalid_argument);
  EXPECT_THROW(vp_holmirEdge(0, p.data(), 3, p.rowStride, 10, 6, 50, 0, -2, t, a), std::invalid_argument);
  // The placement count depends on the step alone, so an empty image still reports 9 for step 3
  // and 64 for step 1 while no byte is touched.
  EXPECT_EQ(vp_holmir(0, p.data(), 3, p.rowStride, 0, 6, 50, 0, 3), 9);
  EXPECT_EQ(vp_holmirEdge(0, p.data(), 3, p.rowStride, 10, 0, 50, 0, 1, t, a), 64);
  EXPECT_EQ(p.bytes8, before.bytes8);
}

TEST(JpegArtefactPacked, EdgeStepRunsOnTheRoundedAverageOnlyWhenAsked) {
  struct Case {
    int w, h;
    bool is16;
    float thresholds[3], amounts[3];
    bool edges;
  };
  // A single threshold above 0.05 or a single amount of 1.5 is enough to switch the edge step on.
  // With amounts of 1, thresholds up to 0.049 leave it off.
  const Case cases[] = {
      {40, 36, false, {0.049f, 0.04f, 0.0f}, {1.0f, 1.0f, 1.0f}, false},
      {40, 36, false, {0.0f, 0.05f, 0.0f}, {1.0f, 1.0f, 1.0f}, true},  // 0.05f is above 0.05
      {40, 36, false, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.5f}, true},
      {40, 36, true, {0.06f, 0.2f, 0.0f}, {0.5f, 0.5f, 0.5f}, true},
      {14, 12, false, {3.0f, 3.0f, 3.0f}, {2.0f, 2.0f, 2.0f}, true},  // too small to filter: rounding only
  };
  for (const Case& c : cases) {
    const Rgb8 img = testImage(c.w, c.h);
    Packed p = packedOf(img, c.is16, 3);
    Packed plain = p;
    const int count = vp_holmirEdge(c.is16, p.data(), 3, p.rowStride, c.w, c.h, 45, 0x01, 2, c.thresholds, c.amounts);
    ASSERT_EQ(count, 16);
    vp_holmir(c.is16, plain.data(), 3, plain.rowStride, c.w, c.h, 45, 0x01, 2);
    // With the edge step off the result must equal the plain filter's truncated average, byte for
    // byte.
    if (!c.edges) {
      EXPECT_EQ(p.bytes8, plain.bytes8);
      continue;
    }
    // With the edge step on the average is rounded to the nearest integer before filtering: a sum
    // of 1004 over 16 placements is 62.75 and becomes 63, where the plain filter gives 62.
    int n = 0;
    const std::vector<int> sum = referenceSums(img, {1, 1, 45}, 2, &n);
    const float scale = (c.is16 ? 128.0f : 1.0f) / static_cast<float>(n);
    const int top = c.is16 ? 32767 : 255;
    for (int ch = 0; ch < 3; ++ch) {
      // Signed 16-bit samples hold both ranges, since the largest average is 255 x 128 = 32640,
      // and they leave room for negative overshoot.
      PlaneImage<int16_t> plane;
      allocPlaneImage(&plane, c.w, c.h);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          plane.row(y)[x] = static_cast<int16_t>(std::nearbyint(sum[(y * c.w + x) * 3 + ch] * scale));
      // The passes run from the coarse scale 4 down to 1, each on the result of the one before, so
      // their order matters. Entry k of the thresholds and amounts belongs to pass k.
      const float scales[3] = {4, 2, 1};
      for (int k = 0; k < 3; ++k) {
        const float sigma[2] = {scales[k], scales[k]};
        // Thresholds are given in 8-bit units and grow by 128 with 16-bit samples. The amounts are
        // plain factors and stay as they are.
        vdwledgeSerial_16s_C1IR(plane, sigma, 0, 4, c.thresholds[k] * (c.is16 ? 128.0f : 1.0f), 3.0f, c.amounts[k],
                                0.1f);
      }
      // The edge step can push values past either end, so the expected result is limited to 0 and
      // to 255 or 32767 before it is compared.
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          ASSERT_EQ(p.get(x, y, ch), std::clamp<int>(plane.row(y)[x], 0, top)) << x << "," << y << "," << ch;
      freePlaneImage(&plane);
    }
  }
}

}  // namespace
