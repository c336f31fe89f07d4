// Images of the whole picture's size are allocated only through a check: when there is
// not enough memory the run reports it (code 2010 "Not Enough Memory") and raises the
// C string "not enough memory for a W x H image", which the modes hand back and log,
// instead of writing through a null image.
#pragma once

class QImage;

// The text of the raised error; kept in a buffer that lives until the next call.
const char* outOfMemoryText(int width, int height);

// Reports and raises the error for a width x height image.
[[noreturn]] void raiseOutOfMemory(int width, int height);

// Raises it when image is null (a QImage that could not be allocated).
void requireImage(const QImage& image, int width, int height);
