// Writes the image loader's seeds into the folder named by its argument: a progressive
// JPEG repeating one scan, a PNG of a few kilobytes declaring 17000 x 17000 pixels, a
// JPEG whose first component names quantisation table 12 (a decoder has four), small
// CMYK and YCCK JPEGs (one with a CMYK profile), CMYK TIFFs with a CMYK profile (in strips,
// and in tiles of one plane an ink), and a small JPEG and TIFF carrying a camera's EXIF
// (the TIFF's in an EXIF directory). Made at build time rather than kept as
// binary files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "camera_exif.h"
#include "cmyk_jpegs.h"
#include "cmyk_tiffs.h"
#include "hostile_images.h"
#include "vlimageio.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_image_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<unsigned char> inks(8 * 8 * 4);
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = static_cast<unsigned char>(i * 37);
  using cmyk_jpegs::Layout;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {{"scan_bomb.jpg", hostile::scanBombJpeg(2000)},
               {"size_bomb.png", hostile::sizeBombPng(17000, 17000)},
               {"quant_table_12.jpg", hostile::badQuantTableJpeg(12)},
               {"many_samples.tif", hostile::manySamplesTiff(65535)},
               {"cmyk_plain.jpg", cmyk_jpegs::encode(inks, 8, 8, Layout::kCmykPlain, {})},
               {"ycck_profile.jpg", cmyk_jpegs::encode(inks, 8, 8, Layout::kYcckAdobe, cmyk_jpegs::swappedProfile(5))}};
  for (const auto& s : seeds) {
    std::ofstream out(dir + "/" + s.name, std::ios::binary);
    out << s.bytes;
    if (s.bytes.empty() || !out) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
  }
  const std::vector<uint8_t> cmykProfile = cmyk_jpegs::swappedProfile(3);
  cmyk_tiffs::Layout tiles;
  tiles.planes = true;
  tiles.tile = 16;
  for (const auto& [name, layout] : {std::pair{"cmyk_profile.tif", cmyk_tiffs::Layout{}}, std::pair{"cmyk_tiles.tif", tiles}}) {
    const std::string path = dir + "/" + name;
    if (!cmyk_tiffs::write(path.c_str(), inks, 8, 8, cmykProfile, layout)) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string exif = camera_exif::block();
  std::vector<unsigned char> pixels(64 * 8, 0x80);
  ImageFileRecord rec{};
  rec.pixels8 = pixels.data();
  rec.rowBytes = 64;
  rec.width = 8;
  rec.height = 8;
  rec.bitsPerChannel = 8;
  ImageMetadata meta{};
  meta.exif = reinterpret_cast<unsigned char*>(const_cast<char*>(exif.data()));
  meta.exifSize = int32_t(exif.size());
  for (const char* name : {"camera_exif.jpg", "camera_exif.tif"}) {
    const std::string path = dir + "/" + name;
    if (vlImageSaveWithMetadata(path.c_str(), &rec, &meta, 0) != VL_IMAGEIO_OK) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
