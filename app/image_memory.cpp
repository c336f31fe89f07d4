// The out-of-memory error of image allocations.
#include "image_memory.h"

#include <QImage>

#include <cstdio>

#include "app_trace.h"

const char* outOfMemoryText(int width, int height) {
  static char text[96];
  // The text with two numbers of up to 11 characters takes at most 56 bytes, so it is not cut.
  std::snprintf(text, sizeof text, "not enough memory for a %d x %d image", width, height);
  return text;
}

void raiseOutOfMemory(int width, int height) {
  const char* text = outOfMemoryText(width, height);
  appReportError(2010, QStringLiteral("Not Enough Memory"), QString::fromLatin1(text));
  // The buffer is static, so the pointer survives the unwinding; handlers must catch a const
  // char*.
  throw text;
}

void requireImage(const QImage& image, int width, int height) {
  if (image.isNull()) raiseOutOfMemory(width, height);
}
