// Small files that ask a reader for far more work or memory than they look: made here, in
// the tests and by the fuzzers' seed maker, never kept as binary files.
//   sizeBombPng: a PNG of a few kilobytes that declares width x height 8-bit RGB pixels
//                (its data holds one row of them);
//   scanBombJpeg: a 16 x 16 grey progressive JPEG whose last scan is repeated `repeats`
//                times (each repeat costs the reader a pass);
//   badQuantTableJpeg: a valid 16 x 16 colour JPEG but for one byte: its first component
//                names quantisation table `table` (a decoder has four, 0..3);
//   manySamplesTiff: a 1000 x 1 16-bit TIFF of `samples` samples a pixel (a reader that
//                takes the count at its word asks for a scanline of gigabytes);
//   tiff, tiffTags: the small TIFF files these are made of.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jpeg_in_memory.h"

namespace hostile {

inline uint32_t crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline std::string bigEndian32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
  return bigEndian32(uint32_t(data.size())) + type + data + bigEndian32(crc32(type + data));
}

inline std::string sizeBombPng(uint32_t width, uint32_t height) {
  const std::string ihdr = bigEndian32(width) + bigEndian32(height) + std::string{8, 2, 0, 0, 0};
  // One filtered row (filter byte 0, then zeros) in a stored deflate block, at most 65535.
  const uint32_t rowBytes = 1 + width * 3;
  const uint16_t len = uint16_t(rowBytes > 65535 ? 65535 : rowBytes);
  std::string raw(len, '\0');
  uint32_t a = 1, b = 0;
  for (const unsigned char v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  std::string zlib{char(0x78), char(0x01), char(0x01), char(len & 0xFF), char(len >> 8), char(~len & 0xFF),
                   char((~len >> 8) & 0xFF)};
  zlib += raw + bigEndian32((b << 16) | a);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", zlib) + pngChunk("IEND", "");
}

// A 16 x 16 baseline JPEG of `components` (1 grey, 3 colour) in memory; `progressive`
// writes the scans of the simple progression.
inline std::string smallJpeg(int components, bool progressive) {
  return jpegInMemory(
      16, 16, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB,
      [&](jpeg_compress_struct& c) {
        if (progressive) jpeg_simple_progression(&c);
      },
      [](jpeg_compress_struct&) {},
      [&](int y, JSAMPLE* row) {
        for (int i = 0; i < 16 * components; ++i) row[i] = JSAMPLE(i * 16 / components + y);
      });
}

inline std::string scanBombJpeg(int repeats) {
  const std::string bytes = smallJpeg(1, true);
  // The last scan runs from its SOS marker to EOI.
  const size_t sos = bytes.rfind("\xFF\xDA", std::string::npos, 2);
  const size_t eoi = bytes.rfind("\xFF\xD9", std::string::npos, 2);
  if (sos == std::string::npos || eoi == std::string::npos || eoi < sos) return std::string();
  const std::string scan = bytes.substr(sos, eoi - sos);
  std::string bomb = bytes.substr(0, eoi);
  for (int i = 0; i < repeats; ++i) bomb += scan;
  return bomb + "\xFF\xD9";
}

inline std::string badQuantTableJpeg(int table) {
  std::string bytes = smallJpeg(3, false);
  // SOF0: FF C0, length (2), precision (1), height (2), width (2), components (1), then
  // each component's id, sampling factors and table.
  const size_t sof = bytes.find("\xFF\xC0", 2, 2);
  if (sof == std::string::npos || sof + 12 >= bytes.size()) return std::string();
  bytes[sof + 12] = char(table);
  return bytes;
}

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// A little-endian TIFF: one directory of short (type 3) or long (type 4) entries with
// their values inline (shorts in the low half), then `data` at offset 8 + the directory.
inline std::string tiff(std::vector<Entry> entries, const std::string& data) {
  const uint32_t dataOffset = 8 + 2 + uint32_t(entries.size()) * 12 + 4;
  std::string out("II*\0", 4);
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  put(8, 4);
  put(entries.size(), 2);
  for (Entry e : entries) {
    if (e.tag == 273) e.value = dataOffset;  // StripOffsets: the data
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    put(e.value, 4);
  }
  put(0, 4);
  return out + data;
}

enum : uint16_t { kShort = 3, kLong = 4 };

// One strip of stripBytes, uncompressed, chunky.
inline std::vector<Entry> tiffTags(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric,
                                   uint32_t stripBytes, uint16_t sampleFormat = 1) {
  return {{256, kLong, 1, w},          {257, kLong, 1, h},      {258, kShort, 1, bps},
          {259, kShort, 1, 1},         {262, kShort, 1, photometric}, {273, kLong, 1, 0},
          {277, kShort, 1, spp},       {278, kLong, 1, h},      {279, kLong, 1, stripBytes},
          {284, kShort, 1, 1},         {339, kShort, 1, sampleFormat}};
}

inline std::string manySamplesTiff(uint16_t samples) {
  return tiff(tiffTags(1000, 1, 16, samples, 2, 1000u * 2u * samples), std::string(32, '\x55'));
}

}  // namespace hostile
