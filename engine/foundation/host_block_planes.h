// Clipped import and export of three float planes from and to host buffers whose pixels
// hold three colour channels in 4 bytes (channel c of the planes is byte c + 1) or in
// 8 bytes (16-bit sample c + 1). Samples keep their integer values (no scaling).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Fills the three planes of dst (its size W x H) from the host block whose top-left pixel
// is (x, y), clipped to the imageWidth x imageHeight image and padded by replicating the
// nearest copied pixel. `work` is made a W x H plane when it is not one (MemoryException
// on failure). Returns 1, or 0 when host is null or the block does not overlap the image
// (nothing written).
int importHostPlanes8u(const uint8_t* host, int hostStep, int imageWidth, int imageHeight, int x, int y,
                       PlaneImage3<float>* dst, PlaneImage<uint8_t>* work);
int importHostPlanes16u(const uint16_t* host, int hostStep, int imageWidth, int imageHeight, int x, int y,
                        PlaneImage3<float>* dst, PlaneImage<uint16_t>* work);

// Writes the w x h block of src whose top-left pixel is (sx, sy) into host pixels from
// (x, y) on, clipped to the image, each plane rounded to nearest (ties to even) and
// saturated to 8 bits through `work` at (sx, sy); host byte 0 of each pixel is not
// written. Returns 1, or 0 when (x, y) is outside the image or work does not cover the
// block (nothing written).
int exportHostPlanes8u(const PlaneImage3<float>* src, int sx, int sy, uint8_t* host, int hostStep, int imageWidth,
                       int imageHeight, int x, int y, int w, int h, PlaneImage<uint8_t>* work);
