// Documents of the stand-in host.
#include "host/host_document.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "foundation/parallel.h"
#include "host/filter_host.h"
#include "vlimageio.h"

// Moves pictures between image files and an in-memory RGB document whose samples are 8 bits, or 16
// bits on a scale of 0..32768. Loading copies the module's rows into the document and, at 16 bits,
// keeps the loaded record too. Both save calls go through saveWith, which uses that record to
// write back the file's exact value for samples that have not changed. Depth conversion and
// resampling build a new document, carry the file's metadata over without the record, and then
// replace the old one.
void* allocatePixelMemory(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  void* p = nullptr;
  // A 5 MiB request takes the aligned branch, where the advice covers its first 4 MiB; a 3 MiB
  // request goes to malloc.
  if (bytes < 2 * kLargePage) {
    // malloc(0) may return null, which would be mistaken below for a lack of memory, so at least
    // one byte is requested.
    p = std::malloc(std::max<size_t>(bytes, 1));
  } else if (posix_memalign(&p, kLargePage, bytes) == 0) {
    // Whole large pages only: the tail stays on small ones, so no more is zeroed than used.
    (void)madvise(p, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
  } else {
    // A failed posix_memalign need not leave the pointer null, and the test below depends on it.
    p = nullptr;
  }
  if (!p) throw std::bad_alloc();
  return p;
}

// free() takes blocks from both malloc and posix_memalign, so the caller need not know which
// branch served it.
void freePixelMemory(void* p) noexcept { std::free(p); }

HostDocument HostDocument::blank(int32_t width, int32_t height, int depth) {
  HostDocument doc;
  doc.width = width;
  doc.height = height;
  doc.depth = depth;
  doc.imageMode = depth == 16 ? piModeRGB48 : piModeRGB;
  // The size is computed from the document's own fields, so they must be set first. Zero samples
  // make the picture black.
  doc.pixels.assign(size_t(doc.rowBytes()) * size_t(height), 0);
  return doc;
}

namespace {

// "path: what went wrong[: the system's reason]".
std::string failure(const std::string& path, int rc) {
  std::string text = path + ": " + vlImageErrorText(rc);
  // For other codes errno may be left over from an unrelated call, so it is not quoted.
  if ((rc == VL_IMAGEIO_CANNOT_OPEN || rc == VL_IMAGEIO_ENCODE_FAILED) && errno) text += std::string(": ") + std::strerror(errno);
  return text;
}

// The loaded record, released with its last owner.
std::shared_ptr<ImageFileRecord> newRecord() {
  // The record starts zeroed, so releasing it is defined even when the load failed early. The
  // deleter releases the contents first because that call still reads the record.
  return std::shared_ptr<ImageFileRecord>(new ImageFileRecord{}, [](ImageFileRecord* r) {
    vlImageRelease(r);
    delete r;
  });
}

// body(y0, y1) over bands of rows of the image side by side; each band writes its own rows
// only, so the result is the same for any number of threads.
template <class Body>
void inBands(int64_t rows, int64_t samplesPerRow, Body&& body) {
  // The body is captured by reference and callers use the rows as soon as this returns, so every
  // band must be finished by then.
  vl::parallelRows(long(rows), long(samplesPerRow), 1.0, [&body](long y0, long y1) { body(int64_t(y0), int64_t(y1)); });
}

}  // namespace

// The result is built in a local document and moved into *doc at the end, so a failed load leaves
// the caller's document as it was. error may be null, and an empty check accepts any size.
bool loadDocument(const std::string& path, HostDocument* doc, std::string* error, const DocumentSizeCheck& check) {
  const std::shared_ptr<ImageFileRecord> file = newRecord();
  ImageFileRecord& rec = *file;
  ImageMetadata meta{};
  // The loader's callback is a plain function with a context pointer. This struct carries the
  // caller's check in and the text of its refusal out.
  struct Asked {
    const DocumentSizeCheck* check;
    std::string refusal;
  } asked{&check, std::string()};
  auto ask = [](int32_t w, int32_t h, int32_t bits, void* ctx) {
    Asked& a = *static_cast<Asked*>(ctx);
    a.refusal = (*a.check)(w, h, bits);
    // An empty text means the size is accepted; a nonzero result makes the loader stop.
    return a.refusal.empty() ? 0 : 1;
  };
  // The plus sign turns the captureless lambda into a function pointer. Without a check, null is
  // passed and nothing is asked.
  const int rc = vlImageLoadChecked(path.c_str(), &rec, &meta, VL_IMAGEIO_FILE_SAMPLES, check ? +ask : nullptr, &asked);
  if (rc != VL_IMAGEIO_OK) {
    if (error) *error = rc == VL_IMAGEIO_REFUSED ? asked.refusal : failure(path, rc);
    return false;
  }
  // The module's rows are padded: the document's are copied (8 bits) or converted from
  // the file's samples, which the document keeps (16 bits).
  HostDocument d;
  d.width = rec.width;
  d.height = rec.height;
  // Any depth other than 8 is handled as 16 from here on, so the other branch reads pixels16.
  d.depth = rec.bitsPerChannel == 8 ? 8 : 16;
  d.imageMode = d.depth == 16 ? piModeRGB48 : piModeRGB;
  d.pixels.resize(size_t(d.rowBytes()) * size_t(d.height));
  if (d.depth == 8) {
    inBands(d.height, d.rowBytes(), [&](int64_t y0, int64_t y1) {
      // The two row lengths can differ, so each row starts from its own stride and just the
      // document's bytes are copied.
      for (int64_t y = y0; y < y1; ++y) std::memcpy(d.row(y), rec.pixels8 + y * rec.rowBytes, size_t(d.rowBytes()));
    });
  } else {
    const size_t samples = size_t(d.width) * 3;
    inBands(d.height, int64_t(samples), [&](int64_t y0, int64_t y1) {
      for (int64_t y = y0; y < y1; ++y) {
        const uint16_t* f = reinterpret_cast<const uint16_t*>(rec.pixels16 + y * rec.rowBytes);
        uint16_t* s = reinterpret_cast<uint16_t*>(d.row(y));
        for (size_t i = 0; i < samples; ++i) s[i] = vlImageFileToSample15(f[i]);
      }
    });
    // Sharing ownership keeps pixels16 alive for a later save. An 8-bit load leaves this empty,
    // and its record goes when this function returns.
    d.fileSamples = file;
  }
  if (rec.icc && rec.iccSize > 0) d.icc.assign(rec.icc, rec.icc + rec.iccSize);
  d.resolutionUnit = meta.resolutionUnit;
  d.xResolution = meta.xResolution;
  d.yResolution = meta.yResolution;
  d.fileFormat = rec.fileFormat;
  d.fileChannels = meta.fileChannels;
  d.jpegQuality = meta.jpegQuality;
  d.jpegSubsampling = meta.jpegSubsampling;
  if (meta.exif) d.exif.assign(meta.exif, meta.exif + meta.exifSize);
  if (meta.xmp) d.xmp.assign(meta.xmp, meta.xmp + meta.xmpSize);
  if (meta.comment) d.comment.assign(meta.comment, meta.comment + meta.commentSize);
  // The blocks were copied into the document's own vectors above, so nothing points into the
  // metadata any more.
  vlImageReleaseMetadata(&meta);
  *doc = std::move(d);
  return true;
}

namespace {

// The document as the module's record and metadata (pointing into it and into file),
// and the call that saves them with its flags.
bool saveWith(const HostDocument& doc, const std::string& name, std::string* error,
              const std::function<int(const ImageFileRecord&, const ImageMetadata&, int)>& save) {
  ImageFileRecord rec{};
  // The record's pointers are not const, hence the cast; the save must not write through them,
  // because the document is const.
  unsigned char* pixels = const_cast<unsigned char*>(doc.pixels.data());
  int flags = 0;  // 16-bit samples 0..32768: the module scales them as it encodes
  // Declared at function level because the record may point into it until the save call has
  // returned.
  PixelBuffer file;
  const ImageFileRecord* loaded = doc.fileSamples.get();
  // The loop below indexes the record by the document's rows and columns, so the sizes must match
  // exactly.
  if (doc.depth == 16 && loaded && loaded->bitsPerChannel == 16 && loaded->width == doc.width &&
      loaded->height == doc.height) {
    // The file's own sample wherever the document still holds it, else the document's.
    const size_t samples = size_t(doc.width) * 3;
    file.resize(size_t(doc.rowBytes()) * size_t(doc.height));
    inBands(doc.height, int64_t(samples), [&](int64_t y0, int64_t y1) {
      for (int64_t y = y0; y < y1; ++y) {
        const uint16_t* f = reinterpret_cast<const uint16_t*>(loaded->pixels16 + y * loaded->rowBytes);
        const uint16_t* s = reinterpret_cast<const uint16_t*>(doc.row(y));
        uint16_t* out = reinterpret_cast<uint16_t*>(file.data() + y * doc.rowBytes());
        // 65536 file values map onto 32769 document values, so converting back cannot restore them
        // all. If the file's sample still converts to what the document holds, it was not changed
        // and its original value is written.
        for (size_t i = 0; i < samples; ++i) out[i] = vlImageFileToSample15(f[i]) == s[i] ? f[i] : vlImageSample15ToFile(s[i]);
      }
    });
    pixels = file.data();
    // These samples are already on the file's scale; without the flag the module would scale them
    // a second time.
    flags = VL_IMAGEIO_FILE_SAMPLES;
  }
  (doc.depth == 8 ? rec.pixels8 : rec.pixels16) = pixels;
  rec.rowBytes = int32_t(doc.rowBytes());
  rec.width = doc.width;
  rec.height = doc.height;
  rec.bitsPerChannel = doc.depth;
  if (!doc.icc.empty()) {
    rec.icc = const_cast<unsigned char*>(doc.icc.data());
    rec.iccSize = int32_t(doc.icc.size());
  }
  // An empty vector becomes a null pointer with size 0. The others point into the document, which
  // must stay unchanged until the save returns.
  auto block = [](const std::vector<uint8_t>& v, unsigned char** data, int32_t* size) {
    *data = v.empty() ? nullptr : const_cast<unsigned char*>(v.data());
    *size = int32_t(v.size());
  };
  ImageMetadata meta{};
  block(doc.exif, &meta.exif, &meta.exifSize);
  block(doc.xmp, &meta.xmp, &meta.xmpSize);
  block(doc.comment, &meta.comment, &meta.commentSize);
  meta.resolutionUnit = doc.resolutionUnit;
  meta.xResolution = doc.xResolution;
  meta.yResolution = doc.yResolution;
  const int rc = save(rec, meta, flags);
  if (rc != VL_IMAGEIO_OK) {
    if (error) *error = failure(name, rc);
    return false;
  }
  return true;
}

}  // namespace

bool saveDocument(const std::string& path, const HostDocument& doc, std::string* error,
                  const ImageSaveOptions* options) {
  return saveWith(doc, path, error, [&](const ImageFileRecord& rec, const ImageMetadata& meta, int flags) {
    return vlImageSaveWithOptions(path.c_str(), &rec, &meta, options, flags);
  });
}

// The name appears in error messages only; the data goes to fd, which is not closed here.
bool saveDocumentToFile(int fd, int format, const std::string& name, const HostDocument& doc, std::string* error,
                        const ImageSaveOptions* options) {
  return saveWith(doc, name, error, [&](const ImageFileRecord& rec, const ImageMetadata& meta, int flags) {
    return vlImageSaveToFile(fd, format, &rec, &meta, options, flags);
  });
}

// Stops at the first pixel whose channels differ; a picture without pixels counts as grey.
// Stepping three samples at a time across row ends relies on rows without padding.
bool isGrey(const HostDocument& doc) {
  const size_t n = size_t(doc.width) * size_t(doc.height);
  if (doc.depth == 16) {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(doc.pixels.data());
    for (size_t i = 0; i < n; ++i, p += 3)
      if (p[0] != p[1] || p[0] != p[2]) return false;
    return true;
  }
  const uint8_t* p = doc.pixels.data();
  for (size_t i = 0; i < n; ++i, p += 3)
    if (p[0] != p[1] || p[0] != p[2]) return false;
  return true;
}

namespace {

// What a document keeps of its file besides the pixels, for a converted copy.
void copyFileFacts(const HostDocument& from, HostDocument* to) {
  // fileSamples is left out: the copy has another depth or size, so its samples no longer
  // correspond to those of the record.
  to->icc = from.icc;
  to->exif = from.exif;
  to->xmp = from.xmp;
  to->comment = from.comment;
  to->resolutionUnit = from.resolutionUnit;
  to->xResolution = from.xResolution;
  to->yResolution = from.yResolution;
  to->fileFormat = from.fileFormat;
  to->fileChannels = from.fileChannels;
  to->jpegQuality = from.jpegQuality;
  to->jpegSubsampling = from.jpegSubsampling;
}

}  // namespace

void convertDepth(HostDocument* doc, int depth) {
  // Returning here also keeps fileSamples, which a conversion would drop.
  if (doc->depth == depth) return;
  HostDocument out = HostDocument::blank(doc->width, doc->height, depth);
  copyFileFacts(*doc, &out);
  const size_t samples = size_t(doc->width) * size_t(doc->height) * 3;
  if (depth == 16) {
    const uint8_t* s = doc->pixels.data();
    uint16_t* d = reinterpret_cast<uint16_t*>(out.pixels.data());
    // Adding 127 before dividing rounds to nearest: 1 gives 32895 / 255 = 129, and 255 gives
    // exactly 32768.
    for (size_t i = 0; i < samples; ++i) d[i] = uint16_t((uint32_t(s[i]) * 32768 + 127) / 255);
  } else {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(doc->pixels.data());
    uint8_t* d = out.pixels.data();
    // Half the divisor is added to round, so 16384 becomes 128. Without the limit, 65535 would
    // come to 510 and wrap to 254 in a byte.
    for (size_t i = 0; i < samples; ++i) d[i] = uint8_t((std::min<uint32_t>(s[i], 32768) * 255 + 16384) / 32768);
  }
  *doc = std::move(out);
}

namespace {

template <class T>
void resample(const HostDocument& src, HostDocument& dst) {
  const double sx = double(src.width) / dst.width, sy = double(src.height) / dst.height;
  for (int32_t y = 0; y < dst.height; ++y) {
    // Pixel centres are matched, not corners. Enlarging 2 rows to 4 gives positions -0.25, 0.25,
    // 0.75 and 1.25; the clamp brings the outer two to 0 and 1, so the edges repeat instead of
    // reading outside.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(src.height - 1));
    // On the last row both indices are the same, and the blend simply returns that row.
    const int32_t y0 = int32_t(fy), y1 = std::min(y0 + 1, src.height - 1);
    const double wy = fy - y0;
    const T* r0 = reinterpret_cast<const T*>(src.row(y0));
    const T* r1 = reinterpret_cast<const T*>(src.row(y1));
    T* d = reinterpret_cast<T*>(dst.row(y));
    for (int32_t x = 0; x < dst.width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(src.width - 1));
      const int32_t x0 = int32_t(fx), x1 = std::min(x0 + 1, src.width - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        const double top = r0[x0 * 3 + c] * (1 - wx) + r0[x1 * 3 + c] * wx;
        const double bottom = r1[x0 * 3 + c] * (1 - wx) + r1[x1 * 3 + c] * wx;
        // The weights add up to 1, so the blend stays between its four inputs and the rounded
        // value fits T.
        d[x * 3 + c] = T(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
}

}  // namespace

void resampleDocument(HostDocument* doc, double factor) {
  // A small factor could round a side to 0, so each side keeps at least one pixel.
  const int32_t w = std::max<int32_t>(1, int32_t(std::lround(doc->width * factor)));
  const int32_t h = std::max<int32_t>(1, int32_t(std::lround(doc->height * factor)));
  // A factor may round to the same size, as 100 * 1.004 does; the document then stays untouched,
  // its file samples included.
  if (w == doc->width && h == doc->height) return;
  HostDocument out = HostDocument::blank(w, h, doc->depth);
  out.imageMode = doc->imageMode;
  copyFileFacts(*doc, &out);
  if (doc->depth == 16) resample<uint16_t>(*doc, out);
  else resample<uint8_t>(*doc, out);
  *doc = std::move(out);
}
