// SUSAN smoothing of one frame of a sequence of packed RGB frames, with the neighbouring
// frames as further samples.
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/plane_copy.h"
#include "families/filters/yuv_planes.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/threshold.h"
#include "families/susan/susan_front_ends.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

// Option bits. kPackedYuv has an effect only together with kYuvModel; 1 + 4 = 5, for example,
// filters in YUV and writes RGB back.
constexpr unsigned kYuvModel = 1, kPackedYuv = 2, kFilter = 4, kClassic = 16;
// Length of the weight arrays, so a longer sequence has to be refused before smoothing starts.
constexpr int kMaxFrames = 7;
constexpr float kReduce = 0.75f;  // thresholds of the multi-frame and extra passes

template <class T>
using Planes = PlaneImage3<T>;
// The holders sit behind unique_ptr, so a growing vector moves pointers and the holders stay where
// they are.
template <class T>
using PlanesList = std::vector<std::unique_ptr<PlaneHolder<Planes<T>>>>;

// The region smoothers by working sample type.
int planeKernel(const PlaneImage<float>* const* f, int n, PlaneImage<float>* ref, const PlaneRect* roi, float t,
                float s, const float* w, int includeCentre) {
  return snSmoothPlane32f(f, n, ref, roi, t, s, w, includeCentre);
}
int planeKernel(const PlaneImage<uint8_t>* const* f, int n, PlaneImage<uint8_t>* ref, const PlaneRect* roi, float t,
                float s, const float* w, int includeCentre) {
  return snSmoothing_8uFn(f, n, ref, roi, t, s, w, includeCentre);
}
// The float and byte overloads share name and parameter order, so smoothFrames can call them from
// one template and the sample type picks the smoother.
int yuvKernel(const Planes<float>* const* f, int n, Planes<float>* ref, const PlaneRect* roi, const float* t,
              const float* s, const float* w, int includeCentre) {
  return snSmoothing_32fYUVFn(f, n, ref, roi, t, s, w, includeCentre);
}
int yuvKernel(const Planes<uint8_t>* const* f, int n, Planes<uint8_t>* ref, const PlaneRect* roi, const float* t,
              const float* s, const float* w, int includeCentre) {
  return snSmoothing_8uYUVFn(f, n, ref, roi, t, s, w, includeCentre);
}
int rgbKernel(const Planes<float>* const* f, int n, Planes<float>* ref, const PlaneRect* roi, const float* t,
              const float* s, const float* w, int includeCentre) {
  return snSmoothing_32fRGBFn(f, n, ref, roi, t, s, w, includeCentre);
}
int rgbKernel(const Planes<uint8_t>* const* f, int n, Planes<uint8_t>* ref, const PlaneRect* roi, const float* t,
              const float* s, const float* w, int includeCentre) {
  return snSmoothing_8uRGBFn(f, n, ref, roi, t, s, w, includeCentre);
}

// Frame weights of the multi-frame pass: 0.9 one place from the current frame, 0.81 two
// places, 1.0 elsewhere.
void sequenceWeights(int current, float weights[kMaxFrames]) {
  std::fill(weights, weights + kMaxFrames, 1.0f);
  for (int d : {1, 2})
    for (int side : {-1, 1}) {
      // The test is against kMaxFrames, not the frame count, which is not known here. Current
      // frame 1 gives 0.9, 1, 0.9, 0.81, 1, 1, 1.
      const int k = current + side * d;
      if (k >= 0 && k < kMaxFrames) weights[k] = d == 1 ? 0.9f : 0.81f;
    }
}

// Wraps the caller's memory without copying samples, so writing through the view changes the
// frame. Rows must lie back to back: a 16-bit frame 640 wide has a step of 3 * 2 * 640 = 3840
// bytes.
template <class T>
PlaneImage<Packed3<T>> packedView(void* data, int width, int height) {
  return PlaneImage<Packed3<T>>{static_cast<Packed3<T>*>(data), static_cast<int32_t>(3 * sizeof(T) * width),
                                IppiSize{width, height}};
}

// Float working planes: frames pass through a packed float buffer.
class FloatFrames {
 public:
  using Sample = float;
  // Makes smoothFrames run the RGB passes even when kFilter is not set.
  static constexpr bool kRgbAlwaysFiltered = true;

  // Keeps the caller's pointer array rather than a copy, so the array must outlive this object.
  // The one packed buffer is allocated here and reused by the loads and stores.
  FloatFrames(void* const* frames, bool is16Bit, int width, int height)
      : frames_(frames), is16_(is16Bit), size_{width, height} {
    allocPlaneImage(buffer_.get(), width, height);
  }
  IppiSize size() const { return size_; }

  void toYuv(int k, Planes<float>* dst) {
    load(k);
    const IppiRect whole{0, 0, size_.width, size_.height};
    rgbToYuvPlanes32f(buffer_.get(), dst, &whole);
  }
  void toRgb(int k, Planes<float>* dst) {
    load(k);
    prim::deinterleave<float, 3>(&buffer_->data->c[0], buffer_->step, dst->data, dst->step, size_);
  }
  void writeRgbFromYuv(int current, const Planes<float>& work) {
    const IppiRect whole{0, 0, size_.width, size_.height};
    yuvToRgbPlanes32f(&work, buffer_.get(), &whole);
    store(current, is16_);
  }
  // Chroma centred on 128 (8-bit) or 16384 (16-bit).
  void writePackedYuv(int current, Planes<float>& work) {
    const float offset = is16_ ? 16384.0f : 128.0f;
    // Starts at 1 because luma needs no shift. Changes work in place, so work no longer holds
    // zero-centred chroma afterwards: -10 becomes 118 for 8-bit frames and 16374 for 16-bit ones.
    for (int c = 1; c < 3; ++c) prim::addC(work.data[c], work.step, offset, work.data[c], work.step, size_);
    copyToSized(&work, buffer_.get());
    store(current, true);
  }
  void writeRgb(int current, const Planes<float>& work) {
    copyToSized(&work, buffer_.get());
    store(current, is16_);
  }

 private:
  // Overwrites buffer_ with frame k, so the contents have to be converted into planes before the
  // next load or write.
  void load(int k) {
    if (is16_) {
      const PlaneImage<Packed3<uint16_t>> view = packedView<uint16_t>(frames_[k], size_.width, size_.height);
      copyToSized(&view, buffer_.get());
    } else {
      const PlaneImage<Packed3<uint8_t>> view = packedView<uint8_t>(frames_[k], size_.width, size_.height);
      copyToSized(&view, buffer_.get());
    }
  }
  // Samples above 32767 are clamped when asked; then rounded and saturated into the frame.
  void store(int current, bool clamp) {
    float* samples = &buffer_->data->c[0];
    if (clamp) prim::thresholdGT<float, 3>(samples, buffer_->step, samples, buffer_->step, size_, 32767.0f);
    // The result goes into the caller's current frame, so the frames must have been converted
    // before this runs.
    if (is16_) {
      PlaneImage<Packed3<uint16_t>> view = packedView<uint16_t>(frames_[current], size_.width, size_.height);
      copyToSized(buffer_.get(), &view);
    } else {
      PlaneImage<Packed3<uint8_t>> view = packedView<uint8_t>(frames_[current], size_.width, size_.height);
      copyToSized(buffer_.get(), &view);
    }
  }

  void* const* frames_;
  bool is16_;
  IppiSize size_;
  PlaneHolder<PlaneImage<Packed3<float>>> buffer_;
};

// 8-bit working planes straight from and to the frames.
class ByteFrames {
 public:
  using Sample = uint8_t;
  // RGB without kFilter is a no-op for byte frames: smoothFrames returns 1 and leaves them
  // unchanged.
  static constexpr bool kRgbAlwaysFiltered = false;

  ByteFrames(uint8_t* const* frames, int width, int height) : frames_(frames), size_{width, height} {}
  IppiSize size() const { return size_; }

  void toYuv(int k, Planes<uint8_t>* dst) {
    const PlaneImage<Packed3<uint8_t>> view = frame(k);
    rgbToYuvPlanes8u(&view, dst);
  }
  void toRgb(int k, Planes<uint8_t>* dst) {
    const PlaneImage<Packed3<uint8_t>> view = frame(k);
    prim::deinterleave<uint8_t, 3>(&view.data->c[0], view.step, dst->data, dst->step, size_);
  }
  void writeRgbFromYuv(int current, const Planes<uint8_t>& work) {
    PlaneImage<Packed3<uint8_t>> view = frame(current);
    yuvToRgbPlanes8u(&work, &view);
  }
  // The byte planes are interleaved as they stand, with no offset added to the chroma.
  void writePackedYuv(int current, const Planes<uint8_t>& work) { writeRgb(current, work); }
  void writeRgb(int current, const Planes<uint8_t>& work) {
    PlaneImage<Packed3<uint8_t>> view = frame(current);
    copyToSized(&work, &view);
  }

 private:
  PlaneImage<Packed3<uint8_t>> frame(int k) const { return packedView<uint8_t>(frames_[k], size_.width, size_.height); }

  uint8_t* const* frames_;
  IppiSize size_;
};

// Converts the frames one after another. FloatFrames relies on that, since its conversions pass
// through a single shared buffer.
template <class T, class Convert>
PlanesList<T> convertFrames(int frameCount, IppiSize size, Convert convert) {
  PlanesList<T> images;
  for (int k = 0; k < frameCount; ++k) {
    images.push_back(std::make_unique<PlaneHolder<Planes<T>>>());
    allocPlaneImage3(images.back()->get(), size.width, size.height);
    convert(k, images.back()->get());
  }
  return images;
}

// The pointers are borrowed from images and hold as long as it does.
template <class T>
std::vector<const Planes<T>*> listOf(const PlanesList<T>& images) {
  std::vector<const Planes<T>*> list;
  for (const auto& image : images) list.push_back(image->get());
  return list;
}

// Works on planes of the current frame: a pass on that frame alone with full thresholds, a pass
// over the sequence with reduced ones, the extra passes, then the write back. Io supplies the
// sample type and the conversions, so float and byte frames share this control flow.
template <class Frames>
int smoothFrames(Frames& io, int frameCount, int current, const PlaneRect& region, const float* thresholds,
                 const float* sigmas, int extraPasses, unsigned options) {
  using T = typename Frames::Sample;
  const bool yuv = (options & kYuvModel) != 0, filter = (options & kFilter) != 0;
  if (!yuv && !filter && !Frames::kRgbAlwaysFiltered) return 1;
  // kClassic leaves the centre sample out of the first two passes; the extra passes include it
  // regardless.
  const int includeCentre = (options & kClassic) ? 0 : 1;
  const IppiSize size = io.size();
  const float reduced[3] = {kReduce * thresholds[0], kReduce * thresholds[1], kReduce * thresholds[2]};
  float weights[kMaxFrames];
  PlaneHolder<Planes<T>> work;
  allocPlaneImage3(work.get(), size.width, size.height);

  // The model's kernel on the work image alone, plain mean, reduced thresholds.
  const auto extra = [&](auto kernel) {
    // Has to run after the sequence pass, because it overwrites weights[0].
    if (extraPasses == 0) return;
    PlaneHolder<Planes<T>> copy;
    allocPlaneImage3(copy.get(), size.width, size.height);
    // The list has one frame, so its weight is at index 0, where sequenceWeights may have left 0.9
    // or 0.81.
    weights[0] = 1.0f;
    for (int pass = 0; pass < extraPasses; ++pass) {
      // A fresh copy per pass lets the kernel read the previous result while it writes work.
      copyToSized(work.get(), copy.get());
      const Planes<T>* list[1] = {copy.get()};
      kernel(list, 1, work.get(), &region, reduced, sigmas, weights, 1);
    }
  };

  if (yuv) {
    // Conversion alone: the extra passes are skipped too.
    if (!filter) {
      io.toYuv(current, work.get());
    } else {
      {
        const PlanesList<T> images =
            convertFrames<T>(frameCount, size, [&](int k, Planes<T>* dst) { io.toYuv(k, dst); });
        // work starts as the current frame, while images keeps the unfiltered samples for the
        // sequence pass.
        copyToSized(images[current]->get(), work.get());
        {  // Luma pre-pass on the current frame alone.
          // source supplies the samples and luma takes the result, so the smoother does not read
          // what it writes.
          PlaneHolder<PlaneImage<T>> source, luma;
          copyToSized(work.get(), 0, source.get());
          copyToSized(work.get(), 0, luma.get());
          const PlaneImage<T>* list[1] = {source.get()};
          const float one = 1.0f;
          planeKernel(list, 1, luma.get(), &region, thresholds[0], sigmas[0], &one, includeCentre);
          // A view of the first plane of work; copying into it replaces the luma and leaves the
          // chroma as converted.
          PlaneImage<T> workLuma = work->plane(0);
          copyToSized(luma.get(), &workLuma);
        }
        sequenceWeights(current, weights);
        // The temporary list lives until the call returns. The smoothed luma in work meets the
        // unfiltered planes of the frames here, which is why the luma pre-pass has to come first.
        yuvKernel(listOf(images).data(), frameCount, work.get(), &region, reduced, sigmas, weights, includeCentre);
      }
      // An overloaded name cannot be passed as a template argument, so a generic lambda wraps it
      // and the overload is chosen at the call.
      extra([](auto... a) { return yuvKernel(a...); });
    }
    if (options & kPackedYuv)
      io.writePackedYuv(current, *work);
    else
      io.writeRgbFromYuv(current, *work);
    return 1;
  }

  {
    // The inner block releases the converted frames before the extra passes allocate their copy.
    const PlanesList<T> images = convertFrames<T>(frameCount, size, [&](int k, Planes<T>* dst) { io.toRgb(k, dst); });
    copyToSized(images[current]->get(), work.get());
    // The single-frame pass reads weights[0], which must be set before sequenceWeights fills in
    // the values for the sequence.
    std::fill(weights, weights + kMaxFrames, 1.0f);
    const Planes<T>* alone[1] = {images[current]->get()};
    rgbKernel(alone, 1, work.get(), &region, thresholds, sigmas, weights, includeCentre);
    sequenceWeights(current, weights);
    rgbKernel(listOf(images).data(), frameCount, work.get(), &region, reduced, sigmas, weights, includeCentre);
  }
  extra([](auto... a) { return rgbKernel(a...); });
  io.writeRgb(current, *work);
  return 1;
}

// frameCount needs no lower test, as 0 <= current < frameCount already makes it at least 1.
bool sequenceAccepted(const void* frames, int frameCount, int current, int width, int height,
                      const float* thresholds, const float* sigmas) {
  return frames && thresholds && sigmas && frameCount <= kMaxFrames && current >= 0 && current < frameCount &&
         width > 0 && height > 0;
}

}  // namespace

int snSmoothFramesRGB32f(int is16Bit, void* const* frames, int frameCount, int current, int width, int height,
                         int x, int y, int regionWidth, int regionHeight, const float* thresholds,
                         const float* sigmas, int extraPasses, unsigned options) {
  // With no options there is nothing to do, and success is returned before the other arguments are
  // looked at.
  if (options == 0) return 1;
  if (!sequenceAccepted(frames, frameCount, current, width, height, thresholds, sigmas)) return 0;
  // Runs after the frame count has been checked. The pointers of all frames must be set, even when
  // the options use just the current one.
  for (int k = 0; k < frameCount; ++k)
    if (!frames[k]) return 0;
  FloatFrames io(frames, is16Bit != 0, width, height);
  return smoothFrames(io, frameCount, current, PlaneRect{x, y, regionWidth, regionHeight}, thresholds, sigmas,
                      extraPasses, options);
}

int snSmoothFramesRGB8u(uint8_t* const* frames, int frameCount, int current, int width, int height, int x, int y,
                        int regionWidth, int regionHeight, const float* thresholds, const float* sigmas,
                        int extraPasses, unsigned options) {
  // As in the float form, options 0 succeeds without a look at the arguments.
  if (options == 0) return 1;
  if (!sequenceAccepted(frames, frameCount, current, width, height, thresholds, sigmas)) return 0;
  for (int k = 0; k < frameCount; ++k)
    if (!frames[k]) return 0;
  // Holds no sample buffer of its own, so the planes are converted straight from the caller's
  // frames.
  ByteFrames io(frames, width, height);
  return smoothFrames(io, frameCount, current, PlaneRect{x, y, regionWidth, regionHeight}, thresholds, sigmas,
                      extraPasses, options);
}
