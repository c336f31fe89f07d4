// EXIF's orientation tag (0x0112 in the first IFD), read from a block and written as the
// smallest block that carries it: what a TIFF file keeps of EXIF, as its own tag.
#include <cstdint>
#include <vector>

#include "raster.h"

namespace vlio {

int exifOrientation(const unsigned char* exif, size_t size) {
  if (!exif || size < 8) return 0;
  const bool little = exif[0] == 'I' && exif[1] == 'I';
  if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 0;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(exif[at]) | uint32_t(exif[at + 1]) << 8 : uint32_t(exif[at]) << 8 | uint32_t(exif[at + 1]);
  };
  auto u32 = [&](size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  if (u16(2) != 42) return 0;
  const size_t ifd = u32(4);
  if (ifd > size - 2) return 0;
  const uint32_t entries = u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + size_t(i) * 12;
    if (at + 12 > size) return 0;
    if (u16(at) != 0x0112) continue;
    if (u16(at + 2) != 3 || u32(at + 4) != 1) return 0;  // one SHORT
    const uint32_t v = u16(at + 8);
    return v >= 1 && v <= 8 ? int(v) : 0;
  }
  return 0;
}

std::vector<unsigned char> exifWithOrientation(int orientation) {
  // Little-endian header, one IFD of one entry, no next IFD.
  return {'I', 'I', 42, 0, 8, 0, 0, 0,                                         // header
          1, 0,                                                                // one entry
          0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0,  // SHORT
          0, 0, 0, 0};
}

}  // namespace vlio
