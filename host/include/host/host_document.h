// The stand-in host's document: interleaved R, G, B rows of 8-bit samples or 16-bit
// samples in the host's range 0..32768, an image mode and an optional ICC profile;
// loaded and saved through the image input/output module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ImageFileRecord;

// Memory for pixels: large blocks on 2 MB pages where the system has them, so that a
// large image takes few page faults. Freed with freePixelMemory.
void* allocatePixelMemory(size_t bytes);
void freePixelMemory(void* p) noexcept;

// An allocator of pixel memory whose resize leaves new elements uninitialised, so that
// the memory of a large image is first touched by the bands of rows that fill it, side by
// side.
template <class T>
struct UninitialisedAllocator {
  using value_type = T;
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocatePixelMemory(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { freePixelMemory(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const UninitialisedAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const UninitialisedAllocator<U>&) const noexcept {
    return false;
  }
};
using PixelBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct HostDocument {
  int32_t width = 0;
  int32_t height = 0;
  int depth = 8;              // bits per sample: 8 or 16
  int16_t imageMode = 3;      // piModeRGB or piModeRGB48 (tests may set others)
  PixelBuffer pixels;  // rows of rowBytes() bytes, no padding
  std::vector<uint8_t> icc;
  // The file's EXIF, XMP and comment blocks (see ImageMetadata), written back on save as
  // far as the output's format holds them.
  std::vector<uint8_t> exif, xmp, comment;
  // The pixel density (see ImageMetadata), written back on save where the format holds it.
  int resolutionUnit = 0;
  double xResolution = 0, yResolution = 0;
  // What the load found: the file's format (VL_IMAGE_*), its channels (1 grey, 2 grey and
  // alpha, 3 colour, 4 colour and alpha), a JPEG's estimated quality and its chroma
  // subsampling (VL_JPEG_*; 0 otherwise).
  int fileFormat = 0, fileChannels = 3, jpegQuality = 0, jpegSubsampling = 0;
  // A 16-bit document as loaded: the loaded record with the file's own samples
  // (0..65535), of the document's size, shared by its copies. A save writes them back for
  // every sample the document still holds as loaded, so that pixels nothing changed come
  // back bit-identical. Null otherwise.
  std::shared_ptr<const ImageFileRecord> fileSamples;

  int64_t rowBytes() const { return int64_t(width) * 3 * (depth / 8); }
  uint8_t* row(int64_t y) { return pixels.data() + y * rowBytes(); }
  const uint8_t* row(int64_t y) const { return pixels.data() + y * rowBytes(); }
  // A blank document of the given size and depth (mode follows the depth).
  static HostDocument blank(int32_t width, int32_t height, int depth);
};

// Errors name the path, the cause and, when the system refused, its reason. check, when
// given, sees the file's declared width, height and depth before any pixel is decoded;
// a reason it returns stops the load (error is then that reason alone).
using DocumentSizeCheck = std::function<std::string(int32_t width, int32_t height, int bits)>;
bool loadDocument(const std::string& path, HostDocument* doc, std::string* error,
                  const DocumentSizeCheck& check = nullptr);
struct ImageSaveOptions;
// options: how the file is encoded (null: the module's defaults).
bool saveDocument(const std::string& path, const HostDocument& doc, std::string* error,
                  const ImageSaveOptions* options = nullptr);
// The same into an open file descriptor (left open) in the given format (VL_IMAGE_*);
// name stands for it in errors.
bool saveDocumentToFile(int fd, int format, const std::string& name, const HostDocument& doc, std::string* error,
                        const ImageSaveOptions* options = nullptr);
// Whether every pixel is grey (R = G = B).
bool isGrey(const HostDocument& doc);

// 8-bit samples v become (v x 32768 + 127) / 255; 16-bit ones (v x 255 + 16384) / 32768,
// values above 32768 counting as 32768.
void convertDepth(HostDocument* doc, int depth);

// Resamples the document factor times larger (or smaller) with bilinear interpolation,
// pixel centres aligned; the profile is kept.
void resampleDocument(HostDocument* doc, double factor);
