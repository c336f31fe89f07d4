// Shared pieces of the debug text readers and writers: an owning FILE handle and the
// value formats.
#pragma once
#include <cstdint>
#include <cstdio>

namespace debugtext {

class TextFile {
 public:
  TextFile(const char* path, const char* mode) : f_(path ? std::fopen(path, mode) : nullptr) {}
  TextFile(TextFile&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
  TextFile& operator=(TextFile&& o) noexcept {
    if (this != &o) {
      if (f_) std::fclose(f_);
      f_ = o.f_;
      o.f_ = nullptr;
    }
    return *this;
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() {
    if (f_) std::fclose(f_);
  }
  explicit operator bool() const { return f_ != nullptr; }
  FILE* get() const { return f_; }
  // Closes the file; false when buffered output could not be written.
  bool close() {
    const bool ok = f_ && std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  FILE* f_;
};

// Opens for reading or writing, printing the engine's message when that fails.
inline TextFile openForRead(const char* path) {
  TextFile f(path, "r");
  if (!f) std::printf("Cannot open file for read: %s\n", path ? path : "(null)");
  return f;
}
inline TextFile openForWrite(const char* path) {
  TextFile f(path, "w");
  if (!f) std::printf("Cannot open file for write: %s\n", path ? path : "(null)");
  return f;
}

// One value; a value missing from the file reads as 0.
inline float readFloat(FILE* f) {
  float v = 0.0f;
  return std::fscanf(f, "%e", &v) == 1 ? v : 0.0f;
}
inline int readInt(FILE* f) {
  int v = 0;
  return std::fscanf(f, "%d", &v) == 1 ? v : 0;
}
// Skips what is left of the current line.
inline void skipLine(FILE* f) {
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
  }
}

inline void put(FILE* f, float v) { std::fprintf(f, "%e ", static_cast<double>(v)); }
inline void put(FILE* f, int v) { std::fprintf(f, "%d ", v); }
inline void endRow(FILE* f) { std::fputc('\n', f); }

}  // namespace debugtext
