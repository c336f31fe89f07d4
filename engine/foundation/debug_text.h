// Developer aids: images written to plain text files and read back, and a one-line debug
// log. Nothing in the engine calls them; a developer dumps an intermediate plane to
// compare or reload it.
//
// Record format (plane-image records): "%d %d\n" (width, height), then one line per row
// with every value followed by one blank ("%e " for floats, "%d " for 8-bit samples);
// packed three-sample pixels and complex values write their parts in turn.
// Image format (IMG containers): "%d %d %d\n" (width, height, channels of the file), then
// one line per row as above over the region of interest.
//
// Every reader and writer returns 1 on success and 0 on failure; a file that cannot be
// opened prints "Cannot open file for read: <path>" or "... for write: ..." on standard
// output. Readers close their file on every way out. A file shorter than its header
// promises leaves the remaining pixels 0; a header that cannot be read, or gives a
// negative size, is refused.
#pragma once
#include <complex>
#include <cstdint>

#include "foundation/img.h"
#include "foundation/plane_image.h"

// ---- plane-image records ----
// Readers resize the record to the file's size when they differ (printing a warning);
// allocation failure throws MemoryException.
int readTxt_32f(const char* path, PlaneImage<float>* rec);
int readTxt_8u(const char* path, PlaneImage<uint8_t>* rec);
int readTxt_8u(const char* path, PlaneImage<Packed3<uint8_t>>* rec);
int writeTxt_32f(const char* path, const PlaneImage<float>* rec);
int writeTxt_32f(const char* path, const PlaneImage<std::complex<float>>* rec);
int writeTxt_8u(const char* path, const PlaneImage<uint8_t>* rec);
int writeTxt_8u(const char* path, const PlaneImage<Packed3<uint8_t>>* rec);
// n values on one line, no header.
int writeTxt_8u(const char* path, const uint8_t* values, long n);

// ---- IMG containers ----
// Readers of a fixed layout refuse a header other than (roiWidth, roiHeight, channels).
int readImgTxt(const char* path, IMG3<float>* img);
int readImgTxt(const char* path, IMG3<unsigned char>* img);
int readImgTxt(const char* path, GIMG<short>* img);  // values clamped to int16
int readImgTxt(const char* path, GIMG<unsigned char>* img);
// Resets the region of interest and reads the overlap of file and image; never fails
// once the file is open.
int readImgTxt(const char* path, GIMG<float>* img);
// Value number `channel` (counted from 1) of every pixel of a file with at least that
// many channels. The int16 form clamps each value to -1..1 and scales it by 32767,
// truncating toward zero.
int readImgTxtChannel(const char* path, GIMG<float>* img, int channel);
int readImgTxtChannel(const char* path, GIMG<short>* img, int channel);
int writeImgTxt(const char* path, const GIMG<float>* img);
int writeImgTxt(const char* path, const IMG3<float>* img);  // values clamped to -1000..1000
int writeImgTxt(const char* path, const IMG3<unsigned char>* img);
int writeImgTxt(const char* path, const GIMG<short>* img);
int writeImgTxt(const char* path, const GIMG<unsigned char>* img);
// A raw plane of width x height values, rows step bytes apart.
int writeBufferTxt(const char* path, const float* data, int step, int width, int height);
int writeBufferTxt(const char* path, const int16_t* data, int step, int width, int height);
// n planes interleaved per pixel, each value clamped to -1000..1000; the size is that of
// the first plane's region of interest.
int writePlanesTxt(const char* path, GIMG<float>** planes, int n);

// Appends "<text>\n" to dbg.log in the system's temporary folder ($TMPDIR, else /tmp);
// 0 when the file cannot be opened.
int appendDebugLog(const char* text);
