// EXIF between its in-memory block (a TIFF structure, as a JPEG's APP1 marker holds it)
// and a TIFF file's own tags: the picture's baseline tags in the first directory, the
// camera's tags in an EXIF sub-directory and the location in a GPS sub-directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct tiff TIFF;

namespace vlio {

// One tag: count values of the TIFF type, their bytes little-endian.
struct ExifEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<unsigned char> value;
};

struct ExifTags {
  std::vector<ExifEntry> main;    // the first directory
  std::vector<ExifEntry> camera;  // the EXIF directory it points to
  std::vector<ExifEntry> gps;     // the GPS directory it points to
  bool empty() const { return main.empty() && camera.empty() && gps.empty(); }
};

// The tags of a block; none when the block is malformed (offsets, counts or sizes outside
// it, no TIFF header). Entries of unknown types are left out.
ExifTags parseExif(const unsigned char* block, size_t size);
// The block of the tags: little-endian, the first directory at 8, sorted; empty for no
// tags or a block too large to keep.
std::vector<unsigned char> exifBlock(const ExifTags& tags);

// The EXIF tags of an open file's current directory and of its EXIF and GPS directories;
// the orientation only when keepOrientation. Reading those leaves the image's directory:
// called when the pixels are read. A damaged EXIF or GPS directory is left out.
ExifTags readTiffExif(TIFF* t, bool keepOrientation);
// The baseline tags (always an orientation, 1 when the tags name none) into the directory
// being written, before its pixels.
void setTiffExifMain(TIFF* t, const ExifTags& tags);
// After the pixels: writes the image's directory, the camera and location tags libtiff
// knows as EXIF and GPS directories, and points the image's directory at them. False
// when writing failed; true with nothing done when there are no such tags.
bool writeTiffExifDirectory(TIFF* t, const ExifTags& tags);

}  // namespace vlio
