// A JPEG made in memory with libjpeg, for tests and the fuzzers' seed maker.
#pragma once

#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

// Encodes w x h pixels of `components` samples in colour space `in`: setUp(c) runs after
// the defaults, afterStart(c) after the start (to write markers), fillRow(y, row) fills
// each row of samples.
template <class SetUp, class AfterStart, class FillRow>
std::string jpegInMemory(int w, int h, int components, J_COLOR_SPACE in, SetUp setUp, AfterStart afterStart,
                         FillRow fillRow) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  setUp(c);
  jpeg_start_compress(&c, TRUE);
  afterStart(c);
  std::vector<JSAMPLE> row(size_t(w) * size_t(components));
  for (int y = 0; y < h; ++y) {
    fillRow(y, row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}
