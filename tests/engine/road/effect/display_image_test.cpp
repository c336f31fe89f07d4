/*
 * Tests the conversion of host images to BGRA display pixels, with and without ICC profiles, and
 * the in-place profile conversion beneath it. A test builds a host image, converts it into a
 * prefilled display buffer, and compares the result with hand-worked values, another conversion
 * path or a plane-by-plane resize. Padding on both sides and the fill value reveal writes outside
 * the requested area. Thread counts and allocation switches are process-wide, so tests that change
 * them put them back for those that follow.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/icc_convert.h"
#include "foundation/img.h"
#include "road/effect/display_image.h"
#include "engine_lib.h"
#include "icc_profiles.h"
#include "prim/resize.h"
#include "vlisorbel30.h"

namespace {

// Prefill of each display buffer: a byte that still holds it after a call is taken as not written.
constexpr uint8_t kUntouched = 0xA5;

// A host image with its own storage; rowBytes padded past the pixels.
struct HostImage {
  // The descriptor's data pointer aims into this vector, so the vector must not be resized. Moving
  // the struct keeps the pointer valid, but a copy would still point at the source's bytes.
  std::vector<uint8_t> bytes;
  VLPSImage desc{};
  HostImage(int type, int w, int h, int pixelBytes) {
    desc.pixelType = type;
    desc.width = w;
    desc.height = h;
    desc.rowBytes = w * pixelBytes + 16;
    desc.reserved = 1;
    bytes.assign(static_cast<size_t>(desc.rowBytes) * h, 0);
    desc.data = bytes.data();
  }
  uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * desc.rowBytes; }
  // Sample offsets count in 16-bit units: pixel 1, sample 2 of a 3-sample pixel lies at byte 2 *
  // (3 + 2) = 10. The copy goes through memcpy because the storage is bytes.
  void set16(int x, int y, int sample, int pixelSamples, uint16_t v) {
    std::memcpy(row(y) + 2 * (x * pixelSamples + sample), &v, 2);
  }
};

// Each row carries 8 padding bytes after its pixels. The member order matters: rowBytes is
// initialised before px, whose size is computed from it.
struct Display {
  int w, h, rowBytes;
  std::vector<uint8_t> px;
  Display(int w_, int h_) : w(w_), h(h_), rowBytes(4 * w_ + 8), px(static_cast<size_t>(rowBytes) * h_, kUntouched) {}
  uint8_t* data() { return px.data(); }
  const uint8_t* at(int x, int y) const { return px.data() + static_cast<size_t>(y) * rowBytes + 4 * x; }
};

// 8-bit RGB gradient image.
HostImage gradient(int w, int h) {
  // Both sides must be at least 2, as the ramps divide by w - 1 and h - 1. The third channel runs
  // from 64 to 191, so it differs from the other two at the corners.
  HostImage img(1, w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x + y) * 127 / (w + h - 2) + 64);
    }
  return img;
}

TEST(DisplayImage, SixteenBitSamplesShiftAndClampIntoBgra) {
  HostImage img(3, 3, 1, 6);
  // Each sample is shifted right by 7 and capped at 255: 32768 gives 256 and so 255, 32767 gives
  // 255, 128 gives 1, 127 gives 0 and 65535 gives 511, again capped.
  const uint16_t values[3][3] = {{32768, 32767, 128}, {0, 127, 255 << 7}, {65535, 1000, 256}};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) img.set16(x, 0, c, 3, values[x][c]);
  const uint8_t want[3][4] = {{1, 255, 255, 255}, {255, 0, 0, 255}, {2, 7, 255, 255}};  // B, G, R, A
  const IccProfilePair none{};
  // A null pair and a pair without profiles must both match the plain conversion. The cast gives
  // the list one element type, which a bare nullptr would not.
  for (const IccProfilePair* profiles : {static_cast<const IccProfilePair*>(nullptr), &none}) {
    Display d(3, 1), icc(3, 1);
    ASSERT_EQ(PSImage2QImage(&img.desc, d.data(), d.rowBytes, 3, 1, 1.0f), 1);
    ASSERT_EQ(PSImageICC2QImage(profiles, &img.desc, icc.data(), icc.rowBytes, 3, 1, 1.0f), 1);
    for (int x = 0; x < 3; ++x)
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.at(x, 0)[i], want[x][i]) << x << "," << i;
        EXPECT_EQ(icc.at(x, 0)[i], want[x][i]) << x << "," << i;
      }
  }
}

TEST(DisplayImage, SameSizeWritesOnlyTheClippedArea) {
  HostImage img = gradient(6, 4);
  Display d(6, 4);
  // A scale of 1.005 still counts as the same size, so pixels are copied one to one; the 4 x 3
  // limit leaves columns 4 and 5 and row 3 alone.
  ASSERT_EQ(PSImage2QImage(&img.desc, d.data(), d.rowBytes, 4, 3, 1.005f), 1);
  EXPECT_EQ(d.at(3, 2)[2], img.row(2)[9]);  // R of pixel (3, 2)
  // Blue is the third source byte of pixel 3, at 3 * 3 + 2 = 11, and the first display byte.
  EXPECT_EQ(d.at(3, 2)[0], img.row(2)[11]);
  EXPECT_EQ(d.at(4, 0)[0], kUntouched);
  EXPECT_EQ(d.at(0, 3)[3], kUntouched);
  EXPECT_EQ(d.px[4 * 6], kUntouched);  // row padding
}

TEST(DisplayImage, FourAndEightBytePixelsReadTheirColourSamples) {
  HostImage four(5, 2, 1, 4);
  // The leading 9 of each pixel is not a colour and must not appear in the output; bytes 1 to 3
  // are R, G and B.
  const uint8_t px4[8] = {9, 10, 20, 30, 9, 40, 50, 60};
  std::memcpy(four.row(0), px4, 8);
  HostImage eight(6, 2, 1, 8);
  for (int x = 0; x < 2; ++x) {
    eight.set16(x, 0, 0, 4, 65535);
    // Shifted up by 7 so that the conversion brings back 10 to 60, the same colours as the 4-byte
    // image: the last sample is 60 << 7 = 7680. The leading sample of 65535 would show as 255 if
    // it were read.
    for (int c = 0; c < 3; ++c) eight.set16(x, 0, c + 1, 4, static_cast<uint16_t>((10 * (3 * x + c + 1)) << 7));
  }
  for (HostImage* img : {&four, &eight}) {
    Display d(2, 1);
    ASSERT_EQ(PSImage2QImage(&img->desc, d.data(), d.rowBytes, 2, 1, 1.0f), 1) << img->desc.pixelType;
    const uint8_t want[2][4] = {{30, 20, 10, 255}, {60, 50, 40, 255}};
    for (int x = 0; x < 2; ++x)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(d.at(x, 0)[i], want[x][i]) << img->desc.pixelType << " " << x << "," << i;
  }
}

TEST(DisplayImage, ResizeInterpolatesEachChannelAndSetsAlpha) {
  HostImage img(1, 2, 2, 3);
  const uint8_t rows[2][6] = {{0, 10, 200, 100, 10, 200}, {200, 10, 200, 50, 10, 200}};
  std::memcpy(img.row(0), rows[0], 6);
  std::memcpy(img.row(1), rows[1], 6);
  Display d(5, 4);
  ASSERT_EQ(PSImage2QImage(&img.desc, d.data(), d.rowBytes, 4, 4, 2.0f), 1);
  // Destination centres map to (x + 0.5) / 2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25. Between 0
  // and 100, with the ends held, this gives 0, 25, 75 and 100.
  const uint8_t wantR[4] = {0, 25, 75, 100};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(d.at(x, 0)[2], wantR[x]);
    EXPECT_EQ(d.at(x, 0)[1], 10);
    EXPECT_EQ(d.at(x, 3)[0], 200);
    EXPECT_EQ(d.at(x, 3)[3], 255);
  }
  // Both weights are 0.25: the top row gives 25, the bottom row 200 - 37.5 = 162.5, and 0.75 * 25
  // + 0.25 * 162.5 = 59.4 rounds to 59.
  EXPECT_EQ(d.at(1, 1)[2], 59);
  EXPECT_EQ(d.at(4, 0)[0], kUntouched);  // outside maxW
}

// The enlargement and reduction of the preview: every byte is the plane resize's of its
// channel (16-bit samples taken as display bytes first), for any thread count, also where
// the area reaches past the scaled source (the last row and column repeat).
TEST(DisplayImage, ResizeIsThePlaneResizeOfEachChannel) {
  const struct {
    int w, h, maxW, maxH;
    float scale;
  } cases[] = {{133, 100, 400, 300, 3.0f}, {200, 150, 400, 300, 2.0f}, {97, 61, 310, 200, 3.1818f}, {90, 70, 40, 31, 0.45f}};
  for (const auto& k : cases) {
    HostImage img(3, k.w, k.h, 6);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x)
        for (int c = 0; c < 3; ++c) img.set16(x, y, c, 3, static_cast<uint16_t>((x * 977 + y * 7919 + c * 104729) % 33000));
    // Reference buffers for one channel at a time, tightly packed, so their steps are simply the
    // widths.
    std::vector<uint8_t> plane(static_cast<size_t>(k.w) * k.h), resized(static_cast<size_t>(k.maxW) * k.maxH);
    Display one(k.maxW, k.maxH), many(k.maxW, k.maxH);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    ASSERT_EQ(PSImage2QImage(&img.desc, one.data(), one.rowBytes, k.maxW, k.maxH, k.scale), 1);
    omp_set_num_threads(32);
    ASSERT_EQ(PSImage2QImage(&img.desc, many.data(), many.rowBytes, k.maxW, k.maxH, k.scale), 1);
    omp_set_num_threads(saved);
    EXPECT_EQ(one.px, many.px) << k.w;
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
          uint16_t v;
          std::memcpy(&v, img.row(y) + 2 * (3 * x + c), 2);
          // The reduction to bytes comes before the resize; interpolating the 16-bit samples first
          // could round differently.
          plane[static_cast<size_t>(y) * k.w + x] = static_cast<uint8_t>(std::min(255, v >> 7));
        }
      ASSERT_EQ(prim::resizeBilinear8u(plane.data(), k.w, {k.w, k.h}, resized.data(), k.maxW, {k.maxW, k.maxH},
                                       k.scale, k.scale),
                prim::kOk);
      for (int y = 0; y < k.maxH; ++y)
        for (int x = 0; x < k.maxW; ++x) {
          // Source channels run R, G, B and display bytes B, G, R, so channel c is found at byte 2
          // - c.
          ASSERT_EQ(many.at(x, y)[2 - c], resized[static_cast<size_t>(y) * k.maxW + x]) << k.w << " " << x << "," << y << " " << c;
          ASSERT_EQ(many.at(x, y)[3], 255);
        }
    }
    EXPECT_EQ(many.at(k.maxW, 0)[0], kUntouched);  // row padding
  }
}

TEST(DisplayImage, RefusalsAndNullArguments) {
  HostImage img = gradient(4, 4);
  Display d(4, 4);
  // Unsupported pixel types have their own code, -3, distinct from the -1001 of unusable
  // arguments.
  for (int type : {7, 8, 2, 0, 9}) {
    img.desc.pixelType = type;
    EXPECT_EQ(PSImage2QImage(&img.desc, d.data(), d.rowBytes, 4, 4, 1.0f), -3) << type;
    EXPECT_EQ(PSImageICC2QImage(nullptr, &img.desc, d.data(), d.rowBytes, 4, 4, 1.0f), -3) << type;
  }
  // Back to a supported type, so that the refusals below come from the null pointers and the zero
  // scale alone.
  img.desc.pixelType = 1;
  EXPECT_EQ(PSImage2QImage(nullptr, d.data(), d.rowBytes, 4, 4, 1.0f), -1001);
  EXPECT_EQ(PSImage2QImage(&img.desc, nullptr, d.rowBytes, 4, 4, 1.0f), -1001);
  EXPECT_EQ(PSImageICC2QImage(nullptr, &img.desc, nullptr, d.rowBytes, 4, 4, 1.0f), -1001);
  EXPECT_EQ(PSImage2QImage(&img.desc, d.data(), d.rowBytes, 4, 4, 0.0f), -1001);
  VLPSImage noData = img.desc;
  noData.data = nullptr;
  EXPECT_EQ(PSImage2QImage(&noData, d.data(), d.rowBytes, 4, 4, 1.0f), -1001);
  // None of the refused calls may have written a byte, padding included.
  for (uint8_t b : d.px) ASSERT_EQ(b, kUntouched);
}

TEST(DisplayImage, ResizePlaneAllocationFailureIsReported) {
  HostImage img = gradient(4, 4);
  Display d(2, 2);
  prim::setAllocationFailure(true);
  // A second switch, for plain allocations outside the prim allocator; both are set so that
  // neither source can supply the buffer.
  imgdetail::plainAllocationFails() = true;
  // The result is kept in a variable so that both switches are cleared before anything is checked.
  // Scale 0.5 takes the resize path, which needs working planes.
  const int result = PSImage2QImage(&img.desc, d.data(), d.rowBytes, 2, 2, 0.5f);
  prim::setAllocationFailure(false);
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(result, -1001);
  EXPECT_EQ(PSImage2QImage(&img.desc, d.data(), d.rowBytes, 2, 2, 0.5f), 1);
}

// Borrows the vectors' storage, so they must outlive the pair and stay unresized. A null argument
// leaves that side without a profile.
IccProfilePair pair(const std::vector<uint8_t>* src, const std::vector<uint8_t>* dst) {
  IccProfilePair p{};
  if (src) {
    p.srcProfile = src->data();
    p.srcSize = static_cast<int64_t>(src->size());
  }
  if (dst) {
    p.dstProfile = dst->data();
    p.dstSize = static_cast<int64_t>(dst->size());
  }
  return p;
}

// Both displays must have the same size. Alpha is compared too, row padding is not; the byte
// operands promote to int, so a difference cannot wrap.
int maxDifference(const Display& a, const Display& b) {
  int m = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      for (int i = 0; i < 4; ++i) m = std::max(m, std::abs(a.at(x, y)[i] - b.at(x, y)[i]));
  return m;
}

TEST(DisplayIcc, NoProfilesIsThePlainConversion) {
  HostImage img = gradient(16, 8);
  Display plain(16, 8), icc(16, 8), zeroSizes(16, 8);
  ASSERT_EQ(PSImage2QImage(&img.desc, plain.data(), plain.rowBytes, 16, 8, 1.0f), 1);
  const IccProfilePair none{};
  EXPECT_EQ(PSImageICC2QImage(&none, &img.desc, icc.data(), icc.rowBytes, 16, 8, 1.0f), 1);
  EXPECT_EQ(maxDifference(plain, icc), 0);
  const std::vector<uint8_t> wide = wideProfile();
  IccProfilePair sizesZero = pair(&wide, &wide);
  // Profile pointers with zero sizes count as no profile at all.
  sizesZero.srcSize = sizesZero.dstSize = 0;
  EXPECT_EQ(PSImageICC2QImage(&sizesZero, &img.desc, zeroSizes.data(), zeroSizes.rowBytes, 16, 8, 1.0f), 1);
  EXPECT_EQ(maxDifference(plain, zeroSizes), 0);
}

TEST(DisplayIcc, CorruptProfileLeavesPixelsUnconverted) {
  HostImage img = gradient(16, 8);
  Display plain(16, 8), icc(16, 8);
  PSImage2QImage(&img.desc, plain.data(), plain.rowBytes, 16, 8, 1.0f);
  std::vector<uint8_t> junk(600, 0x3c);
  const std::vector<uint8_t> srgb = srgbProfile();
  IccProfilePair corrupt = pair(&junk, &srgb);
  // The result is 0 rather than an error code: the picture is still delivered, only without colour
  // conversion. Either side being unreadable is enough.
  EXPECT_EQ(PSImageICC2QImage(&corrupt, &img.desc, icc.data(), icc.rowBytes, 16, 8, 1.0f), 0);
  EXPECT_EQ(maxDifference(plain, icc), 0);
  corrupt = pair(&srgb, &junk);
  EXPECT_EQ(PSImageICC2QImage(&corrupt, &img.desc, icc.data(), icc.rowBytes, 16, 8, 1.0f), 0);
  EXPECT_EQ(maxDifference(plain, icc), 0);
}

TEST(DisplayIcc, WideProfileShowsDifferentlyAndSrgbRoundTripIsIdentity) {
  HostImage img = gradient(64, 32);
  Display plain(64, 32), wide(64, 32), same(64, 32), monitorOnly(64, 32);
  PSImage2QImage(&img.desc, plain.data(), plain.rowBytes, 64, 32, 1.0f);
  const std::vector<uint8_t> srgb = srgbProfile(), adobe = wideProfile();
  IccProfilePair embedded = pair(&adobe, nullptr);  // monitor side: built-in sRGB
  ASSERT_EQ(PSImageICC2QImage(&embedded, &img.desc, wide.data(), wide.rowBytes, 64, 32, 1.0f), 1);
  // A lower bound proves that the transform was applied, without fixing exact colours.
  EXPECT_GE(maxDifference(plain, wide), 20);
  // Saturated green gets more saturated on an sRGB display: R falls.
  HostImage green(1, 1, 1, 3);
  green.row(0)[1] = 200;
  Display g(1, 1);
  ASSERT_EQ(PSImageICC2QImage(&embedded, &green.desc, g.data(), g.rowBytes, 1, 1, 1.0f), 1);
  // The green lies outside what sRGB can show: R would have to go below zero and stops at 0, while
  // G has to rise above its source value of 200.
  EXPECT_EQ(g.at(0, 0)[2], 0);
  EXPECT_GT(g.at(0, 0)[1], 200);

  IccProfilePair both = pair(&srgb, &srgb);
  ASSERT_EQ(PSImageICC2QImage(&both, &img.desc, same.data(), same.rowBytes, 64, 32, 1.0f), 1);
  // One level of difference is allowed for rounding on the way through the transform.
  EXPECT_LE(maxDifference(plain, same), 1);
  // With only the monitor profile given, the image itself is taken as sRGB, so an sRGB monitor
  // changes next to nothing.
  IccProfilePair monitor = pair(nullptr, &srgb);
  ASSERT_EQ(PSImageICC2QImage(&monitor, &img.desc, monitorOnly.data(), monitorOnly.rowBytes, 64, 32, 1.0f), 1);
  EXPECT_LE(maxDifference(plain, monitorOnly), 1);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(wide.at(5, y)[3], 255);  // alpha untouched
}

TEST(DisplayIcc, ResultDoesNotDependOnThreadCount) {
  // 97 rows do not divide evenly among 32 threads, so the shares differ in size.
  HostImage img = gradient(300, 97);
  const std::vector<uint8_t> adobe = wideProfile();
  IccProfilePair embedded = pair(&adobe, nullptr);
  Display one(300, 97), many(300, 97);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  ASSERT_EQ(PSImageICC2QImage(&embedded, &img.desc, one.data(), one.rowBytes, 300, 97, 1.0f), 1);
  omp_set_num_threads(32);
  ASSERT_EQ(PSImageICC2QImage(&embedded, &img.desc, many.data(), many.rowBytes, 300, 97, 1.0f), 1);
  omp_set_num_threads(saved);
  EXPECT_EQ(one.px, many.px);
}

TEST(IccConvert, RgbBuffersOfEightAndFifteenBits) {
  const std::vector<uint8_t> srgb = srgbProfile(), adobe = wideProfile();
  std::vector<uint8_t> rgb8 = {10, 200, 30, 255, 128, 0, 7, 7};  // two pixels + padding
  // The conversion overwrites its buffer, so the input is kept for comparison.
  const std::vector<uint8_t> before8 = rgb8;
  // The trailing arguments are the 8-bit flag, the row step in bytes, the width and the height: 2
  // pixels take 6 bytes, and the 2 left over must survive.
  ASSERT_EQ(iccConvert(srgb.data(), int32_t(srgb.size()), srgb.data(), int32_t(srgb.size()), rgb8.data(), true, 8, 2, 1), 1);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rgb8[i], before8[i], 1);
  EXPECT_EQ(rgb8[6], 7);

  std::vector<uint16_t> rgb16 = {0, 16384, 32768, 1000, 2000, 3000};
  ASSERT_EQ(iccConvert(srgb.data(), int32_t(srgb.size()), nullptr, 0, reinterpret_cast<uint8_t*>(rgb16.data()),
                       false, 12, 2, 1),
            1);
  // Full scale goes in as 32768 but may come back as 32767 at most, as the check after the loop
  // demands.
  const uint16_t want16[6] = {0, 16384, 32767, 1000, 2000, 3000};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rgb16[i], want16[i], 32) << i;  // 0.1 % of full scale
  EXPECT_LE(rgb16[2], 32767);

  std::vector<uint16_t> green = {0, 25000, 0};
  ASSERT_EQ(iccConvert(adobe.data(), int32_t(adobe.size()), nullptr, 0, reinterpret_cast<uint8_t*>(green.data()),
                       false, 6, 1, 1),
            1);
  EXPECT_LT(green[0], 100);
  EXPECT_GT(green[1], 25000);

  std::vector<uint8_t> junk(300, 1);
  EXPECT_EQ(iccConvert(junk.data(), 300, nullptr, 0, rgb8.data(), true, 8, 2, 1), 0);
  // Without profiles there is nothing to convert, and that counts as success, unlike the
  // unreadable profile above.
  EXPECT_EQ(iccConvert(nullptr, 0, nullptr, 0, rgb8.data(), true, 8, 2, 1), 1);
}

TEST(DisplayExports, ResolveByNameFromTheSharedLibrary) {
  void* lib = openEngineLibrary();
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"PSImage2QImage", "PSImageICC2QImage", "vlPreviewAutoLevel", "vlRGB2YCbCrAutoLevel"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // Taking the type from the header's declaration keeps the pointer's signature in step with it.
  // The pointer is valid only until dlclose, so the calls come first.
  auto icc = reinterpret_cast<decltype(&PSImageICC2QImage)>(dlsym(lib, "PSImageICC2QImage"));
  HostImage img = gradient(4, 4);
  Display d(4, 4);
  EXPECT_EQ(icc(nullptr, &img.desc, d.data(), d.rowBytes, 4, 4, 1.0f), 1);
  EXPECT_EQ(icc(nullptr, nullptr, d.data(), d.rowBytes, 4, 4, 1.0f), -1001);
  dlclose(lib);
}

}  // namespace
