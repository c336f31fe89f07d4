// Text dumps of the IMG containers: "%d %d %d\n" header (width, height, channels), one
// line per row of the region of interest.
#include <algorithm>
#include <cstdio>

#include "foundation/debug_text.h"
#include "foundation/debug_text_io.h"

using debugtext::TextFile;

namespace {

float clamp1000(float v) { return std::clamp(v, -1000.0f, 1000.0f); }

// How one sample of an image type is read and written.
template <class T> struct Sample;
template <> struct Sample<float> {
  static void write(FILE* f, float v) { debugtext::put(f, v); }
  static float read(FILE* f) { return debugtext::readFloat(f); }
};
template <> struct Sample<unsigned char> {
  static void write(FILE* f, unsigned char v) { debugtext::put(f, int{v}); }
  static unsigned char read(FILE* f) { return static_cast<unsigned char>(debugtext::readInt(f)); }  // low byte
};
// Numbers out of range saturate here, while the 8-bit reader wraps them: 40000 becomes 32767 as a
// short, but 300 becomes 44 as an unsigned char.
template <> struct Sample<short> {
  static void write(FILE* f, short v) { debugtext::put(f, int{v}); }
  static short read(FILE* f) { return static_cast<short>(std::clamp(debugtext::readInt(f), -32768, 32767)); }
};

void sizeMismatch(const char* name, const char* path, int w, int h, int c) {
  std::printf("Error: %s: image size not match %s %d %d %d\n", name, path, w, h, c);
}

// Opens a file and reads its three-number header; false (with the file closed) when the
// header cannot be read.
bool readHeader(TextFile& f, const char* path, int& w, int& h, int& c) {
  f = debugtext::openForRead(path);
  // A failed open leaves f empty, while an unreadable header leaves it open. The GIMG<float>
  // reader relies on that difference to choose its return value; the file is closed when the
  // caller's f goes out of scope.
  return f && std::fscanf(f.get(), "%d %d %d", &w, &h, &c) == 3;
}

// Writes width x height pixels of N samples, each passed through `map`.
template <class T, class Map>
int writeRows(const char* path, const T* base, int step, int w, int h, int n, Map map) {
  TextFile f = debugtext::openForWrite(path);
  if (!f) return 0;
  std::fprintf(f.get(), "%d %d %d\n", w, h, n);
  for (int y = 0; y < h; ++y) {
    const T* row = prim::rowPtr(base, step, y);
    // i counts samples, not pixels: a row of 4 pixels with 3 channels writes 12 values.
    for (int i = 0; i < w * n; ++i) Sample<T>::write(f.get(), map(row[i]));
    debugtext::endRow(f.get());
  }
  // Closing explicitly lets a failed final flush turn into a 0 return; the destructor would
  // discard that result.
  return f.close() ? 1 : 0;
}

template <class T, int N>
int writeImage(const char* path, const IMG<T, N>* img) {
  return writeRows(path, img->roiOrigin, img->step, img->roiWidth, img->roiHeight, N, [](T v) { return v; });
}

// Reads a file whose header must be (roiWidth, roiHeight, N).
template <class T, int N>
int readImage(const char* path, IMG<T, N>* img) {
  // Starts as an empty handle, which readHeader replaces by move assignment, so each return below
  // closes the file.
  TextFile f(nullptr, "r");
  int w = 0, h = 0, c = 0;
  if (!readHeader(f, path, w, h, c)) return 0;
  // Requiring equality with the region bounds the loops below by the image's own size, whatever
  // the header claims.
  if (w != img->roiWidth || h != img->roiHeight || c != N) {
    sizeMismatch("readTxt_32f", path, w, h, c);
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    T* row = img->roiRow(y);
    // Values are separated by any white space, so line breaks in the file carry no meaning here.
    // Text that does not parse is not consumed: given 1.5, an integer reader takes 1, stops at the
    // point, and this and all later samples become 0.
    for (int i = 0; i < w * N; ++i) row[i] = Sample<T>::read(f.get());
  }
  return 1;
}

// Reads value number `channel` of each pixel of a file with at least that many channels.
template <class T, class Map>
int readChannel(const char* path, GIMG<T>* img, int channel, const char* name, Map map) {
  TextFile f(nullptr, "r");
  int w = 0, h = 0, c = 0;
  if (!readHeader(f, path, w, h, c)) return 0;
  if (w != img->roiWidth || h != img->roiHeight || channel < 1 || c < channel) {
    sizeMismatch(name, path, w, h, c);
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    T* row = img->roiRow(y);
    // Every channel has to be read to keep the file position in step, though only one is stored.
    // With c = 3 and channel = 2, a pixel written as 7 8 9 stores 8.
    for (int x = 0; x < w; ++x)
      for (int k = 1; k <= c; ++k) {
        const float v = debugtext::readFloat(f.get());
        if (k == channel) row[x] = map(v);
      }
  }
  return 1;
}

}  // namespace

int readImgTxt(const char* path, IMG3<float>* img) { return readImage(path, img); }
int readImgTxt(const char* path, IMG3<unsigned char>* img) { return readImage(path, img); }
int readImgTxt(const char* path, GIMG<short>* img) { return readImage(path, img); }
int readImgTxt(const char* path, GIMG<unsigned char>* img) { return readImage(path, img); }

int readImgTxt(const char* path, GIMG<float>* img) {
  TextFile f(nullptr, "r");
  int w = 0, h = 0, c = 0;
  // An opened file with an unreadable header still returns 1, and the image and its region stay as
  // they were.
  if (!readHeader(f, path, w, h, c)) return f ? 1 : 0;
  img->resetRoi();
  // Only the overlap is overwritten: a file 5 wide and 4 high read into an image 3 wide and 6 high
  // fills 3 columns of 4 rows, and the last 2 rows keep their old pixels.
  const int rows = std::min(h, img->height), cols = std::min(w, img->width);
  debugtext::skipLine(f.get());  // end of the header line
  for (int y = 0; y < rows; ++y) {
    float* row = img->row(y);
    for (int x = 0; x < cols; ++x) row[x] = debugtext::readFloat(f.get());
    // Drops the values beyond cols, so the next row begins on its own line; in the 5-wide file
    // above, two values are skipped. A line with fewer than cols values would instead take the
    // missing ones from the line after it.
    debugtext::skipLine(f.get());  // the rest of the file row
  }
  return 1;
}

int readImgTxtChannel(const char* path, GIMG<float>* img, int channel) {
  return readChannel(path, img, channel, "readTxt_32f", [](float v) { return v; });
}

int readImgTxtChannel(const char* path, GIMG<short>* img, int channel) {
  // For example, 0.5 gives 16383.5 and is stored as 16383, -0.5 as -16383, and 2.0 is first
  // limited to 1.0 and stored as 32767.
  const int ok = readChannel(path, img, channel, "readTxt32f",
                             [](float v) { return static_cast<short>(std::clamp(v, -1.0f, 1.0f) * 32767.0f); });
  if (ok) std::printf("Read float file to Ipp16s successful\n");
  return ok;
}

int writeImgTxt(const char* path, const GIMG<float>* img) { return writeImage(path, img); }
int writeImgTxt(const char* path, const IMG3<unsigned char>* img) { return writeImage(path, img); }
int writeImgTxt(const char* path, const GIMG<short>* img) { return writeImage(path, img); }
int writeImgTxt(const char* path, const GIMG<unsigned char>* img) { return writeImage(path, img); }

int writeImgTxt(const char* path, const IMG3<float>* img) {
  return writeRows(path, img->roiOrigin, img->step, img->roiWidth, img->roiHeight, 3, clamp1000);
}

int writeBufferTxt(const char* path, const float* data, int step, int width, int height) {
  return writeRows(path, data, step, width, height, 1, [](float v) { return v; });
}

int writeBufferTxt(const char* path, const int16_t* data, int step, int width, int height) {
  return writeRows(path, data, step, width, height, 1, [](short v) { return v; });
}

int writePlanesTxt(const char* path, GIMG<float>** planes, int n) {
  if (!planes || n < 1 || !planes[0]) return 0;
  TextFile f = debugtext::openForWrite(path);
  if (!f) return 0;
  // The first plane sets the size for all of them, so each other plane must be non-null and have a
  // region at least this large.
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  std::fprintf(f.get(), "%d %d %d\n", w, h, n);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < n; ++k) debugtext::put(f.get(), clamp1000(planes[k]->roiRow(y)[x]));
    debugtext::endRow(f.get());
  }
  return f.close() ? 1 : 0;
}
