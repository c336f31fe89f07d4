/*
 * Converts whole images between the caller's samples and the 15-bit working form, where 32768
 * stands for full scale. Import widens or copies the rows, clampRgb16 bounds them, and export
 * narrows them to bytes. Each parallel band writes only its own rows.
 */
#include "road/effect/rgb15_image.h"

#include <cstring>

#include "foundation/parallel.h"

void importRgb15(const HostRgb& src, const Rgb16Image& dst, const Rgb16Image* second, const Rgb16Image* touch) {
  const std::size_t n = dst.samples();
  constexpr std::size_t kPage = 4096;  // the smallest page
  vl::parallelRows(dst.height, n, second ? 2.0 : 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      if (touch) {
        uint8_t* t = reinterpret_cast<uint8_t*>(touch->row(y));
        const std::size_t bytes = n * sizeof(uint16_t);
        for (std::size_t at = 0; at < bytes; at += kPage) t[at] = 0;
        // A row need not start on a page boundary, so the stride can miss its last page: 4200
        // bytes from page offset 4000 reach a third page. Needs a width above 0.
        t[bytes - 1] = 0;
      }
      uint16_t* __restrict d = dst.row(y);
      if (src.eightBit) {
        const uint8_t* __restrict s = src.row(y);
        for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<uint16_t>(s[i] << 7);
      } else {
        std::memcpy(d, src.row(y), n * sizeof(uint16_t));
      }
      // Copies the finished row, so 8-bit input is converted only once.
      if (second) std::memcpy(second->row(y), d, n * sizeof(uint16_t));
    }
  });
}

void clampRgb16(const Rgb16Image& img, uint16_t limit) {
  const std::size_t n = img.samples();
  vl::parallelRows(img.height, n, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      uint16_t* __restrict p = img.row(y);
      for (std::size_t i = 0; i < n; ++i) p[i] = p[i] < limit ? p[i] : limit;
    }
  });
}

void exportRgb8(const Rgb16Image& src, uint8_t* dst, int64_t dstStep) {
  const std::size_t n = src.samples();
  vl::parallelRows(src.height, n, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const uint16_t* __restrict s = src.row(y);
      uint8_t* __restrict d = dst + dstStep * y;
      for (std::size_t i = 0; i < n; ++i) {
        // v / 128 to nearest, ties to even: add 63 plus the lowest bit of the quotient.
        const uint32_t v = s[i];
        // 192 (1.5) gives 256 >> 7 = 2, and 320 (2.5) gives 383 >> 7 = 2. 32768 gives 256, hence
        // the limit below.
        const uint32_t q = (v + 63 + ((v >> 7) & 1)) >> 7;
        d[i] = static_cast<uint8_t>(q < 255 ? q : 255);
      }
    }
  });
}
