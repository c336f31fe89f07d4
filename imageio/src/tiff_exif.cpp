// EXIF between its in-memory block and a TIFF file's tags. The block is read defensively:
// it comes from outside (a JPEG's APP1, a PNG's eXIf), so every offset, count and size is
// checked against it, the EXIF and GPS directories are followed one level from the first
// directory and no further, and anything out of bounds drops the whole block. libtiff
// reads and writes the file's side; values go through its own field descriptions, so each
// camera and GPS tag libtiff knows is written with the type and count it declares.
#include "tiff_exif.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vlio {
namespace {

constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kInteropPointer = 0xA005;  // a directory of its own, not followed
constexpr size_t kMaxBlock = size_t(64) << 20;

// The picture's tags of the first directory that a TIFF file keeps as its own.
constexpr uint16_t kBaselineText[] = {TIFFTAG_MAKE,   TIFFTAG_MODEL,        TIFFTAG_SOFTWARE, TIFFTAG_DATETIME,
                                      TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

// Bytes per value of a type; 0 for types a classic TIFF structure does not hold.
unsigned typeSize(unsigned type) {
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: return 8;
    default: return 0;
  }
}
bool isBytes(unsigned type) {
  return type == TIFF_BYTE || type == TIFF_ASCII || type == TIFF_SBYTE || type == TIFF_UNDEFINED;
}
bool isInteger(unsigned type) {
  return type == TIFF_BYTE || type == TIFF_SBYTE || type == TIFF_SHORT || type == TIFF_SSHORT || type == TIFF_LONG ||
         type == TIFF_SLONG || type == TIFF_IFD;
}
bool isReal(unsigned type) {
  return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// Value i of an entry as a whole number (integer and byte types) or a real (any number).
int64_t intAt(const ExifEntry& e, uint32_t i) {
  const unsigned char* p = e.value.data();
  switch (e.type) {
    case TIFF_SBYTE: return int8_t(p[i]);
    case TIFF_SHORT: return le16(p + 2 * i);
    case TIFF_SSHORT: return int16_t(le16(p + 2 * i));
    case TIFF_LONG: case TIFF_IFD: return le32(p + 4 * i);
    case TIFF_SLONG: return int32_t(le32(p + 4 * i));
    default: return p[i];
  }
}
double realAt(const ExifEntry& e, uint32_t i) {
  const unsigned char* p = e.value.data() + 8 * i;
  switch (e.type) {
    case TIFF_RATIONAL: return le32(p + 4) ? double(le32(p)) / le32(p + 4) : 0.0;
    case TIFF_SRATIONAL: return le32(p + 4) ? double(int32_t(le32(p))) / int32_t(le32(p + 4)) : 0.0;
    case TIFF_FLOAT: {
      const uint32_t bits = le32(e.value.data() + 4 * i);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case TIFF_DOUBLE: {
      const uint64_t bits = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    default: return double(intAt(e, i));
  }
}

// The nearest fraction of whole numbers that fit the type, by continued fractions: exact
// to the precision the value was stored with (float or double), so 1/250 s stored as a
// float comes back as 1/250.
void putRational(unsigned char* p, double v, bool isSigned, bool fromFloat) {
  const double limit = isSigned ? 2147483647.0 : 4294967295.0;
  if (!std::isfinite(v) || (!isSigned && v < 0)) v = 0;
  const double a = std::fabs(v);
  double num = limit, den = 1;
  if (a < limit) {
    const double tolerance = a * (fromFloat ? 1e-7 : 1e-12);
    double h0 = 0, h1 = 1, k0 = 1, k1 = 0, x = a;
    for (int i = 0; i < 64; ++i) {
      const double whole = std::floor(x);
      const double h = whole * h1 + h0, k = whole * k1 + k0;
      if (h > limit || k > limit) break;
      h0 = h1, h1 = h, k0 = k1, k1 = k;
      const double rest = x - whole;
      if (std::fabs(a - h1 / k1) <= tolerance || rest <= 0) break;
      x = 1 / rest;
    }
    num = h1;
    den = k1;
  }
  const int64_t n = v < 0 ? -int64_t(num) : int64_t(num);
  put32(p, uint32_t(n));
  put32(p + 4, uint32_t(den));
}

// Reads a block in its own byte order.
struct Block {
  const unsigned char* p;
  size_t size;
  bool little;
  uint32_t u16(size_t at) const {
    return little ? le16(p + at) : uint32_t(p[at]) << 8 | p[at + 1];
  }
  uint32_t u32(size_t at) const { return little ? le32(p + at) : u16(at) << 16 | u16(at + 2); }
};

// The entries of the directory at `at`; the EXIF and GPS pointers go to exifAt and gpsAt
// instead (when given; other pointers are dropped). False when anything lies outside the
// block.
bool parseDirectory(const Block& b, size_t at, std::vector<ExifEntry>& out, uint32_t* exifAt = nullptr,
                    uint32_t* gpsAt = nullptr) {
  if (at > b.size || b.size - at < 2) return false;
  const uint32_t n = b.u16(at);
  if ((b.size - at - 2) / 12 < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = at + 2 + size_t(i) * 12;
    ExifEntry x{uint16_t(b.u16(e)), uint16_t(b.u16(e + 2)), b.u32(e + 4), {}};
    const unsigned size = typeSize(x.type);
    if (!size || !x.count) continue;  // a type of no known size: skipped, as readers do
    const uint64_t bytes = uint64_t(x.count) * size;
    if (bytes > b.size) return false;
    size_t from = e + 8;
    if (bytes > 4) {
      from = b.u32(e + 8);
      if (from > b.size || b.size - from < bytes) return false;
    }
    x.value.assign(b.p + from, b.p + from + bytes);
    if (!b.little) {
      const unsigned unit = x.type == TIFF_RATIONAL || x.type == TIFF_SRATIONAL ? 4 : size;
      for (size_t k = 0; unit > 1 && k < x.value.size(); k += unit)
        std::reverse(x.value.begin() + long(k), x.value.begin() + long(k + unit));
    }
    if (x.tag == kExifPointer || x.tag == kGpsPointer || x.tag == kInteropPointer) {
      uint32_t* to = !exifAt ? nullptr : x.tag == kExifPointer ? exifAt : x.tag == kGpsPointer ? gpsAt : nullptr;
      if (!to) continue;
      if ((x.type != TIFF_LONG && x.type != TIFF_IFD) || x.count != 1) return false;
      *to = le32(x.value.data());
      continue;
    }
    out.push_back(std::move(x));
  }
  return true;
}

std::string textOf(const ExifEntry& e) {
  const auto end = std::find(e.value.begin(), e.value.end(), 0);
  return std::string(e.value.begin(), end);
}

ExifEntry textEntry(uint16_t tag, const char* s) {
  const size_t n = std::strlen(s) + 1;
  return {tag, TIFF_ASCII, uint32_t(n), std::vector<unsigned char>(s, s + n)};
}

// One tag of the current directory as libtiff holds it (its declared type, values in its
// storage size: a rational as a float or a double); false when it has none to give.
bool fieldEntry(TIFF* t, uint32_t tag, ExifEntry& e) {
  const TIFFField* f = TIFFFindField(t, tag, TIFF_ANY);
  if (!f || tag > 0xFFFF || tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer) return false;
  const unsigned type = unsigned(TIFFFieldDataType(f));
  const unsigned size = typeSize(type);
  const int store = TIFFFieldSetGetSize(f);
  const int readCount = TIFFFieldReadCount(f);
  if (!size) return false;
  void* data = nullptr;
  uint32_t n = 0;
  union {
    uint64_t u;
    double d;
  } one{};
  if (TIFFFieldPassCount(f)) {
    uint16_t c16 = 0;
    uint32_t c32 = 0;
    if (readCount == TIFF_VARIABLE2 ? !TIFFGetField(t, tag, &c32, &data) : !TIFFGetField(t, tag, &c16, &data))
      return false;
    n = readCount == TIFF_VARIABLE2 ? c32 : c16;
  } else if (type == TIFF_ASCII) {
    char* s = nullptr;
    if (!TIFFGetField(t, tag, &s) || !s) return false;
    data = s;
    n = uint32_t(std::strlen(s) + 1);
  } else if (readCount > 1) {
    if (!TIFFGetField(t, tag, &data)) return false;
    n = uint32_t(readCount);
  } else if (readCount == 1) {
    if (!TIFFGetField(t, tag, &one)) return false;
    data = &one;
    n = 1;
  }
  if (!data || !n || uint64_t(n) * size > kMaxBlock) return false;
  const bool rational = type == TIFF_RATIONAL || type == TIFF_SRATIONAL;
  if (store != (isBytes(type) ? 1 : rational ? store : int(size)) || (rational && store != 4 && store != 8))
    return false;  // a storage this translation does not know
  e = {uint16_t(tag), uint16_t(type), n, std::vector<unsigned char>(size_t(n) * size)};
  const unsigned char* s = static_cast<const unsigned char*>(data);
  unsigned char* d = e.value.data();
  for (uint32_t i = 0; i < n; ++i) {
    if (rational) {
      double v;
      if (store == 8) {
        std::memcpy(&v, s + 8 * i, 8);
      } else {
        float fv;
        std::memcpy(&fv, s + 4 * i, 4);
        v = fv;
      }
      putRational(d + 8 * i, v, type == TIFF_SRATIONAL, store == 4);
    } else if (size == 1) {
      d[i] = s[i];
    } else if (size == 2) {
      uint16_t v;
      std::memcpy(&v, s + 2 * i, 2);
      put16(d + 2 * i, v);
    } else if (size == 4) {
      uint32_t v;
      std::memcpy(&v, s + 4 * i, 4);
      put32(d + 4 * i, v);
    } else {
      uint64_t v;
      std::memcpy(&v, s + 8 * i, 8);
      put32(d + 8 * i, uint32_t(v));
      put32(d + 8 * i + 4, uint32_t(v >> 32));
    }
  }
  return true;
}

// The entry's values in the storage of a field of the given type (element size store):
// false when the entry's type cannot become it.
bool fieldValues(const ExifEntry& e, unsigned type, int store, uint32_t n, std::vector<unsigned char>& out) {
  out.assign(size_t(n) * size_t(std::max(store, 1)), 0);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char* d = out.data() + size_t(i) * size_t(store);
    if (isBytes(type) && store == 1 && (isBytes(e.type) || isInteger(e.type))) {
      d[0] = static_cast<unsigned char>(intAt(e, i));
    } else if ((type == TIFF_SHORT || type == TIFF_SSHORT) && store == 2 && isInteger(e.type)) {
      const uint16_t v = static_cast<uint16_t>(intAt(e, i));
      std::memcpy(d, &v, 2);
    } else if ((type == TIFF_LONG || type == TIFF_SLONG || type == TIFF_IFD) && store == 4 && isInteger(e.type)) {
      const uint32_t v = static_cast<uint32_t>(intAt(e, i));
      std::memcpy(d, &v, 4);
    } else if (isReal(type) && store == 4 && (isReal(e.type) || isInteger(e.type))) {
      const float v = float(realAt(e, i));
      std::memcpy(d, &v, 4);
    } else if (isReal(type) && store == 8 && (isReal(e.type) || isInteger(e.type))) {
      const double v = realAt(e, i);
      std::memcpy(d, &v, 8);
    } else {
      return false;
    }
  }
  return true;
}

// One camera tag into the EXIF directory being made, as libtiff declares it; false when
// libtiff does not know the tag or the values do not fit its declaration.
bool setField(TIFF* t, const ExifEntry& e) {
  const TIFFField* f = TIFFFindField(t, e.tag, TIFF_ANY);
  if (!f || e.tag == kInteropPointer || TIFFFieldIsAnonymous(f)) return false;  // the pointers never get here
  const unsigned type = unsigned(TIFFFieldDataType(f));
  const int store = TIFFFieldSetGetSize(f);
  const int writeCount = TIFFFieldWriteCount(f);
  const bool passCount = TIFFFieldPassCount(f);
  if (type == TIFF_ASCII) {
    const std::string s = textOf(e);
    return !passCount && isBytes(e.type) && !s.empty() && TIFFSetField(t, e.tag, s.c_str());
  }
  uint32_t n = e.count;
  if (passCount) {
    if (writeCount != TIFF_VARIABLE2 && n > 65535) return false;
  } else {
    if (writeCount < 1 || n < uint32_t(writeCount)) return false;
    n = uint32_t(writeCount);
  }
  std::vector<unsigned char> v;
  if (!fieldValues(e, type, store, n, v)) return false;
  if (passCount)
    return writeCount == TIFF_VARIABLE2 ? TIFFSetField(t, e.tag, n, v.data()) : TIFFSetField(t, e.tag, int(n), v.data());
  if (n > 1) return TIFFSetField(t, e.tag, v.data());
  const unsigned char* p = v.data();
  switch (type) {
    case TIFF_BYTE: case TIFF_UNDEFINED: return TIFFSetField(t, e.tag, int(p[0]));
    case TIFF_SBYTE: return TIFFSetField(t, e.tag, int(int8_t(p[0])));
    case TIFF_SHORT: case TIFF_SSHORT: {
      uint16_t s;
      std::memcpy(&s, p, 2);
      return TIFFSetField(t, e.tag, type == TIFF_SSHORT ? int(int16_t(s)) : int(s));
    }
    case TIFF_LONG: case TIFF_SLONG: case TIFF_IFD: {
      uint32_t l;
      std::memcpy(&l, p, 4);
      return TIFFSetField(t, e.tag, l);
    }
    default: {
      double d;
      if (store == 8) {
        std::memcpy(&d, p, 8);
      } else {
        float fv;
        std::memcpy(&fv, p, 4);
        d = fv;
      }
      return TIFFSetField(t, e.tag, d);
    }
  }
}

// The tags of the custom directory at `at`, read by `read` (libtiff's EXIF or GPS reader).
void readCustomDirectory(TIFF* t, uint64_t at, int (*read)(TIFF*, toff_t), std::vector<ExifEntry>& out) {
  if (!at || !read(t, at)) return;
  const int n = TIFFGetTagListCount(t);
  for (int i = 0; i < n; ++i) {
    ExifEntry e;
    if (fieldEntry(t, TIFFGetTagListEntry(t, i), e)) out.push_back(std::move(e));
  }
}

// The tags libtiff knows of a list as a custom directory made by `create`; *at is where it
// went, 0 when none of the tags was known.
bool writeCustomDirectory(TIFF* t, const std::vector<ExifEntry>& list, int (*create)(TIFF*), uint64_t* at) {
  *at = 0;
  if (list.empty()) return true;
  TIFFFreeDirectory(t);  // the one written before: making another does not free it
  if (create(t) != 0) return false;
  int set = 0;
  for (const ExifEntry& e : list) set += setField(t, e) ? 1 : 0;
  return !set || TIFFWriteCustomDirectory(t, at);
}

}  // namespace

ExifTags parseExif(const unsigned char* block, size_t size) {
  if (!block || size < 8 || size > UINT32_MAX) return {};
  const bool little = block[0] == 'I' && block[1] == 'I';
  if (!little && !(block[0] == 'M' && block[1] == 'M')) return {};
  const Block b{block, size, little};
  if (b.u16(2) != 42) return {};
  ExifTags tags;
  uint32_t exifAt = 0, gpsAt = 0;
  if (!parseDirectory(b, b.u32(4), tags.main, &exifAt, &gpsAt)) return {};
  // Pointers inside these are not followed.
  if (exifAt && !parseDirectory(b, exifAt, tags.camera)) return {};
  if (gpsAt && !parseDirectory(b, gpsAt, tags.gps)) return {};
  return tags;
}

std::vector<unsigned char> exifBlock(const ExifTags& tags) {
  if (tags.empty()) return {};
  auto byTag = [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; };
  auto directorySize = [](size_t entries) { return 2 + entries * 12 + 4; };
  std::vector<ExifEntry> main = tags.main, camera = tags.camera, gps = tags.gps;
  // The first directory, then the EXIF and GPS ones, then the values longer than 4 bytes.
  const size_t cameraAt = 8 + directorySize(main.size() + !camera.empty() + !gps.empty());
  const size_t gpsAt = cameraAt + (camera.empty() ? 0 : directorySize(camera.size()));
  const size_t dataAt = gpsAt + (gps.empty() ? 0 : directorySize(gps.size()));
  for (const auto& pointer : {std::make_pair(kExifPointer, camera.empty() ? 0 : cameraAt),
                              std::make_pair(kGpsPointer, gps.empty() ? 0 : gpsAt)}) {
    if (!pointer.second) continue;
    main.push_back({pointer.first, TIFF_LONG, 1, std::vector<unsigned char>(4)});
    put32(main.back().value.data(), uint32_t(pointer.second));
  }
  size_t size = dataAt;
  for (auto* list : {&main, &camera, &gps}) {
    std::stable_sort(list->begin(), list->end(), byTag);
    if (list->size() > 65535) return {};
    for (const ExifEntry& e : *list)
      if (e.value.size() > 4) size += (e.value.size() + 1) & ~size_t(1);
  }
  if (size > kMaxBlock) return {};

  std::vector<unsigned char> out(size, 0);
  const unsigned char head[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::memcpy(out.data(), head, 8);
  size_t data = dataAt;
  auto putDirectory = [&](size_t at, const std::vector<ExifEntry>& list) {
    put16(&out[at], uint32_t(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      unsigned char* e = &out[at + 2 + i * 12];
      const ExifEntry& x = list[i];
      put16(e, x.tag);
      put16(e + 2, x.type);
      put32(e + 4, x.count);
      if (x.value.size() <= 4) {
        std::copy(x.value.begin(), x.value.end(), e + 8);
      } else {
        put32(e + 8, uint32_t(data));
        std::copy(x.value.begin(), x.value.end(), out.begin() + long(data));
        data += (x.value.size() + 1) & ~size_t(1);
      }
    }
    // the next directory's offset stays 0
  };
  putDirectory(8, main);
  if (!camera.empty()) putDirectory(cameraAt, camera);
  if (!gps.empty()) putDirectory(gpsAt, gps);
  return out;
}

ExifTags readTiffExif(TIFF* t, bool keepOrientation) {
  ExifTags tags;
  for (const uint16_t tag : kBaselineText) {
    const char* s = nullptr;
    if (TIFFGetField(t, tag, &s) && s && *s) tags.main.push_back(textEntry(tag, s));
  }
  uint16_t orientation = 0;
  if (keepOrientation && TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation > 1 && orientation <= 8) {
    tags.main.push_back({TIFFTAG_ORIENTATION, TIFF_SHORT, 1, std::vector<unsigned char>(2)});
    put16(tags.main.back().value.data(), orientation);
  }
  for (const uint16_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
    float v = 0;
    if (TIFFGetField(t, tag, &v) && v > 0) {
      tags.main.push_back({tag, TIFF_RATIONAL, 1, std::vector<unsigned char>(8)});
      putRational(tags.main.back().value.data(), v, false, true);
    }
  }
  uint16_t unit = 0;
  if (TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit) && unit >= 1 && unit <= 3) {
    tags.main.push_back({TIFFTAG_RESOLUTIONUNIT, TIFF_SHORT, 1, std::vector<unsigned char>(2)});
    put16(tags.main.back().value.data(), unit);
  }

  uint64_t exifAt = 0, gpsAt = 0;
  TIFFGetField(t, TIFFTAG_EXIFIFD, &exifAt);
  TIFFGetField(t, TIFFTAG_GPSIFD, &gpsAt);
  readCustomDirectory(t, exifAt, TIFFReadEXIFDirectory, tags.camera);
  readCustomDirectory(t, gpsAt, TIFFReadGPSDirectory, tags.gps);
  return tags;
}

void setTiffExifMain(TIFF* t, const ExifTags& tags) {
  int orientation = ORIENTATION_TOPLEFT;
  for (const ExifEntry& e : tags.main) {
    if (std::find(std::begin(kBaselineText), std::end(kBaselineText), e.tag) != std::end(kBaselineText)) {
      const std::string s = textOf(e);
      if (isBytes(e.type) && !s.empty()) TIFFSetField(t, e.tag, s.c_str());
    } else if (e.tag == TIFFTAG_ORIENTATION && isInteger(e.type) && intAt(e, 0) >= 1 && intAt(e, 0) <= 8) {
      orientation = int(intAt(e, 0));
    } else if ((e.tag == TIFFTAG_XRESOLUTION || e.tag == TIFFTAG_YRESOLUTION) &&
               (isReal(e.type) || isInteger(e.type))) {
      const double v = realAt(e, 0);
      if (std::isfinite(v) && v > 0 && v < 1e9) TIFFSetField(t, e.tag, v);
    } else if (e.tag == TIFFTAG_RESOLUTIONUNIT && isInteger(e.type) && intAt(e, 0) >= 1 && intAt(e, 0) <= 3) {
      TIFFSetField(t, e.tag, int(intAt(e, 0)));
    }
  }
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
}

bool writeTiffExifDirectory(TIFF* t, const ExifTags& tags) {
  if (tags.camera.empty() && tags.gps.empty()) return true;
  uint64_t exifAt = 0, gpsAt = 0;
  if (!TIFFWriteDirectory(t) || !writeCustomDirectory(t, tags.camera, TIFFCreateEXIFDirectory, &exifAt) ||
      !writeCustomDirectory(t, tags.gps, TIFFCreateGPSDirectory, &gpsAt))
    return false;
  // Back to the image's directory: pointed at the others, it is written again on flush.
  if (!TIFFSetDirectory(t, 0)) return false;
  return (!exifAt || TIFFSetField(t, TIFFTAG_EXIFIFD, exifAt)) && (!gpsAt || TIFFSetField(t, TIFFTAG_GPSIFD, gpsAt));
}

}  // namespace vlio
