// PNG writing made for speed (metadata chunks before the pixels: iCCP, eXIf, iTXt): the rows are filtered and deflated in bands of about 4 MB
// side by side, each band a byte-aligned piece of one zlib stream (sync-flushed, its
// Adler-32 combined in order), and the pieces are written as IDAT chunks in order while
// later bands are still being compressed. The band layout depends only on the image's
// geometry, so the file is the same for any number of threads.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "ordered_tasks.h"
#include "raster.h"
#include "vlimageio.h"

namespace vlio {
namespace {

constexpr int64_t kBandBytes = int64_t(4) << 20;  // filtered bytes a band aims at
// zlib's level 4 with the strategy for filtered data: the first with lazy matching, which
// keeps files within 10% of the default level's at a fifth of its time.
constexpr int kLevel = 4;

void put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// One chunk: length, type, data, CRC of type and data.
bool writeChunk(std::FILE* f, const char type[4], const unsigned char* data, size_t size) {
  unsigned char head[8];
  put32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size) crc = crc32_z(crc, data, size);
  unsigned char tail[4];
  put32(tail, uint32_t(crc));
  return std::fwrite(head, 1, 8, f) == 8 && (size == 0 || std::fwrite(data, 1, size, f) == size) &&
         std::fwrite(tail, 1, 4, f) == 4;
}

// An uncompressed iTXt chunk (UTF-8 text, no language); nothing without text.
bool writeText(std::FILE* f, const char* key, const unsigned char* text, int32_t size) {
  if (!text || size <= 0) return true;
  std::vector<unsigned char> chunk(key, key + std::strlen(key) + 1);  // keyword and its NUL
  const unsigned char flags[4] = {0, 0, 0, 0};  // not compressed, method, empty language, empty keyword
  chunk.insert(chunk.end(), flags, flags + 4);
  chunk.insert(chunk.end(), text, text + size);
  return writeChunk(f, "iTXt", chunk.data(), chunk.size());
}

// The row as the file stores it (RGB or grey): 8-bit samples as they are, 16-bit ones
// big-endian.
void fileRow(const RasterView& in, int y, unsigned char* out) {
  if (in.bits == 8) {
    fileSamples8(in, y, out);
    return;
  }
  const size_t samples = size_t(in.width) * size_t(in.channels());
  uint16_t* v = reinterpret_cast<uint16_t*>(out);
  fileSamples16(in, y, v);
  for (size_t i = 0; i < samples; ++i) {
    const uint16_t x = v[i];
    out[2 * i] = static_cast<unsigned char>(x >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(x);
  }
}

// The pixel size of a row as the file stores it.
size_t pixelBytes(const RasterView& in) { return size_t(in.channels()) * size_t(in.bits / 8); }

// Filter type 2 (Up) for every row but the image's first, which takes 1 (Sub): on
// photographs the file comes within a few percent of the adaptive choice (and at 16 bits
// below it) at a quarter of its cost.
void filterRow(const unsigned char* row, const unsigned char* above, size_t length, int bpp, unsigned char* out) {
  if (!above) {
    out[0] = 1;
    for (size_t i = 0; i < length; ++i) out[1 + i] = static_cast<unsigned char>(row[i] - (i >= size_t(bpp) ? row[i - bpp] : 0));
  } else {
    out[0] = 2;
    for (size_t i = 0; i < length; ++i) out[1 + i] = static_cast<unsigned char>(row[i] - above[i]);
  }
}

struct Band {
  int first = 0, rows = 0;
  std::vector<unsigned char> data;  // raw deflate, ending byte-aligned
  uLong adler = 1;
  uLong length = 0;  // filtered bytes
};

// Filters and deflates one band; false when memory ran out.
bool compressBand(const RasterView& in, Band& band, bool last) {
  const size_t length = size_t(in.width) * pixelBytes(in);
  const int bpp = int(pixelBytes(in));
  std::vector<unsigned char> cur(length), prev(length), filtered(length + 1);
  if (band.first > 0) fileRow(in, band.first - 1, prev.data());
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return false;
  band.data.resize(size_t(deflateBound(&z, uLong(length + 1) * uLong(band.rows))) + 64);
  z.next_out = band.data.data();
  z.avail_out = uInt(band.data.size());
  uLong adler = adler32(0, nullptr, 0);
  bool ok = true;
  for (int r = 0; r < band.rows && ok; ++r) {
    const int y = band.first + r;
    fileRow(in, y, cur.data());
    filterRow(cur.data(), y > 0 ? prev.data() : nullptr, length, bpp, filtered.data());
    adler = adler32_z(adler, filtered.data(), filtered.size());
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    const int flush = r + 1 < band.rows ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    const int rc = deflate(&z, flush);
    ok = rc == Z_OK || rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in == 0);
    ok = ok && z.avail_in == 0;
    std::swap(cur, prev);
  }
  band.data.resize(band.data.size() - z.avail_out);
  deflateEnd(&z);
  band.adler = adler;
  band.length = uLong(length + 1) * uLong(band.rows);
  return ok;
}

}  // namespace

int savePng(std::FILE* f, const RasterView& in) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::fwrite(signature, 1, 8, f) != 8) return VL_IMAGEIO_ENCODE_FAILED;
  unsigned char ihdr[13];
  put32(ihdr, uint32_t(in.width));
  put32(ihdr + 4, uint32_t(in.height));
  ihdr[8] = static_cast<unsigned char>(in.bits == 16 ? 16 : 8);
  ihdr[9] = in.channels() == 1 ? 0 : 2;  // grey or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  if (!writeChunk(f, "IHDR", ihdr, sizeof ihdr)) return VL_IMAGEIO_ENCODE_FAILED;

  if (in.icc && in.iccSize > 0) {
    static const char name[] = "ICC Profile";
    uLongf packed = compressBound(uLong(in.iccSize));
    std::vector<unsigned char> chunk(sizeof name + 1 + packed);
    std::memcpy(chunk.data(), name, sizeof name);  // with its NUL
    chunk[sizeof name] = 0;                        // deflate
    if (compress2(chunk.data() + sizeof name + 1, &packed, in.icc, uLong(in.iccSize), Z_BEST_COMPRESSION) != Z_OK)
      return VL_IMAGEIO_OUT_OF_MEMORY;
    if (!writeChunk(f, "iCCP", chunk.data(), sizeof name + 1 + packed)) return VL_IMAGEIO_ENCODE_FAILED;
  }

  if (in.hasResolution()) {
    // Pixels a metre, or the aspect ratio alone.
    const int unit = in.meta->resolutionUnit;
    const double toMetre = unit == VL_RESOLUTION_INCH ? 1 / 0.0254 : unit == VL_RESOLUTION_CENTIMETRE ? 100 : 1;
    unsigned char phys[9];
    put32(phys, uint32_t(std::min(4e9, std::max(1.0, std::round(in.meta->xResolution * toMetre)))));
    put32(phys + 4, uint32_t(std::min(4e9, std::max(1.0, std::round(in.meta->yResolution * toMetre)))));
    phys[8] = unit == VL_RESOLUTION_ASPECT ? 0 : 1;
    if (!writeChunk(f, "pHYs", phys, sizeof phys)) return VL_IMAGEIO_ENCODE_FAILED;
  }

  if (const ImageMetadata* m = in.meta) {
    if (m->exif && m->exifSize > 0 && !writeChunk(f, "eXIf", m->exif, size_t(m->exifSize)))
      return VL_IMAGEIO_ENCODE_FAILED;
    if (!writeText(f, "XML:com.adobe.xmp", m->xmp, m->xmpSize) || !writeText(f, "Comment", m->comment, m->commentSize))
      return VL_IMAGEIO_ENCODE_FAILED;
  }

  const int64_t rowLength = int64_t(in.width) * int64_t(pixelBytes(in)) + 1;
  const int bandRows = int(std::max<int64_t>(1, std::min<int64_t>(in.height, kBandBytes / rowLength)));
  std::vector<Band> bands(size_t((in.height + bandRows - 1) / bandRows));
  for (size_t i = 0; i < bands.size(); ++i) {
    bands[i].first = int(i) * bandRows;
    bands[i].rows = std::min(bandRows, in.height - bands[i].first);
  }

  OrderedTasks compressor(bands.size(),
                          [&](size_t i) { return compressBand(in, bands[i], i + 1 == bands.size()); });
  compressor.start();
  // The zlib header (32 KB window, a fast level), then the bands as they come, then the
  // checksum.
  const unsigned char zhead[2] = {0x78, 0x5E};
  uLong adler = adler32(0, nullptr, 0);
  std::vector<unsigned char> first;
  for (size_t i = 0; i < bands.size(); ++i) {
    Band& b = bands[i];
    if (!compressor.take(i)) {
      compressor.abandon();
      return VL_IMAGEIO_OUT_OF_MEMORY;
    }
    adler = adler32_combine(adler, b.adler, z_off_t(b.length));
    const unsigned char* data = b.data.data();
    size_t size = b.data.size();
    if (i == 0) {  // the stream's header goes with the first piece
      first.reserve(size + 2);
      first.assign(zhead, zhead + 2);
      first.insert(first.end(), data, data + size);
      data = first.data();
      size = first.size();
    }
    std::vector<unsigned char> last;
    if (i + 1 == bands.size()) {
      last.assign(data, data + size);
      last.resize(size + 4);
      put32(last.data() + size, uint32_t(adler));
      data = last.data();
      size = last.size();
    }
    if (!writeChunk(f, "IDAT", data, size)) {
      compressor.abandon();
      return VL_IMAGEIO_ENCODE_FAILED;
    }
    std::vector<unsigned char>().swap(b.data);
    std::vector<unsigned char>().swap(first);
  }
  if (!writeChunk(f, "IEND", nullptr, 0)) return VL_IMAGEIO_ENCODE_FAILED;
  return VL_IMAGEIO_OK;
}

}  // namespace vlio
