// Block front ends of the multi-frame kernels on ARGB8 frames and on planes.
#include "families/video/denoise_1x_kernels.h"
#include "families/video/frame_layout.h"
#include "families/video/phase_planes.h"
#include "families/video/sr_denoise2x_kernel.h"
#include "families/video/sr_front_blocks.h"
#include "families/video/sr_packed_front_ends.h"
#include "families/video/sr_zoom2x_kernel.h"

using srfront::BlockWindow;
using srfront::kZoomCentre;
using srfront::kZoomFrames;
using srfront::kZoomMargin;
using srfront::Records;

namespace {

// The pixel type selects the plane routine at compile time, so zoomFront is written once for both
// sample types. With if constexpr the branch not taken is discarded and need not accept a
// PlaneImage<T> of the other type.
template <class T>
void copyWindow(const PlaneImage<T>* frame, int x, int y, PlaneImage<T>* dst) {
  if constexpr (sizeof(T) == 1)
    copyPlaneShifted8u(frame, x, y, dst);
  else
    copyPlaneShifted16s(frame, x, y, dst);
}

// The four records of out go in as phases 0 to 3. storePhases takes them in the same order, so the
// two must change together.
template <class T>
int zoomKernel(PlaneImage<T>* frames, PlaneImage<T>* out, float preSharpen, const float* noiseLevel,
               const float* selfWeight, const int* candidateCounts, const float* temporalBias) {
  if constexpr (sizeof(T) == 1)
    return srZoom2XKernel8u(frames, kZoomCentre, &out[0], &out[1], &out[2], &out[3], preSharpen, noiseLevel,
                            selfWeight, candidateCounts, temporalBias, 0);
  else
    return srZoom2XKernel16s(frames, kZoomCentre, &out[0], &out[1], &out[2], &out[3], preSharpen, noiseLevel,
                             selfWeight, candidateCounts, temporalBias, 0);
}

// The kZoomMargin pair is the block's position inside the phase planes: the window starts 38
// pixels left of and above the block, so the block's first pixel sits at (38, 38).
template <class T>
void storePhases(PlaneImage<T>* out, PlaneImage<T>* dst, int x, int y, int cw, int ch) {
  if constexpr (sizeof(T) == 1)
    storeSR2XPhases8u(&out[0], &out[1], &out[2], &out[3], kZoomMargin, kZoomMargin, dst, x, y, cw, ch);
  else
    storeSR2XPhases16s(&out[0], &out[1], &out[2], &out[3], kZoomMargin, kZoomMargin, dst, x, y, cw, ch);
}

template <class T>
int zoomFront(const PlaneImage<T>* const* frames, int frameCount, int x, int y, int blockWidth, int blockHeight,
              PlaneImage<T>* dst, const float* noiseLevel, const float* selfWeight, const int* candidateCounts,
              const float* temporalBias, float preSharpen) {
  // The count is tested first, so anyNull does not walk seven entries of a shorter list, and
  // frames[0] is read only once it is known not to be null.
  if (frameCount != kZoomFrames || srfront::anyNull(frames, kZoomFrames) || !dst) return 0;
  const IppiSize size = frames[0]->size;
  // In a 1920 x 1080 frame a 64 x 33 block at (1900, 0) is clipped to 20 x 33. Its window starts
  // at (1862, -38) and is 96 wide and 33 + 76 = 109 high, rounded up to 110.
  const BlockWindow b =
      srfront::blockWindow(size.width, size.height, x, y, blockWidth, blockHeight, kZoomMargin, true);
  if (b.empty()) return 0;
  Records<PlaneImage<T>, kZoomFrames> copies;
  for (int i = 0; i < kZoomFrames; ++i) {
    allocPlaneImage(&copies[i], b.padW, b.padH);
    copyWindow(frames[i], b.x0, b.y0, &copies[i]);
  }
  Records<PlaneImage<T>, 4> out;
  for (int p = 0; p < 4; ++p) allocPlaneImage(&out[p], b.padW, b.padH);
  zoomKernel(copies.data(), out.data(), preSharpen, noiseLevel, selfWeight, candidateCounts, temporalBias);
  // The clipped block size is passed, not the window's, so the margin and the row added for an
  // even height stay out of dst.
  storePhases(out.data(), dst, x, y, b.cw, b.ch);
  return 1;
}

}  // namespace

// Works on private YCbCr copies of the window because the kernel sharpens its frames in place. The
// kernel blends from 22 pixels inside the window and the block starts at 38, so every stored pixel
// lies at least 16 pixels inside the blended rectangle.
int srDenoise2XFrontARGB(const uint8_t* const* frames, const int* frameSteps, int width, int height, int frameCount,
                         int x, int y, int blockWidth, int blockHeight, uint8_t* dst, int dstStep,
                         const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                         const int candidateCounts[2], const float temporalBias[4], int showConfidence,
                         float preSharpen) {
  // Only the frame list, the steps and the destination are tested; the setting arrays must be
  // valid, as the kernel reads them unchecked.
  if (frameCount != kZoomFrames || srfront::anyNull(frames, kZoomFrames) || !frameSteps || !dst) return 0;
  const BlockWindow b = srfront::blockWindow(width, height, x, y, blockWidth, blockHeight, kZoomMargin, true);
  if (b.empty()) return 0;
  Records<PlaneImage3<uint8_t>, kZoomFrames> copies;
  for (int i = 0; i < kZoomFrames; ++i) {
    allocPlaneImage3(&copies[i], b.padW, b.padH);
    argb8ToYCbCrPlanes(frames[i], frameSteps[i], width, height, b.x0, b.y0, &copies[i], nullptr);
  }
  Records<PlaneImage3<uint8_t>, 4> out;
  for (int p = 0; p < 4; ++p) allocPlaneImage3(&out[p], b.padW, b.padH);
  // The result is not looked at. With candidateCounts {8, 5}, 13 slots, the kernel refuses and
  // leaves four copies of the centre window, so the block is stored as plain pixel doubling.
  srDenoise2XKernelV5(copies.data(), kZoomCentre, &out[0], &out[1], &out[2], &out[3], noiseLevel, selfWeight,
                      chromaWeight, candidateCounts, temporalBias, showConfidence, preSharpen);
  // The destination size is given in doubled pixels, but x, y, b.cw and b.ch stay in source
  // pixels.
  yCbCrPlanesToARGB8(&out[0], &out[1], &out[2], &out[3], kZoomMargin, kZoomMargin, dst, dstStep, 2 * width,
                     2 * height, x, y, b.cw, b.ch, showConfidence == 0, nullptr);
  return 1;
}

int srZoom2XFront8u(const PlaneImage<uint8_t>* const* frames, int frameCount, int x, int y, int blockWidth,
                    int blockHeight, PlaneImage<uint8_t>* dst, const float noiseLevel[4], const float selfWeight[4],
                    const int candidateCounts[2], const float temporalBias[4], float preSharpen) {
  return zoomFront(frames, frameCount, x, y, blockWidth, blockHeight, dst, noiseLevel, selfWeight, candidateCounts,
                   temporalBias, preSharpen);
}

int srZoom2XFront16s(const PlaneImage<int16_t>* const* frames, int frameCount, int x, int y, int blockWidth,
                     int blockHeight, PlaneImage<int16_t>* dst, const float noiseLevel[4], const float selfWeight[4],
                     const int candidateCounts[2], const float temporalBias[4], float preSharpen) {
  return zoomFront(frames, frameCount, x, y, blockWidth, blockHeight, dst, noiseLevel, selfWeight, candidateCounts,
                   temporalBias, preSharpen);
}

int srDenoiseFrontARGB(int mode, const uint8_t* const* frames, const int* frameSteps, int width, int height,
                       int frameCount, int x, int y, int blockWidth, int blockHeight, uint8_t* dst, int dstStep,
                       const int candidateCounts[2], int showConfidence, float noiseLevel, float preSharpen,
                       float selfWeight, float chromaWeight, float temporalBias) {
  constexpr int kMaxFrames = 9;
  // The accepted counts are odd, so a middle frame exists. This test comes before the mode, so
  // mode 1 with 4 frames returns 0.
  if (frameCount != 3 && frameCount != 5 && frameCount != 7 && frameCount != 9) return 0;
  // Decided before any pointer is examined, so these modes return 1 even for null frames.
  if (mode == 1 || mode == 2) return 1;
  if (mode != 0 || srfront::anyNull(frames, frameCount) || !frameSteps || !dst) return 0;
  const int r = frameCount / 2;
  // The margin grows with the number of frames: 3 frames give r = 1 and 16 pixels, 9 frames give r
  // = 4 and 28.
  const int margin = 4 * r + 12;
  const BlockWindow b = srfront::blockWindow(width, height, x, y, blockWidth, blockHeight, margin, false);
  if (b.empty()) return 0;
  const int searchRange[2] = {4, 4};
  // Sized for the largest count, while the loop fills only frameCount records. The destructor
  // still visits all nine, so the unused ones must keep their initial empty state.
  Records<PlaneImage3<uint8_t>, kMaxFrames> copies;
  for (int i = 0; i < frameCount; ++i) {
    allocPlaneImage3(&copies[i], b.padW, b.padH);
    argb8ToYCbCrPlanes(frames[i], frameSteps[i], width, height, b.x0, b.y0, &copies[i], nullptr);
  }
  Records<PlaneImage3<uint8_t>, 1> out;
  allocPlaneImage3(&out[0], b.padW, b.padH);
  srDenoiseKernelV5(copies.data(), r, &out[0], candidateCounts, searchRange, showConfidence, noiseLevel, preSharpen,
                    selfWeight, chromaWeight, temporalBias);
  // The result has the frame's own size, so the block is read at (margin, margin) and written at
  // (x, y) without doubling.
  yCbCrPlanesToARGB8b(&out[0], margin, margin, dst, dstStep, width, height, x, y, b.cw, b.ch, showConfidence == 0,
                      nullptr);
  return 1;
}
