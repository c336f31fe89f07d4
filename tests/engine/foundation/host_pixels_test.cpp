/*
 * Checks the conversion between host pixel buffers of numbered types and float images or planes,
 * in both directions. Host builds a padded, prefilled buffer and reaches its samples through
 * pixelAddress; Planes holds three float planes in the pointer-array form that the plane functions
 * take. The round-trip tests put known samples, import them, compare the floats, then export into
 * a fresh Host and compare integers. Whole-image imports add 0.49 of a code step, while region
 * imports add nothing. The last test drives shared allocation failure switches, which it must
 * reset.
 */
#include "foundation/host_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

TEST(HostPixels, PixelTypeRules) {
  // Gray types 7 and 8 report no pixel size, yet pixelAddress still steps by their sample size.
  // With step 1000 and pixel (5, 7), type 6 gives 7000 + 5 * 8 = 7040. Types without channels give
  // a null address.
  struct Row { int type, channels, sampleBytes, pixelBytes, addressBytes; };
  const Row rows[] = {{1, 3, 1, 3, 3}, {3, 3, 2, 6, 6}, {5, 3, 1, 4, 4}, {6, 3, 2, 8, 8},
                      {7, 1, 1, 0, 1}, {8, 1, 2, 0, 2}, {2, 0, 1, 0, 0}, {4, 0, 1, 0, 0},
                      {0, 0, 1, 0, 0}, {-1, 0, 1, 0, 0}};
  uint8_t buffer[1];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(pixelTypeChannels(r.type), r.channels);
    EXPECT_EQ(pixelTypeSampleBytes(r.type), r.sampleBytes);
    EXPECT_EQ(pixelTypePixelBytes(r.type), r.pixelBytes);
    uint8_t* p = pixelAddress(r.type, buffer, 1000, 5, 7);
    if (r.addressBytes == 0)
      EXPECT_EQ(p, nullptr);
    else
      EXPECT_EQ(p - buffer, 7000 + 5 * r.addressBytes);
  }
}

TEST(HostPixels, PixelAddressDoesNotOverflowInt) {
  // Both terms are 2^32 here, so the row and column offsets must each be widened before the
  // multiplication, not only when they are summed.
  uint8_t* base = nullptr;
  EXPECT_EQ(pixelAddress(6, base + 0, 1 << 30, 1 << 29, 4) - base,
            4 * (std::ptrdiff_t{1} << 30) + 8 * (std::ptrdiff_t{1} << 29));
}

TEST(HostPixels, RoundingHelpers) {
  // Multiples stay as they are. The negative rows fit a division that truncates toward zero
  // followed by one step up: -5 / 16 is 0, which gives 16, and -17 / 16 is -1, which gives 0.
  struct Case { int v, up16, upEven; };
  for (Case c : {Case{0, 0, 0}, Case{1, 16, 2}, Case{16, 16, 16}, Case{17, 32, 18}, Case{31, 32, 32},
                 Case{-5, 16, -2}, Case{-17, 0, -14}}) {
    EXPECT_EQ(roundUp16(c.v), c.up16) << c.v;
    EXPECT_EQ(roundUpEven(c.v), c.upEven) << c.v;
  }
}

// A host buffer of w x h pixels of a type, with a row step padded by `pad` bytes and
// every byte preset to `fill`.
struct Host {
  // bytes is sized from step, and members are initialised in declaration order, so step must stay
  // declared before it.
  int type, w, h, step;
  std::vector<uint8_t> bytes;
  // A gray type has pixel size 0, so the row width falls back to the sample size: type 8 at width
  // 4 takes 4 * 2 + 6 = 14 bytes.
  Host(int t, int width, int height, int pad = 6, uint8_t fill = 0xee)
      : type(t), w(width), h(height),
        step(width * (pixelTypePixelBytes(t) ? pixelTypePixelBytes(t) : pixelTypeSampleBytes(t)) + pad),
        bytes(static_cast<size_t>(step) * height, fill) {}
  uint8_t* at(int x, int y) {
    uint8_t* p = pixelAddress(type, bytes.data(), step, x, y);
    if (!p) throw std::logic_error("pixel type without samples");
    return p;
  }
  // Colour sample c (0..2) or the gray sample (c = 0) of pixel (x, y).
  int get(int x, int y, int c) {
    // Colour starts at sample 1 in types 5 and 6, so c = 0 skips the unused leading sample.
    const int first = (type == 5 || type == 6) ? 1 : 0;
    if (pixelTypeSampleBytes(type) == 1) return at(x, y)[first + c];
    uint16_t v;
    // memcpy reads the two bytes without casting the byte pointer, and the unsigned type keeps
    // 32768 positive.
    std::memcpy(&v, at(x, y) + 2 * (first + c), 2);
    return v;
  }
  void put(int x, int y, int c, int value) {
    const int first = (type == 5 || type == 6) ? 1 : 0;
    if (pixelTypeSampleBytes(type) == 1) {
      at(x, y)[first + c] = static_cast<uint8_t>(value);
    } else {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(at(x, y) + 2 * (first + c), &v, 2);
    }
  }
  int leadingSample(int x, int y) {  // byte 0 or 16-bit sample 0 of types 5 and 6
    if (type == 5) return at(x, y)[0];
    uint16_t v;
    std::memcpy(&v, at(x, y), 2);
    return v;
  }
};

// owned frees the planes and p only mirrors it, so an entry of p must not be replaced or deleted.
struct Planes {
  std::unique_ptr<GIMG<float>> owned[3];
  GIMG<float>* p[3];
  Planes(int w, int h) {
    for (int c = 0; c < 3; ++c) {
      owned[c] = std::make_unique<GIMG<float>>(w, h);
      p[c] = owned[c].get();
    }
  }
  float at(int c, int x, int y) { return p[c]->row(y)[x]; }
};

// The factor between code values and floats. In 8-bit types it is 256 while the largest sample is
// 255, so white imports just below 1; in 16-bit types 32768 is both.
int fullScale(int type) { return pixelTypeSampleBytes(type) == 1 ? 256 : 32768; }

// Every colour type, through the image form and the plane form: sample values import
// as (v + 0.49) / scale into the right channel and export back unchanged; the unused
// leading sample of types 5 and 6 is neither read nor written.
TEST(HostPixels, ColourRoundTripThroughImageAndPlanes) {
  for (int type : {1, 3, 5, 6}) {
    SCOPED_TRACE(type);
    const int w = 7, h = 3, s = fullScale(type);
    const int top = s == 256 ? 255 : 32768;
    Host src(type, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) src.put(x, y, c, (x * 37 + y * 11 + c * 101) % (top + 1));
    // The pattern reaches only 446 in 16-bit types, so full scale is placed by hand. It overwrites
    // the pattern's zero, which the next line puts elsewhere.
    src.put(0, 0, 0, top);
    src.put(1, 0, 2, 0);

    IMG3<float> img(w, h);
    ASSERT_EQ(importHostImage3f(type, src.bytes.data(), src.step, 0, 0, &img), 1);
    Planes planes(w, h);
    ASSERT_EQ(importPlanes3f(type, src.bytes.data(), src.step, planes.p), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          // s is a power of two, so dividing before the addition rounds just as dividing after it
          // would, and the floats can be compared exactly.
          const float expected = src.get(x, y, c) / float(s) + 0.49f / s;
          ASSERT_EQ(img.row(y)[3 * x + c], expected) << x << "," << y << "," << c;
          ASSERT_EQ(planes.at(c, x, y), expected);
        }

    Host viaImage(type, w, h), viaPlanes(type, w, h);
    // Each source is exported once, because export scales its samples in place: 255.49 / 256
    // becomes 255.49, which is written as 255. Another export would scale it again.
    ASSERT_EQ(exportImage3f(&img, type, viaImage.bytes.data(), viaImage.step), 1);
    ASSERT_EQ(exportPlanes3f(planes.p, type, viaPlanes.bytes.data(), viaPlanes.step), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(viaImage.get(x, y, c), src.get(x, y, c));
          ASSERT_EQ(viaPlanes.get(x, y, c), src.get(x, y, c));
        }
        if (type == 5 || type == 6) {
          const int untouched = type == 5 ? 0xee : 0xeeee;
          EXPECT_EQ(viaImage.leadingSample(x, y), untouched);
          EXPECT_EQ(viaPlanes.leadingSample(x, y), untouched);
        }
      }
    // Exporting leaves the source multiplied to code values.
    EXPECT_FLOAT_EQ(img.row(0)[0], top + 0.49f);
    EXPECT_FLOAT_EQ(planes.at(0, 0, 0), top + 0.49f);
  }
}

TEST(HostPixels, ImportFromAnOffsetPixel) {
  Host src(1, 6, 4);
  src.put(2, 1, 0, 10);
  src.put(3, 2, 2, 20);
  IMG3<float> img(2, 2);
  // Source pixel (2, 1) becomes destination (0, 0), so sample 2 of source pixel (3, 2) lands in
  // row 1 at index 3 * 1 + 2 = 5.
  ASSERT_EQ(importHostImage3f(1, src.bytes.data(), src.step, 2, 1, &img), 1);
  EXPECT_EQ(img.row(0)[0], 10.49f / 256);
  EXPECT_EQ(img.row(1)[5], 20.49f / 256);
}

TEST(HostPixels, GrayRoundTripAndExportClamps) {
  for (int type : {7, 8}) {
    SCOPED_TRACE(type);
    Host src(type, 4, 2);
    const int top = type == 7 ? 255 : 32768;
    for (int x = 0; x < 4; ++x) {
      // Row 0 holds the highest codes and row 1 the lowest; at both ends the added 0.49 must round
      // away again on export.
      src.put(x, 0, 0, top - x);
      src.put(x, 1, 0, x);
    }
    GIMG<float> plane(4, 2);
    ASSERT_EQ(importGrayPlane(type, src.bytes.data(), src.step, &plane), 1);
    EXPECT_EQ(plane.row(0)[0], (top + 0.49f) / fullScale(type));
    Host out(type, 4, 2);
    ASSERT_EQ(exportGrayPlane(&plane, type, out.bytes.data(), out.step), 1);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(out.get(x, 0, 0), top - x);
      EXPECT_EQ(out.get(x, 1, 0), x);
    }
  }
}

// Float samples above full scale export as 32768 in 16-bit types (and 255 in 8-bit);
// negative ones as 0; halves round to even.
TEST(HostPixels, ExportSaturatesClampsAndRoundsHalfToEven) {
  struct Case { int type; float value; int expected; };
  // Scaling comes first: 2.5f / 32768 becomes 2.5 and goes to 2, while 3.5 goes to 4. The 16-bit
  // ceiling is a rule of its own, since 1.7 * 32768 = 55705 would still fit an unsigned 16-bit
  // sample.
  const Case cases[] = {
      {3, 1.5f, 32768},   {3, -0.25f, 0},      {3, 2.5f / 32768, 2},  {3, 3.5f / 32768, 4},
      {8, 1.0001f, 32768}, {8, 3.0f, 32768},   {6, 1.7f, 32768},      {1, 1.2f, 255},
      {1, -1.0f, 0},       {1, 0.5f / 256, 0}, {1, 1.5f / 256, 2},    {7, 254.5f / 256, 254},
      {5, 2.0f, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
    Host out(c.type, 2, 1);
    if (pixelTypeChannels(c.type) == 1) {
      GIMG<float> plane(2, 1);
      plane.row(0)[0] = plane.row(0)[1] = c.value;
      ASSERT_EQ(exportGrayPlane(&plane, c.type, out.bytes.data(), out.step), 1);
      EXPECT_EQ(out.get(1, 0, 0), c.expected);
    } else {
      IMG3<float> img(2, 1);
      for (int i = 0; i < 6; ++i) img.row(0)[i] = c.value;
      ASSERT_EQ(exportImage3f(&img, c.type, out.bytes.data(), out.step), 1);
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out.get(1, 0, ch), c.expected);
    }
  }
}

TEST(HostPixels, RawPlaneExportUsesEachPlanesStep) {
  std::vector<float> a(4 * 2, 1.0f / 256), b(8 * 2, 2.0f / 256), c(4 * 2, 3.0f / 256);
  c[4 + 2] = 200.0f / 256;
  float* const planes[3] = {a.data(), b.data(), c.data()};
  // Steps are in bytes: 16 is four floats and 32 is eight, although only three columns are
  // exported. c[4 + 2] is therefore row 1, column 2 of the third plane.
  const int steps[3] = {16, 32, 16};
  const prim::Size size{3, 2};
  Host out(1, 3, 2);
  ASSERT_EQ(exportPlaneBuffers3f(planes, steps, &size, 1, out.bytes.data(), out.step), 1);
  EXPECT_EQ(out.get(0, 0, 0), 1);
  EXPECT_EQ(out.get(2, 1, 1), 2);
  EXPECT_EQ(out.get(2, 1, 2), 200);
  EXPECT_EQ(out.bytes[3 * 3], 0xee);  // row padding untouched
}

TEST(HostPixels, UnknownTypesTouchNothing) {
  Host host(1, 2, 2);
  IMG3<float> img(2, 2);
  // Only row 0 is cleared, because the check below reads its first sample to see that no import
  // wrote to the image.
  std::memset(img.row(0), 0, 2 * 3 * sizeof(float));
  GIMG<float> gray(2, 2);
  Planes planes(2, 2);
  for (int type : {0, 2, 4, 9}) {
    EXPECT_EQ(importHostImage3f(type, host.bytes.data(), host.step, 0, 0, &img), 0);
    EXPECT_EQ(exportImage3f(&img, type, host.bytes.data(), host.step), 0);
    EXPECT_EQ(importPlanes3f(type, host.bytes.data(), host.step, planes.p), 0);
    EXPECT_EQ(exportPlanes3f(planes.p, type, host.bytes.data(), host.step), 0);
    EXPECT_EQ(importHostRegion3f(type, host.bytes.data(), host.step, 2, 2, 0, 0, planes.p), 0);
  }
  // Colour types are not gray types and the reverse.
  EXPECT_EQ(importGrayPlane(1, host.bytes.data(), host.step, &gray), 0);
  EXPECT_EQ(exportGrayPlane(&gray, 3, host.bytes.data(), host.step), 0);
  EXPECT_EQ(importGrayRegion(5, host.bytes.data(), host.step, 2, 2, 0, 0, &gray), 0);
  EXPECT_EQ(importPlanes3f(7, host.bytes.data(), host.step, planes.p), 0);
  EXPECT_EQ(img.row(0)[0], 0.0f);
  for (uint8_t b : host.bytes) EXPECT_EQ(b, 0xee);
}

// 8-bit 255 -> float -> 255, and exactly 255/256 through the clipped import.
TEST(HostPixels, Full8BitValueRoundTrips) {
  Host src(7, 1, 1);
  src.put(0, 0, 0, 255);
  GIMG<float> plane(1, 1);
  importGrayPlane(7, src.bytes.data(), src.step, &plane);
  EXPECT_EQ(plane.row(0)[0], (255 + 0.49f) / 256);
  Host out(7, 1, 1);
  exportGrayPlane(&plane, 7, out.bytes.data(), out.step);
  EXPECT_EQ(out.get(0, 0, 0), 255);

  GIMG<float> region(1, 1);
  importGrayRegion(7, src.bytes.data(), src.step, 1, 1, 0, 0, &region);
  EXPECT_EQ(region.row(0)[0], 255.0f / 256);
}

// A 16-bit sample of full scale (32768) is white, not a negative value, in every form.
TEST(HostPixels, FullScale16BitSampleImportsAsOne) {
  for (int type : {3, 6}) {
    Host src(type, 1, 1);
    for (int c = 0; c < 3; ++c) src.put(0, 0, c, 32768);
    IMG3<float> img(1, 1);
    importHostImage3f(type, src.bytes.data(), src.step, 0, 0, &img);
    Planes planes(1, 1), region(1, 1);
    importPlanes3f(type, src.bytes.data(), src.step, planes.p);
    importHostRegion3f(type, src.bytes.data(), src.step, 1, 1, 0, 0, region.p);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(img.row(0)[c], 1.0f + 0.49f / 32768) << type;
      EXPECT_EQ(planes.at(c, 0, 0), 1.0f + 0.49f / 32768) << type;
      EXPECT_EQ(region.at(c, 0, 0), 1.0f) << type;
    }
  }
}

// A 16 x 8 block at x = imageWidth - 10, y = imageHeight - 5: 10 columns and 5 rows
// come from the image, the rest repeats the last column and row.
TEST(HostPixels, RegionImportClipsAndReplicatesEdges) {
  const int iw = 30, ih = 20, x0 = iw - 10, y0 = ih - 5;
  for (int type : {1, 3, 5, 6, 7, 8}) {
    SCOPED_TRACE(type);
    Host src(type, iw, ih);
    const int channels = pixelTypeChannels(type);
    // The pattern peaks at 29 + 57 + 100 = 186, so nothing wraps and neighbouring columns and rows
    // differ, which exposes a wrong clip.
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x)
        for (int c = 0; c < channels; ++c) src.put(x, y, c, (x + 3 * y + 50 * c) % 256);
    Planes planes(16, 8);
    const int rc = channels == 1
                       ? importGrayRegion(type, src.bytes.data(), src.step, iw, ih, x0, y0, planes.p[0])
                       : importHostRegion3f(type, src.bytes.data(), src.step, iw, ih, x0, y0, planes.p);
    ASSERT_EQ(rc, 1);
    for (int c = 0; c < channels; ++c)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
          // Block column 9 is image column 29; columns 10 to 15 repeat it, and block rows 5 to 7
          // repeat image row 19.
          const int sx = std::min(x0 + x, iw - 1), sy = std::min(y0 + y, ih - 1);
          ASSERT_EQ(planes.at(c, x, y), src.get(sx, sy, c) / float(fullScale(type))) << c << " " << x << "," << y;
        }
  }
}

TEST(HostPixels, ImportPlanesAtMakesPlanesOfTheBlockSize) {
  Host src(3, 8, 8);
  src.put(3, 2, 1, 1000);
  // The array holds raw pointers because importPlanesAt fills in missing planes; whatever it holds
  // at the end is freed by the test.
  auto* keep = new GIMG<float>(4, 5);
  GIMG<float>* planes[3] = {keep, new GIMG<float>(9, 9), nullptr};
  EXPECT_EQ(importPlanesAt(3, src.bytes.data(), src.step, 123, 456, 3, 2, 4, 5, planes), 3);
  EXPECT_EQ(planes[0], keep);  // already of that size: reused
  for (GIMG<float>* p : planes) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 4);
    EXPECT_EQ(p->height, 5);
  }
  EXPECT_EQ(planes[1]->row(0)[0], 1000.49f / 32768);
  // Another type still makes the planes but imports nothing.
  EXPECT_EQ(importPlanesAt(2, src.bytes.data(), src.step, 0, 0, 0, 0, 2, 2, planes), 0);
  for (GIMG<float>* p : planes) {
    EXPECT_EQ(p->width, 2);
    p->release();
    delete p;
  }
}

TEST(HostPixels, CanAllocateImagesCreatesAtMostEight) {
  EXPECT_EQ(canAllocateImages(64, 64, 0), 1);
  EXPECT_EQ(canAllocateImages(64, 64, -3), 1);
  EXPECT_EQ(canAllocateImages(64, 64, 20), 1);
  // With the allocators failing, the first creation throws its code.
  prim::setAllocationFailure(true);
  // Images have two allocation routes, so both must fail before a creation can throw.
  imgdetail::plainAllocationFails() = true;
  int code = 0;
  try {
    canAllocateImages(6000, 10, 3);
  } catch (int c) {
    code = c;
  }
  prim::setAllocationFailure(false);
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(code, 112);

  // The images eight need are enough for twenty; one fewer is not.
  imgdetail::plainAllocationFails() = true;
  // Runs one probe with the given number of allocations allowed to succeed, and clears the limit
  // afterwards so that probes do not affect each other.
  const auto fitsAfter = [](long successes, int n) {
    prim::setAllocationFailureAfter(successes);
    bool ok = true;
    try {
      canAllocateImages(64, 64, n);
    } catch (int) {
      ok = false;
    }
    prim::setAllocationFailure(false);
    return ok;
  };
  // Counting up from 0 finds the smallest budget that eight images need, so the test does not
  // depend on how many allocations one image makes.
  long eight = 0;
  while (!fitsAfter(eight, 8)) ++eight;
  EXPECT_GT(eight, 7);
  EXPECT_TRUE(fitsAfter(eight, 20));
  EXPECT_FALSE(fitsAfter(eight - 1, 20));
  EXPECT_FALSE(fitsAfter(eight - 1, 8));
  imgdetail::plainAllocationFails() = false;
}

}  // namespace
