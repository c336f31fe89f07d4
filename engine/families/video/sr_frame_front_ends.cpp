// Whole-frame front ends of the multi-frame kernels on RGB8 frames.
#include "foundation/plane_copy.h"
#include "families/video/denoise_1x_kernels.h"
#include "families/video/frame_layout.h"
#include "families/video/phase_planes.h"
#include "families/video/sr_denoise2x_kernel.h"
#include "families/video/sr_front_blocks.h"
#include "families/video/sr_packed_front_ends.h"
#include "families/video/sr_seven_frame_2x.h"

using srfront::Records;

namespace {

constexpr int kFrames = 7;
constexpr int kCentre = 3;

// The seven frames as YCbCr planes, and the four outputs, which start as copies of the
// centre frame: the kernels leave the outer 3 pixels of their outputs alone, so the 2x
// frame's border repeats the centre frame's pixels.
struct TwoXRecords {
  Records<PlaneImage3<uint8_t>, kFrames> copies;
  Records<PlaneImage3<uint8_t>, 4> out;
  // If an allocation throws here, the destructor of TwoXRecords does not run, but those of copies
  // and out do, so nothing leaks.
  TwoXRecords(const uint8_t* const* frames, int width, int height) {
    for (int i = 0; i < kFrames; ++i) {
      allocPlaneImage3(&copies[i], width, height);
      rgb8ToYCbCrPlanes(frames[i], 3 * width, width, height, &copies[i], nullptr);
    }
    // Must follow the conversion loop, since it reads the converted centre frame. Each border
    // pixel is then the same in all four phases and becomes a 2 x 2 square, so 3 untouched pixels
    // make 6 in the result.
    for (int p = 0; p < 4; ++p) copyToSized(&copies[kCentre], &out[p]);
  }
  void store(uint8_t* dst, int width, int height, int showConfidence) {
    // A destination row is 2 * width pixels of 3 bytes: for a width of 640, 3840 bytes against
    // 1920 in a source frame.
    yCbCrPlanesToRGB8(&out[0], &out[1], &out[2], &out[3], dst, 6 * width, 2 * width, 2 * height,
                      showConfidence == 0, nullptr);
  }
};

}  // namespace

int sr2X7FrameFront(const uint8_t* const* frames, int centre, int width, int height, uint8_t* dst,
                    const float noiseLevel[4], const float selfWeight[4], int candidateCount, int showConfidence) {
  // Refused before anything is converted; seven frames leave 3 as the only centre with equal
  // neighbours on both sides.
  if (centre != kCentre || srfront::anyNull(frames, kFrames) || !dst) return 0;
  TwoXRecords r(frames, width, height);
  sr_2X_7YFrameYCbCr(r.copies.data(), centre, &r.out[0], &r.out[1], &r.out[2], &r.out[3], noiseLevel, selfWeight,
                     candidateCount, showConfidence);
  r.store(dst, width, height, showConfidence);
  return 1;
}

int srDenoise2XFront(const uint8_t* const* frames, int centre, int width, int height, uint8_t* dst,
                     const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                     const int candidateCounts[2], const float temporalBias[4], const float spatialCostSigma[4],
                     const float temporalCostSigma[4], int showConfidence, float preSharpen) {
  if (centre != kCentre || srfront::anyNull(frames, kFrames) || !dst) return 0;
  TwoXRecords r(frames, width, height);
  // The kernel sharpens r.copies, not the caller's frames. Its refusal still ends in a stored
  // result: a frame 45 pixels wide has a working rectangle 1 pixel wide, so the centre frame comes
  // out with doubled pixels.
  srDenoise2XKernel(r.copies.data(), centre, &r.out[0], &r.out[1], &r.out[2], &r.out[3], noiseLevel, selfWeight,
                    chromaWeight, candidateCounts, temporalBias, spatialCostSigma, temporalCostSigma, showConfidence,
                    preSharpen);
  r.store(dst, width, height, showConfidence);
  return 1;
}

int srDenoiseFront(uint8_t* const* frames, int radius, int width, int height, const int candidateCounts[2],
                   const float costSigmas[2], int showConfidence, float noiseLevel, float preSharpen,
                   float selfWeight, float chromaWeight, float temporalBias) {
  constexpr int kMaxFrames = 9;
  // The radius is checked first because it sets how many pointers anyNull reads; the largest, 4,
  // gives exactly kMaxFrames.
  if (radius < 0 || radius > 4 || srfront::anyNull(frames, 2 * radius + 1)) return 0;
  const int searchRange[2] = {4, 4};
  Records<PlaneImage3<uint8_t>, kMaxFrames> copies;
  for (int i = 0; i <= 2 * radius; ++i) {
    allocPlaneImage3(&copies[i], width, height);
    rgb8ToYCbCrPlanes(frames[i], 3 * width, width, height, &copies[i], nullptr);
  }
  Records<PlaneImage3<uint8_t>, 1> out;
  allocPlaneImage3(&out[0], width, height);
  srDenoiseKernel(copies.data(), radius, &out[0], candidateCounts, costSigmas, searchRange, noiseLevel, preSharpen,
                  selfWeight, chromaWeight, temporalBias, showConfidence);
  // The caller's centre buffer is overwritten only here, after every allocation has succeeded. A
  // later call that uses the same buffer as a neighbour therefore reads the denoised frame.
  yCbCrPlanesToRGB8b(&out[0], frames[radius], width, height, showConfidence == 0, nullptr);
  return 1;
}
