// The settings list of the edge-enhancement front ends (families/video/edge_enhance_front_ends.h)
// and how it fills the settings record of enhEdgeYUVPlanes.
#pragma once
#include <algorithm>

#include "families/filters/edge_enhance_yuv.h"

struct EdgeFrameSettings {
  int chromaShiftX, chromaShiftY;
  double baseGain, gainEpsilon, blurSigmaX, blurSigmaY, edgeGain;
  double chromaBlurSigmaX, chromaBlurSigmaY, chromaGuideSigmaX, chromaGuideSigmaY, chromaMatchLimit;
};

// The record the front ends filter with: the luma filter built with (1.5, 1.5, 0.01) and
// no resampling, then every setting written over it (each double as a float). The
// epsilon keeps the filter's lower bound of 1e-5, so that the edge measure never divides
// a zero range by zero.
struct FrontEndSettings : EnhEdgeYUVSettings {
  explicit FrontEndSettings(const EdgeFrameSettings& a) : EnhEdgeYUVSettings(1.5f, 1.5f, 0.01f, 1.0, 1.0) {
    chromaShiftX = a.chromaShiftX;
    chromaShiftY = a.chromaShiftY;
    filter.baseGain = static_cast<float>(a.baseGain);
    filter.epsilon = std::max(static_cast<float>(a.gainEpsilon), 1e-5f);
    filter.sigmaX = static_cast<float>(a.blurSigmaX);
    filter.sigmaY = static_cast<float>(a.blurSigmaY);
    filter.edgeGain = static_cast<float>(a.edgeGain);
    chromaBlurX = static_cast<float>(a.chromaBlurSigmaX);
    chromaBlurY = static_cast<float>(a.chromaBlurSigmaY);
    guide.guideSigmaX = static_cast<float>(a.chromaGuideSigmaX);
    guide.guideSigmaY = static_cast<float>(a.chromaGuideSigmaY);
    guide.flatThreshold = static_cast<float>(a.chromaMatchLimit);
  }
};
