// The module's C exports: load by content, save by file name extension through a
// temporary file that is renamed over the target only when everything was written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "atomic_file.h"
#include "ordered_tasks.h"
#include "raster.h"
#include "vlimageio.h"

// Turns image files into caller-owned records and back, with C entry points that let no C++
// exception out. A load picks a codec from the leading bytes, which fills a Raster; pixels,
// profile and metadata then pass to the caller, who frees them through the release functions. A
// save first checks the record and wraps it in a RasterView that only points into the caller's
// data, then has a codec encode it through a duplicated descriptor. The entry points clear errno
// first, so after a failure it can add the system's reason to the result code.
#define VLIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace vlio {
namespace {

// Rewinds after looking, so the codec starts at the first byte. A file shorter than a signature
// fails that test through n and can still match a shorter one.
int formatFromContent(std::FILE* f) {
  unsigned char head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(head, png, 8) == 0) return VL_IMAGE_PNG;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return VL_IMAGE_JPEG;
  // Both byte orders are accepted, II and MM, each with version 42 (classic TIFF) or 43 (BigTIFF).
  if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                 (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
    return VL_IMAGE_TIFF;
  return 0;
}

int formatFromName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.b/photo" has its dot at 2 and its last
  // slash at 4, so it has no extension and gives 0.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = path.substr(dot + 1);
  // The cast matters: tolower() is undefined for the negative values a plain char can hold.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return VL_IMAGE_PNG;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return VL_IMAGE_JPEG;
  if (ext == "tif" || ext == "tiff") return VL_IMAGE_TIFF;
  return 0;
}

// A malloc'd copy of a block for the caller; false when memory ran out.
bool handOver(const std::vector<unsigned char>& block, unsigned char** out, int32_t* size) {
  *out = nullptr;
  *size = 0;
  // An empty block is a success with a null pointer. Going on to malloc(0) could return null and
  // look like exhausted memory.
  if (block.empty()) return true;
  *out = static_cast<unsigned char*>(std::malloc(block.size()));
  if (!*out) return false;
  std::memcpy(*out, block.data(), block.size());
  *size = int32_t(block.size());
  return true;
}

// The file's 16-bit samples of a loaded raster to the 0..32768 range, in bands of rows
// side by side.
void toSamples15(const Raster& r) {
  constexpr int kBandRows = 64;
  // Rounds up: 130 rows give (130 + 63) / 64 = 3 bands, the last one holding only rows 128 and
  // 129.
  const size_t count = size_t((r.height + kBandRows - 1) / kBandRows);
  OrderedTasks bands(count, [&r](size_t i) {
    const int y1 = std::min(r.height, int(i + 1) * kBandRows);
    for (int y = int(i) * kBandRows; y < y1; ++y) {
      // Converts in place, three samples a pixel even for a grey file. Bands share no rows, so
      // they need no lock.
      uint16_t* p = reinterpret_cast<uint16_t*>(r.row(y));
      for (int x = 0; x < r.width * 3; ++x) p[x] = vlImageFileToSample15(p[x]);
    }
    return true;
  });
  bands.start();
  // Taking every band is what completes the work: the destructor of bands drops tasks that have
  // not begun. The results are ignored because the task returns true.
  for (size_t i = 0; i < count; ++i) bands.take(i);
}

// The record is written only at the very end, once nothing can fail any more, so an error leaves
// it as the caller passed it.
int load(const char* path, ImageFileRecord* record, ImageMetadata* meta, int flags, VlImageSizeCheck check,
         void* context) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return VL_IMAGEIO_CANNOT_OPEN;
  struct stat st;
  // Opening a directory for reading can succeed and fail only at the first read, so it is caught
  // here. errno is set after fclose(), which may change it.
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return VL_IMAGEIO_CANNOT_OPEN;
  }
  errno = 0;  // from here on errno names a system failure only
  const int format = formatFromContent(f);
  Raster r;
  r.check = check;
  r.checkContext = context;
  int rc = VL_IMAGEIO_UNKNOWN_FORMAT;
  if (format == VL_IMAGE_PNG) rc = loadPng(f, r);
  else if (format == VL_IMAGE_JPEG) rc = loadJpeg(f, r);
  std::fclose(f);
  // The TIFF reader takes the path instead of the stream, so it runs after the stream is closed.
  if (format == VL_IMAGE_TIFF) rc = loadTiff(path, r);
  if (rc != VL_IMAGEIO_OK) return rc;
  if (r.bits == 16 && !(flags & VL_IMAGEIO_FILE_SAMPLES)) toSamples15(r);

  if (meta) {
    // Filled in a local first: the caller's structure is assigned only when all three blocks were
    // copied. Starting from zeros keeps the pointers not yet reached null, so a partial result can
    // be released.
    ImageMetadata m{};
    m.resolutionUnit = r.resolutionUnit;
    m.xResolution = r.xResolution;
    m.yResolution = r.yResolution;
    m.fileChannels = r.fileChannels;
    m.jpegQuality = r.jpegQuality;
    m.jpegSubsampling = r.jpegSubsampling;
    if (!handOver(r.exif, &m.exif, &m.exifSize) || !handOver(r.xmp, &m.xmp, &m.xmpSize) ||
        !handOver(r.comment, &m.comment, &m.commentSize)) {
      vlImageReleaseMetadata(&m);
      return VL_IMAGEIO_OUT_OF_MEMORY;
    }
    *meta = m;
  }
  unsigned char* icc = nullptr;
  if (!r.icc.empty()) {
    icc = static_cast<unsigned char*>(std::malloc(r.icc.size()));
    if (!icc) {
      // The metadata has already been handed to the caller here, so it is taken back before
      // reporting the failure.
      if (meta) vlImageReleaseMetadata(meta);
      return VL_IMAGEIO_OUT_OF_MEMORY;
    }
    std::memcpy(icc, r.icc.data(), r.icc.size());
  }
  // Old contents are overwritten, not freed. The zeros also leave the pixel pointer of the other
  // depth null, which vlImageRelease relies on when it frees both.
  std::memset(record, 0, sizeof *record);
  (r.bits == 8 ? record->pixels8 : record->pixels16) = r.pixels;
  // The record owns the pixels from here on; clearing the raster's pointer leaves a single owner.
  r.pixels = nullptr;
  record->rowBytes = int32_t(r.rowBytes);
  record->width = r.width;
  record->height = r.height;
  record->fileFormat = format;
  record->icc = icc;
  record->iccSize = int32_t(r.icc.size());
  record->bitsPerChannel = r.bits;
  return VL_IMAGEIO_OK;
}

// The named temporary file of the save under way, for vlImageSavingTemporary (empty while
// the temporary has no name, as it has none where the file system allows that).
char gSavingTemporary[4096];

// The record as a save reads it; false for a record without pixels or with bad options.
bool viewOf(const ImageFileRecord* record, const ImageMetadata* meta, const ImageSaveOptions* options, int flags,
            RasterView* view) {
  // A depth of 8 selects pixels8; any other value is read as 16 bits from pixels16.
  const unsigned char* pixels = record->bitsPerChannel == 8 ? record->pixels8 : record->pixels16;
  const int bits = record->bitsPerChannel == 8 ? 8 : 16;
  // Rows may be padded but not short: 100 pixels of 16 bits need at least 100 * 3 * 2 = 600 bytes.
  // The product is taken in 64 bits so that a large width cannot overflow.
  if (!pixels || record->width <= 0 || record->height <= 0 ||
      record->rowBytes < int64_t(record->width) * 3 * (bits / 8) || record->iccSize < 0)
    return false;
  // Missing options count as all zeros and go through the same range checks as given ones.
  ImageSaveOptions o{};
  if (options) o = *options;
  if (o.jpegQuality < 0 || o.jpegQuality > 100 || o.tiffCompression < VL_TIFF_DEFLATE || o.tiffCompression > VL_TIFF_LZW)
    return false;
  // The high four bits are the horizontal factor and the low four the vertical one: 0x21 is 2 by
  // 1. Each must be 1 to 4, while a plain 0 leaves the choice to the JPEG writer.
  const int h = o.jpegSubsampling >> 4, v = o.jpegSubsampling & 15;
  if (o.jpegSubsampling != 0 && (o.jpegSubsampling > 0xFF || h < 1 || h > 4 || v < 1 || v > 4)) return false;
  *view = RasterView{record->width, record->height, bits, record->rowBytes, pixels,
                     record->iccSize > 0 ? record->icc : nullptr, record->iccSize,
                     (flags & VL_IMAGEIO_FILE_SAMPLES) != 0, meta, o};
  return true;
}

// Encodes into fd and closes it (PNG and JPEG through a stream, TIFF on the descriptor
// itself); flushes, and syncs when `sync` (TIFF always).
int encode(int fd, const char* name, int format, const RasterView& view, bool sync) {
  if (format == VL_IMAGE_TIFF) return saveTiff(fd, name, view);  // syncs and closes fd
  int rc;
  std::FILE* f = ::fdopen(fd, "wb");
  // The descriptor passes to the stream only when fdopen() succeeds; on failure it must still be
  // closed here.
  if (!f) {
    ::close(fd);
    return VL_IMAGEIO_CANNOT_OPEN;
  }
  rc = format == VL_IMAGE_PNG ? savePng(f, view) : saveJpeg(f, view);
  // Buffered bytes may reach the system only now, so a full disk can first show up here. The flush
  // comes before fsync(), which knows nothing of the stream's buffer.
  if (rc == VL_IMAGEIO_OK && (std::fflush(f) != 0 || (sync && ::fsync(::fileno(f)) != 0))) rc = VL_IMAGEIO_ENCODE_FAILED;
  // Closes after a failure too, but a failed close never replaces an earlier error code.
  if (std::fclose(f) != 0 && rc == VL_IMAGEIO_OK) rc = VL_IMAGEIO_ENCODE_FAILED;
  return rc;
}

// Writes straight into the caller's descriptor, with no temporary: after a failure, whatever was
// already written stays there. The descriptor remains open, but its file offset moves, since a
// duplicate shares it.
int saveToFile(int fd, int format, const ImageFileRecord* record, const ImageMetadata* meta,
               const ImageSaveOptions* options, int flags) {
  RasterView view;
  if (fd < 0 || !viewOf(record, meta, options, flags, &view)) return VL_IMAGEIO_BAD_ARGUMENT;
  if (format != VL_IMAGE_PNG && format != VL_IMAGE_JPEG && format != VL_IMAGE_TIFF) return VL_IMAGEIO_UNKNOWN_FORMAT;
  // The codecs close what they write through: they get a descriptor of their own.
  const int own = ::dup(fd);
  if (own < 0) return VL_IMAGEIO_CANNOT_OPEN;
  return encode(own, "output", format, view, false);
}

// The record and the extension are checked before anything is created on disk.
int save(const char* path, const ImageFileRecord* record, const ImageMetadata* meta, const ImageSaveOptions* options,
         int flags) {
  RasterView view;
  if (!viewOf(record, meta, options, flags, &view)) return VL_IMAGEIO_BAD_ARGUMENT;
  const std::string target(path);
  const int format = formatFromName(target);
  if (!format) return VL_IMAGEIO_UNKNOWN_FORMAT;

  struct stat st;
  // A failing stat() is no error here, as the target need not exist yet. An existing directory is
  // refused before a temporary is made.
  if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return VL_IMAGEIO_CANNOT_OPEN;
  }
  // Written beside the target and put in its place whole; a link there is replaced.
  vl::AtomicFile file(target, vl::AtomicFile::Links::Replace);
  if (!file.open()) {
    errno = file.errorNumber();
    return VL_IMAGEIO_CANNOT_OPEN;
  }
  // A name that does not fit with its terminating NUL is left out, not cut short, since a
  // truncated path would name another file.
  if (file.temporary().size() < sizeof gSavingTemporary)
    std::memcpy(gSavingTemporary, file.temporary().c_str(), file.temporary().size() + 1);
  errno = 0;  // from here on errno names a system failure only
  // The codecs close what they write through: they get a descriptor of their own.
  const int own = ::dup(file.fd());
  int rc = own < 0 ? VL_IMAGEIO_CANNOT_OPEN : encode(own, target.c_str(), format, view, false);
  // commit() runs only when finish() succeeded, so the target is not replaced after a failed
  // finish.
  if (rc == VL_IMAGEIO_OK && !(file.finish() && file.commit())) {
    rc = VL_IMAGEIO_ENCODE_FAILED;
    errno = file.errorNumber();
  }
  if (rc != VL_IMAGEIO_OK) {
    // Discarding may itself change errno, so the reason for the failure is kept across it.
    const int reason = errno;
    file.discard();
    errno = reason;
  }
  gSavingTemporary[0] = '\0';
  return rc;
}

}  // namespace

void fileSamples8(const RasterView& in, int y, unsigned char* out) {
  // The view's pixels are RGB triples even for grey output, which takes the first sample of each:
  // at width 100, n is 100 and the samples read are 0, 3, up to 297. For colour, n is 300 and
  // every sample is read.
  const int step = in.channels() == 1 ? 3 : 1, n = in.width * in.channels();
  if (in.bits == 8) {
    const unsigned char* s = in.row(y);
    if (step == 1) std::memcpy(out, s, size_t(n));
    else
      for (int i = 0; i < n; ++i) out[i] = s[i * 3];
    return;
  }
  const uint16_t* s = reinterpret_cast<const uint16_t*>(in.row(y));
  for (int i = 0; i < n; ++i) out[i] = in.sample8(s[i * step]);
}

// Reads the row as 16-bit samples without looking at in.bits, so it is for 16-bit views only. out
// needs room for width times channels samples.
void fileSamples16(const RasterView& in, int y, uint16_t* out) {
  const int step = in.channels() == 1 ? 3 : 1, n = in.width * in.channels();
  const uint16_t* s = reinterpret_cast<const uint16_t*>(in.row(y));
  // Samples already in the file's range are copied unchanged; otherwise they are scaled from the
  // 0..32768 range.
  if (step == 1 && in.fileSamples) {
    std::memcpy(out, s, size_t(n) * sizeof(uint16_t));
  } else if (step == 1) {
    for (int i = 0; i < n; ++i) out[i] = vlImageSample15ToFile(s[i]);  // a loop the compiler vectorises
  } else {
    for (int i = 0; i < n; ++i) out[i] = in.fileSample(s[i * step]);
  }
}

int64_t maxPixels() {
  if (const char* text = std::getenv("VL_IMAGE_MAX_PIXELS")) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // The whole text must be a positive decimal number: "5000x", "0", "-3" or an empty value falls
    // back to the default. The environment is read anew on each call.
    if (end != text && *end == '\0' && v > 0) return v;
  }
  return VL_IMAGEIO_DEFAULT_MAX_PIXELS;
}

int checkSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return VL_IMAGEIO_DECODE_FAILED;
  // The side limits come first so that w * h is at most 10^12 and cannot overflow. The row size is
  // tested as for 16 bits whatever the file's depth, because the record holds it in an int32_t.
  if (w > 1000000 || h > 1000000 || w * h > maxPixels() || rgbRowBytes(w, 16) > INT32_MAX) return VL_IMAGEIO_TOO_LARGE;
  return VL_IMAGEIO_OK;
}

}  // namespace vlio

// The third parameter is accepted and ignored.
VLIO_EXPORT int vlImageLoad(const char* path, ImageFileRecord* record, char** /*argv*/, int flags) {
  return vlImageLoadChecked(path, record, nullptr, flags, nullptr, nullptr);
}

VLIO_EXPORT int vlImageLoadWithMetadata(const char* path, ImageFileRecord* record, ImageMetadata* metadata, int flags) {
  return vlImageLoadChecked(path, record, metadata, flags, nullptr, nullptr);
}

// Exceptions stop here, because C callers cannot handle them: exhausted memory gets its own code,
// and anything else counts as a damaged file. metadata and check may be null.
VLIO_EXPORT int vlImageLoadChecked(const char* path, ImageFileRecord* record, ImageMetadata* metadata, int flags,
                                   VlImageSizeCheck check, void* context) {
  if (!path || !record) return VL_IMAGEIO_BAD_ARGUMENT;
  errno = 0;
  try {
    return vlio::load(path, record, metadata, flags, check, context);
  } catch (const std::bad_alloc&) {
    return VL_IMAGEIO_OUT_OF_MEMORY;
  } catch (...) {
    return VL_IMAGEIO_DECODE_FAILED;
  }
}

VLIO_EXPORT int vlImageSave(const char* path, const ImageFileRecord* record, int flags) {
  return vlImageSaveWithMetadata(path, record, nullptr, flags);
}

VLIO_EXPORT int vlImageSaveWithMetadata(const char* path, const ImageFileRecord* record, const ImageMetadata* metadata,
                                        int flags) {
  return vlImageSaveWithOptions(path, record, metadata, nullptr, flags);
}

VLIO_EXPORT int vlImageSaveWithOptions(const char* path, const ImageFileRecord* record, const ImageMetadata* metadata,
                                       const ImageSaveOptions* options, int flags) {
  if (!path || !record) return VL_IMAGEIO_BAD_ARGUMENT;
  // The writers convert these sizes to size_t, where a negative one would become enormous.
  if (metadata && (metadata->exifSize < 0 || metadata->xmpSize < 0 || metadata->commentSize < 0))
    return VL_IMAGEIO_BAD_ARGUMENT;
  errno = 0;
  try {
    return vlio::save(path, record, metadata, options, flags);
  } catch (const std::bad_alloc&) {
    return VL_IMAGEIO_OUT_OF_MEMORY;
  } catch (...) {
    return VL_IMAGEIO_ENCODE_FAILED;
  }
}

// Takes the format as an argument, since a descriptor has no name to derive it from. A negative fd
// is refused further down, in saveToFile.
VLIO_EXPORT int vlImageSaveToFile(int fd, int format, const ImageFileRecord* record, const ImageMetadata* metadata,
                                  const ImageSaveOptions* options, int flags) {
  if (!record) return VL_IMAGEIO_BAD_ARGUMENT;
  if (metadata && (metadata->exifSize < 0 || metadata->xmpSize < 0 || metadata->commentSize < 0))
    return VL_IMAGEIO_BAD_ARGUMENT;
  errno = 0;
  try {
    return vlio::saveToFile(fd, format, record, metadata, options, flags);
  } catch (const std::bad_alloc&) {
    return VL_IMAGEIO_OUT_OF_MEMORY;
  } catch (...) {
    return VL_IMAGEIO_ENCODE_FAILED;
  }
}

// Returns the live buffer, not a copy: its text changes as saves begin and end, and the caller
// must not free it.
VLIO_EXPORT const char* vlImageSavingTemporary(void) { return vlio::gSavingTemporary; }

VLIO_EXPORT long long vlImageMaxPixels(void) { return vlio::maxPixels(); }

// Judges the name alone without touching the file; 0 means a null path or an extension that cannot
// be saved.
VLIO_EXPORT int vlImageSaveFormat(const char* path) { return path ? vlio::formatFromName(path) : 0; }

// Frees with free(), so pixels and profile must come from malloc. Zeroing the record makes a
// second release harmless.
VLIO_EXPORT void vlImageRelease(ImageFileRecord* record) {
  if (!record) return;
  std::free(record->pixels8);
  std::free(record->pixels16);
  std::free(record->icc);
  std::memset(record, 0, sizeof *record);
}

// Also serves load() for partly filled metadata, as free() accepts null pointers.
VLIO_EXPORT void vlImageReleaseMetadata(ImageMetadata* metadata) {
  if (!metadata) return;
  std::free(metadata->exif);
  std::free(metadata->xmp);
  std::free(metadata->comment);
  std::memset(metadata, 0, sizeof *metadata);
}

// Returns string literals, valid for the life of the program and not to be freed.
VLIO_EXPORT const char* vlImageErrorText(int code) {
  switch (code) {
    case VL_IMAGEIO_OK: return "no error";
    case VL_IMAGEIO_BAD_ARGUMENT: return "invalid argument";
    case VL_IMAGEIO_CANNOT_OPEN: return "the file cannot be opened";
    case VL_IMAGEIO_UNKNOWN_FORMAT: return "not a PNG, JPEG or TIFF image";
    case VL_IMAGEIO_UNSUPPORTED: return "unsupported image layout";
    case VL_IMAGEIO_DECODE_FAILED: return "the image file is damaged";
    case VL_IMAGEIO_ENCODE_FAILED: return "the image could not be written";
    case VL_IMAGEIO_OUT_OF_MEMORY: return "out of memory";
    case VL_IMAGEIO_TOO_LARGE: return "the image is too large (more pixels than VL_IMAGE_MAX_PIXELS allows)";
    case VL_IMAGEIO_UNSUPPORTED_SAMPLES: return "unsupported sample format (floating-point or signed samples)";
    case VL_IMAGEIO_SAMPLES_32: return "32-bit samples are not supported (at most 16 bits per sample)";
    case VL_IMAGEIO_REFUSED: return "refused before loading";
    case VL_IMAGEIO_TOO_MANY_SCANS:
      return "the JPEG file repeats its scans more often than any encoder writes them (a damaged or hostile file)";
    default: return "unknown error";
  }
}
