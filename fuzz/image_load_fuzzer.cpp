// The image module's loader on arbitrary file contents: any result code, never a crash,
// and a loaded image's every pixel readable. A loaded EXIF block is saved into a TIFF,
// whose writer reads it tag by tag.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vlimageio.h"

namespace {

std::string gPath, gTiffPath;

void removeFile() {
  ::unlink(gPath.c_str());
  ::unlink(gTiffPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VL_IMAGE_MAX_PIXELS", "4000000", 0);  // larger declared sizes are refused
  char name[] = "/tmp/vl_image_fuzz_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  ::close(fd);
  gPath = name;
  gTiffPath = gPath + ".tif";
  std::atexit(removeFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(gPath.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  ImageFileRecord rec{};
  ImageMetadata meta{};
  const int rc = vlImageLoadWithMetadata(gPath.c_str(), &rec, &meta, 0);
  if (rc == VL_IMAGEIO_OK) {
    const unsigned char* px = rec.bitsPerChannel == 8 ? rec.pixels8 : rec.pixels16;
    if (!px || rec.width <= 0 || rec.height <= 0 || rec.rowBytes < rec.width * 3 * (rec.bitsPerChannel / 8)) std::abort();
    unsigned sum = 0;
    for (int y = 0; y < rec.height; ++y)
      for (int i = 0; i < rec.width * 3 * (rec.bitsPerChannel / 8); ++i) sum += px[int64_t(y) * rec.rowBytes + i];
    if (rec.bitsPerChannel == 16)
      for (int y = 0; y < rec.height; ++y)
        for (int i = 0; i < rec.width * 3; ++i)
          if (reinterpret_cast<const uint16_t*>(px + int64_t(y) * rec.rowBytes)[i] > 32768) std::abort();
    (void)sum;
    if (meta.exif && int64_t(rec.width) * rec.height <= 65536 &&
        vlImageSaveWithMetadata(gTiffPath.c_str(), &rec, &meta, 0) != VL_IMAGEIO_OK) std::abort();
  } else if (rec.pixels8 || rec.pixels16 || rec.icc) {
    std::abort();  // a failed load leaves the record zero
  }
  vlImageRelease(&rec);
  vlImageReleaseMetadata(&meta);
  return 0;
}
