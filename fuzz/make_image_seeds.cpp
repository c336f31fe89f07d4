// Writes the image loader's hostile seeds into the folder named by its argument: a
// progressive JPEG repeating one scan, and a PNG of a few kilobytes declaring 17000 x
// 17000 pixels. Made at build time rather than kept as binary files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_image_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {{"scan_bomb.jpg", hostile::scanBombJpeg(2000)}, {"size_bomb.png", hostile::sizeBombPng(17000, 17000)}};
  for (const auto& s : seeds) {
    std::ofstream out(dir + "/" + s.name, std::ios::binary);
    out << s.bytes;
    if (s.bytes.empty() || !out) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
  }
  return 0;
}
