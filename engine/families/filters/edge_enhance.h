// Edge-aware smoothing and sharpening of one float plane.
//
// The plane T (optionally first resampled by scaleX, scaleY with cubic interpolation) is
// blurred with seven-tap Gaussians into `blurred`; `smoothDiff` = blurred - T; for every
// pixel `edgeMap` = min(local max - T, T - local min) over its 3 x 3 neighbourhood,
// divided by the blurred local range (seven-tap Gaussians of twice the sigmas) plus
// `epsilon`. The output is
//   blurred + (baseGain + min(edgeGain x edgeMap, edgeGainLimit)) x smoothDiff,
// the limit applying only when edgeGainLimit is below 99. With the construction gains
// (edgeGain 0, baseGain 1) that is 2 x blurred - T; baseGain -1 gives T back and -2 the
// unsharp mask 2 T - blurred. The outer three rows and columns of `blurred` are T's, so
// the output equals T there.
//
// The public settings are read and written directly by callers. One object serves one
// thread at a time; its work planes keep the size of the last call and are reused.
#pragma once
#include "foundation/plane_image.h"

class EnhEdge {
 public:
  // epsilon is raised to at least 1e-5.
  EnhEdge(float sigmaX, float sigmaY, float epsilon, double scaleX, double scaleY);
  virtual ~EnhEdge();
  EnhEdge(const EnhEdge&) = delete;
  EnhEdge& operator=(const EnhEdge&) = delete;

  // dst := the enhanced plane at the working resolution (trunc(w x scaleX) x
  // trunc(h x scaleY) when either factor differs from 1 by more than 0.0001, else w x h);
  // dst may be src. Returns 1. Throws MemoryException when a plane cannot be allocated
  // (dst and the work planes may then hold partial results).
  int apply(const PlaneImage<float>& src, PlaneImage<float>& dst);
  // dst := the output formed again from the stored planes with the current gains.
  int recompose(PlaneImage<float>& dst);

  float sigmaX;         // horizontal seven-tap blur (a pass runs above 0.4)
  float sigmaY;         // vertical seven-tap blur
  float epsilon;        // added to the blurred local range before dividing
  float edgeGain = 0.0f;
  float edgeGainLimit = 1000.0f;  // upper limit of edgeGain x edgeMap, used below 99
  float baseGain = 1.0f;
  double scaleX;
  double scaleY;
  IppiSize workSize = {0, 0};  // working resolution of the last call
  PlaneImage<float> blurred;
  PlaneImage<float> smoothDiff;
  PlaneImage<float> edgeMap;
};
