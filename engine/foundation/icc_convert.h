// ICC profile transforms of display and RGB buffers in place (relative colorimetric
// intent, 8-bit transforms for display). A profile is read from memory when its pointer
// is set and its size is positive; a missing one is replaced by the built-in sRGB
// profile, a corrupt one is not.
#pragma once
#include <cstdint>

// Converts the width x height B, G, R, A pixels of buffer from the source to the
// destination profile; alpha is not touched. Returns 1 when done or when there is
// nothing to do (both pointers null, or both sizes 0 or less), 0 when a profile cannot be
// opened or the transform cannot be built (buffer untouched). Rows run in parallel, one
// shared read-only transform, row buffers of their own per thread.
int iccConvertQImage(const void* srcProfile, int32_t srcSize, const void* dstProfile, int32_t dstSize,
                     uint8_t* buffer, int32_t rowBytes, int32_t width, int32_t height);

// The same for interleaved R, G, B rows of 8-bit samples or of 15-bit samples (0..32768,
// shown through a 16-bit transform at twice their value, 32768 taken as 32767).
int iccConvert(const void* srcProfile, int32_t srcSize, const void* dstProfile, int32_t dstSize, uint8_t* data,
               bool eightBit, int32_t rowBytes, int32_t width, int32_t height);
