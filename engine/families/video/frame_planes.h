// Frame nodes with planes of one sample type T (uint8_t: 8-bit planes; int16_t: planes
// holding 0..32767), and the operations a client runs on a filled node: conversion to a
// packed ARGB buffer, a median over one plane and Gaussian noise on one plane. None of
// them may run while the node is being computed.
//
// ARGB buffers: rows of dstStride bytes; four samples a pixel (uint8_t for 8-bit frames,
// uint16_t for 16-bit ones), sample 0 alpha (never written), samples 1..3 the colour.
#pragma once
#include <cstdint>
#include <type_traits>

#include "foundation/plane_image.h"
#include "families/video/frame_graph.h"

template <class T>
class CFrameP : public Frame {
 public:
  using ArgbSample = std::conditional_t<std::is_same<T, uint8_t>::value, uint8_t, uint16_t>;

  CFrameP() = default;
  ~CFrameP() override;  // releases the planes

  // Plane k, or null when k is not below planeCount.
  PlaneImage<T>* plane(int k) { return k >= 0 && k < planeCount && k < 3 ? &planes[k] : nullptr; }

  // Writes planes 0, 1, 2 into the colour samples of a W x H ARGB buffer: with convert
  // set as BT.601 studio-range YCbCr turned to R, G, B, else as they are. A frame of
  // another size is first resampled to W x H (area averaging when both factors are
  // below 0.49, else Lanczos); a 16-bit frame's own planes then have their negative
  // samples set to 0. With noise nonzero, Gaussian noise of that deviation (8-bit: its
  // low 8 bits) is added to the colour samples, seeded by the frame index so that a
  // frame always gets the same noise. 16-bit buffers end without negative samples.
  // 0, or FRAME_ERR_PLANE (nothing written) when the frame has fewer than 3 planes or a
  // plane is empty or smaller than plane 0.
  int convertARGB(ArgbSample* buffer, int dstStride, int W, int H, uint8_t convert, int noise);

  // Median of one plane in place, the border of r samples kept: mode 0 nothing, 1 the
  // 3 x 3 cross (r 1), 2 the 5 x 5 cross (r 2), 3 the 7 x 7 square (r 3). With fieldwise
  // set each field is filtered on its own (vertical neighbours from the same field):
  // (width - 2r) x ((height - 1) / 2 - 2r) samples a field, from row 2r (even field) and
  // 2r + 1 (odd field). 0, or FRAME_ERR_PLANE for a plane not below planeCount or a mode
  // outside 0..3.
  int medianFilterPlane(int plane, int mode, int fieldwise);

  // Gaussian noise of mean 0 and the given deviation (8-bit frames: its low 8 bits) on
  // the whole plane, saturated, seeded by the frame index. 0, or FRAME_ERR_PLANE.
  int addPlaneNoise(int plane, int deviation);

  PlaneImage<T> planes[3];  // Y, Cb, Cr; plane 0's size is the frame's size
};

extern template class CFrameP<uint8_t>;
extern template class CFrameP<int16_t>;
