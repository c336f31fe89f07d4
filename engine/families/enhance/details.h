// Details: detail enhancement of colour photographs in two calls on one object.
//
// decompose() splits a host RGB image into luminance Y and chroma C1, C2, makes three
// edge-preserving smooth versions L1, L2, L3 of Y (the least-squares smoother run block
// by block at half and quarter size, brought back by the detail pyramid) and leaves six
// planes: D1 = Y - L1, D2 = L1 - L2, D3 = L2 - L3 (fine, medium and coarse detail), the
// base L3, and C1, C2. procResult() recombines them into RGB, for the whole image or a
// region, at full size or reduced for a preview, with a gain curve per detail layer,
// tone curves, a chroma-to-luminance mix, saturation and hue, and optional
// Lucy-Richardson sharpening of D1. procResult may be called any number of times after
// one decompose.
//
// Planes: signed 16-bit, 32768 standing for 1.0, each (width + 96) x (height + 96) with
// the image at (48, 48) and its edge pixels replicated into the border; the owner
// supplies them (one row step for all six) and sets layerBoost and layerScale.
#pragma once
#include <cstdint>
#include <thread>

#include "vlisorbel30.h"

struct DetailCallbacks {
  EngineAllocFn allocFn = nullptr;  // block processors' strip buffers (with freeFn)
  EngineFreeFn freeFn = nullptr;
  void* allocCtx = nullptr;
  EngineProgressFn progressFn = nullptr;  // may be null; a return of 0 stops decompose
  void* progressCtx = nullptr;
};

// A host image: pixel type (1 = RGB 8-bit, 3 = RGB 16-bit in 0 .. 32768), first pixel and
// row bytes.
struct DetailHostImage {
  int pixelType = 0;
  uint8_t* data = nullptr;
  int rowBytes = 0;
};

// procResult's output region, in reduced pixels: it covers the image area from
// (x scale, y scale) of (w scale) x (h scale) pixels; scale below 1 counts as 1.
struct DetailRegion {
  int x = 0, y = 0, w = 0, h = 0, scale = 1;
};

// The recombination's controls. Detail layers are indexed 0 (D1) .. 2 (D3).
struct DetailLook {
  float detailGamma[3] = {};  // exponent control of each layer's curve
  float detailGain[3] = {};   // gain of each layer; below -0.99 removes the layer
  float colourMix[3] = {};    // red, green and blue weights of the chroma-to-luminance mix
  int deblurIterations = 0;   // Lucy-Richardson iterations for D1; 0 or less: none
  float brightness = 0, contrast = 0;
  float shadows = 0, highlights = 0;
  float saturation = 0, saturationGamma = 0, hueShift = 0;
  float deblurSigma = 0;  // deblurring needs more than 0.5 (and full size)
};

class Details {
 public:
  static constexpr int kBorder = 48;
  int planeCount = 6;
  int width = 0, height = 0;  // image size without the border
  int planeStep = 0;          // row bytes of all six planes
  int16_t* planes[6] = {};    // the owner's bordered planes (pointers to their first row)
  EngineAllocFn allocFn = nullptr;
  EngineFreeFn freeFn = nullptr;
  EngineProgressFn progressFn = nullptr;
  void* allocCtx = nullptr;
  void* progressCtx = nullptr;
  float layerBoost[3] = {1, 1, 1};  // per detail layer: gain multiplier of the recombination
  float layerScale[3] = {1, 1, 1};  // per detail layer: amplitude scale of the recombination
  int status = 0;          // raised when progressFn asks to stop during the layers
  int progressTotal = 0;   // 100000 during decompose
  int progressDone = 0;

  // Fills the six planes from src (width x height pixels). lambdaBase, alpha and
  // overlap hold one value per smooth layer (L1, L2, L3); blockSize is the side of the
  // square smoothing blocks. 1 when the planes are ready, 0 when progressFn asked to
  // stop, -1 when src gives no block (a pixel type other than 1 and 3), -2 when a block
  // processor cannot be set up, -3 (nothing touched) when the object is not set up
  // (no planes, a size below 1, a row step too short, blockSize below 8).
  int decompose(const DetailCallbacks& callbacks, const DetailHostImage& src, const float lambdaBase[3],
                const float alpha[3], int blockSize, const float overlap[3]);

  // Writes the region's RGB pixels into dst (w x h after the region is cut to at most 48
  // pixels beyond the image's right and bottom edges). 1 when written; -1 when there is
  // no block to write (an empty region, one starting left of or above the image or past
  // the border, or a pixel type other than 1 and 3); -2 when the block processor cannot
  // be set up. Progress goes to progressFn with a total of 10000 and cannot stop it.
  int procResult(const DetailHostImage& dst, DetailRegion region, const DetailLook& look);

  // The smooth layers into planes 1, 2 and 3 (status at once when it is above 0, else 0).
  int comL1(int blockSize, int progressBudget, float lambdaBase, float alpha, float overlap);
  int comL2(int blockSize, int progressBudget, float lambdaBase, float alpha, float overlap);
  int comL3(int blockSize, int progressBudget, float lambdaBase, float alpha, float overlap);

 private:
  bool report(int done);  // progressFn(done, progressTotal) != 0 (true without a callback)
  std::thread::id reporter;  // the thread that calls progressFn during the layers
};
