/*
 * Runs pixel rows through a LittleCMS transform built from two profiles and writes the result back
 * over the input. Both entry points return early when there is nothing to convert, build the
 * transform, check the buffer, and then process rows in parallel bands. The bands share one
 * transform handle, owned by a local object that closes everything on return, while each band has
 * its own scratch buffer.
 */
#include "foundation/icc_convert.h"

#include <lcms2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"

namespace {

// Owns the two profiles and the transform; closes whatever was opened.
class IccTransform {
 public:
  // A failure at any step leaves xform_ null, which callers detect through get(). One format
  // describes both sides, so an output row has the same layout and size as its input row.
  IccTransform(const void* srcProfile, int32_t srcSize, const void* dstProfile, int32_t dstSize,
               cmsUInt32Number format) {
    src_ = open(srcProfile, srcSize);
    if (!src_) return;
    dst_ = open(dstProfile, dstSize);
    if (!dst_) return;
    // No cache flag: a transform without a cache of its own output may serve several
    // threads at once.
    xform_ = cmsCreateTransform(src_, format, dst_, format, INTENT_RELATIVE_COLORIMETRIC, 0);
  }
  IccTransform(const IccTransform&) = delete;
  IccTransform& operator=(const IccTransform&) = delete;
  // Goes in reverse order of creation; the null tests cover a constructor that stopped early.
  ~IccTransform() {
    if (xform_) cmsDeleteTransform(xform_);
    if (dst_) cmsCloseProfile(dst_);
    if (src_) cmsCloseProfile(src_);
  }
  cmsHTRANSFORM get() const { return xform_; }

 private:
  // One usable profile is enough for a conversion, since the other side then becomes sRGB.
  static cmsHPROFILE open(const void* profile, int32_t size) {
    if (profile && size > 0) return cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size));
    return cmsCreate_sRGBProfile();
  }
  cmsHPROFILE src_ = nullptr;
  cmsHPROFILE dst_ = nullptr;
  cmsHTRANSFORM xform_ = nullptr;
};

bool nothingToDo(const void* srcProfile, int32_t srcSize, const void* dstProfile, int32_t dstSize) {
  return (!srcProfile && !dstProfile) || (srcSize <= 0 && dstSize <= 0);
}

// Row loop in bands, each band with a row buffer of its own (one transform serves every
// band: LittleCMS transforms without a cache may be shared by threads).
template <class Row>
void forRows(int height, std::size_t bufferBytes, Row row) {
  vl::parallelFor(height, vl::rowGrain(height, static_cast<long>(bufferBytes), 8.0), [&](long y0, long y1) {
    // Allocated once per band and not cleared between rows, so row must fill the buffer before
    // reading from it.
    std::vector<uint8_t> buffer(bufferBytes);
    for (long y = y0; y < y1; ++y) row(static_cast<int>(y), buffer.data());
  });
}

}  // namespace

int iccConvertQImage(const void* srcProfile, int32_t srcSize, const void* dstProfile, int32_t dstSize,
                     uint8_t* buffer, int32_t rowBytes, int32_t width, int32_t height) {
  if (nothingToDo(srcProfile, srcSize, dstProfile, dstSize)) return 1;
  IccTransform t(srcProfile, srcSize, dstProfile, dstSize, TYPE_RGB_8);
  if (!t.get()) return 0;
  // Tested after the transform, so an unreadable profile gives 0 even for an empty image.
  if (!buffer || width <= 0 || height <= 0) return 1;
  const cmsHTRANSFORM xform = t.get();
  const std::size_t rgbBytes = 3 * static_cast<std::size_t>(width);
  // Each thread's buffer holds its input row and, after it, its output row.
  forRows(height, 2 * rgbBytes, [&](int y, uint8_t* in) {
    uint8_t* __restrict px = buffer + static_cast<std::ptrdiff_t>(y) * rowBytes;
    // For width 10 the buffer has 60 bytes: input in bytes 0 to 29, output from byte 30 on.
    uint8_t* __restrict out = in + rgbBytes;
    // Repacked because TYPE_RGB_8 expects three bytes in R, G, B order, while the pixels are
    // stored as B, G, R, A.
    for (int x = 0; x < width; ++x) {
      in[3 * x] = px[4 * x + 2];
      in[3 * x + 1] = px[4 * x + 1];
      in[3 * x + 2] = px[4 * x];
    }
    cmsDoTransform(xform, in, out, static_cast<cmsUInt32Number>(width));
    for (int x = 0; x < width; ++x) {
      px[4 * x] = out[3 * x + 2];
      px[4 * x + 1] = out[3 * x + 1];
      px[4 * x + 2] = out[3 * x];
    }
  });
  return 1;
}

int iccConvert(const void* srcProfile, int32_t srcSize, const void* dstProfile, int32_t dstSize, uint8_t* data,
               bool eightBit, int32_t rowBytes, int32_t width, int32_t height) {
  if (nothingToDo(srcProfile, srcSize, dstProfile, dstSize)) return 1;
  IccTransform t(srcProfile, srcSize, dstProfile, dstSize, eightBit ? TYPE_RGB_8 : TYPE_RGB_16);
  if (!t.get()) return 0;
  if (!data || width <= 0 || height <= 0) return 1;
  const cmsHTRANSFORM xform = t.get();
  const std::size_t samples = 3 * static_cast<std::size_t>(width);
  const std::size_t bytes = eightBit ? samples : 2 * samples;
  forRows(height, bytes, [&](int y, uint8_t* out) {
    uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * rowBytes;
    if (eightBit) {
      cmsDoTransform(xform, row, out, static_cast<cmsUInt32Number>(width));
      // Copies only the samples, so padding at the end of a row keeps its contents.
      std::memcpy(row, out, samples);
      return;
    }
    // 15-bit samples: the transform sees them at full 16-bit scale.
    for (std::size_t i = 0; i < samples; ++i) {
      // Goes through memcpy because data is a byte pointer that need not be aligned for 16-bit
      // access.
      uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      // The clamp must come before the doubling: 32768 * 2 would wrap to 0 in 16 bits, while 32767
      // gives 65534.
      v = static_cast<uint16_t>(std::min<uint16_t>(v, 32767) * 2);
      std::memcpy(row + 2 * i, &v, 2);
    }
    // The image row holds doubled samples at this point, so the loop below has to rewrite every
    // one of them.
    cmsDoTransform(xform, row, out, static_cast<cmsUInt32Number>(width));
    for (std::size_t i = 0; i < samples; ++i) {
      uint16_t v;
      std::memcpy(&v, out + 2 * i, 2);
      // Halving drops the lowest bit: 65535 becomes 32767, so 32768 does not occur in the output.
      v = static_cast<uint16_t>(v >> 1);
      std::memcpy(row + 2 * i, &v, 2);
    }
  });
  return 1;
}
