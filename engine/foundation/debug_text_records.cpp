// Text dumps of the plane-image records: "%d %d\n" header, one line per row.
#include <cstdio>

#include "foundation/debug_text.h"
#include "foundation/debug_text_io.h"

using debugtext::TextFile;

namespace {

// Samples written per element and how each one is read and written.
template <class T> struct Parts;
template <> struct Parts<float> {
  static constexpr int n = 1;
  static void write(FILE* f, const float& v) { debugtext::put(f, v); }
  static void read(FILE* f, float& v) { v = debugtext::readFloat(f); }
};
template <> struct Parts<uint8_t> {
  static constexpr int n = 1;
  static void write(FILE* f, const uint8_t& v) { debugtext::put(f, int{v}); }
  static void read(FILE* f, uint8_t& v) { v = static_cast<uint8_t>(debugtext::readInt(f)); }  // low byte
};
// The samples go out and come back in the order of the array c, so a pixel written here reads back
// unchanged.
template <> struct Parts<Packed3<uint8_t>> {
  static void write(FILE* f, const Packed3<uint8_t>& v) {
    for (uint8_t s : v.c) Parts<uint8_t>::write(f, s);
  }
  static void read(FILE* f, Packed3<uint8_t>& v) {
    for (uint8_t& s : v.c) Parts<uint8_t>::read(f, s);
  }
};
// Has no read, so complex records can be written but readRecord cannot be instantiated for them.
template <> struct Parts<std::complex<float>> {
  static void write(FILE* f, const std::complex<float>& v) {
    debugtext::put(f, v.real());
    debugtext::put(f, v.imag());
  }
};

template <class T>
int writeRecord(const char* path, const PlaneImage<T>* rec) {
  TextFile f = debugtext::openForWrite(path);
  if (!f) return 0;
  const int w = rec->size.width, h = rec->size.height;
  std::fprintf(f.get(), "%d %d\n", w, h);
  for (int y = 0; y < h; ++y) {
    const T* row = rec->row(y);
    for (int x = 0; x < w; ++x) Parts<T>::write(f.get(), row[x]);
    debugtext::endRow(f.get());
  }
  return f.close() ? 1 : 0;
}

// Reads a record back, letting the file decide the size: a header of 4 2 read into an 8 x 8 record
// leaves it 4 x 2. `name` is used only in the size warning.
template <class T>
int readRecord(const char* path, PlaneImage<T>* rec, const char* name) {
  TextFile f = debugtext::openForRead(path);
  if (!f) return 0;
  int w = 0, h = 0;
  // Refusing the header before anything is resized leaves the record unchanged on a 0 return.
  if (std::fscanf(f.get(), "%d %d", &w, &h) != 2 || w < 0 || h < 0) return 0;
  if (w != rec->size.width || h != rec->size.height) {
    std::printf("Warning: %s: image size not match %s %d %d\n", name, path, w, h);
    // The old planes are released before the new ones are requested, so the previous pixels are
    // lost even if the allocation throws. Row pointers taken before the call must not be used
    // after a size change.
    freePlaneImage(rec);
    allocPlaneImage(rec, w, h);
  }
  for (int y = 0; y < h; ++y) {
    T* row = rec->row(y);
    // Parsing skips white space, so rows are told apart by counting w elements and not by line
    // ends. Once the file runs out, the remaining samples are set to 0.
    for (int x = 0; x < w; ++x) Parts<T>::read(f.get(), row[x]);
  }
  return 1;
}

}  // namespace

int readTxt_32f(const char* path, PlaneImage<float>* rec) { return readRecord(path, rec, "readTxt_32f"); }
int readTxt_8u(const char* path, PlaneImage<uint8_t>* rec) { return readRecord(path, rec, "readTxt_8u"); }
int readTxt_8u(const char* path, PlaneImage<Packed3<uint8_t>>* rec) { return readRecord(path, rec, "readTxt_8u"); }
int writeTxt_32f(const char* path, const PlaneImage<float>* rec) { return writeRecord(path, rec); }
int writeTxt_32f(const char* path, const PlaneImage<std::complex<float>>* rec) { return writeRecord(path, rec); }
int writeTxt_8u(const char* path, const PlaneImage<uint8_t>* rec) { return writeRecord(path, rec); }
int writeTxt_8u(const char* path, const PlaneImage<Packed3<uint8_t>>* rec) { return writeRecord(path, rec); }

// Without a header the reader has to know n by other means; readTxt_8u would take the first two
// values as width and height. With n = 0 the file holds just a line end.
int writeTxt_8u(const char* path, const uint8_t* values, long n) {
  TextFile f = debugtext::openForWrite(path);
  if (!f) return 0;
  for (long i = 0; i < n; ++i) debugtext::put(f.get(), int{values[i]});
  debugtext::endRow(f.get());
  return f.close() ? 1 : 0;
}
