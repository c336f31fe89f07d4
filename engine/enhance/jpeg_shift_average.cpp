#include "enhance/jpeg_shift_average.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/borders.h"
#include "core/parallel.h"
#include "enhance/jpeg_round_trip.h"

namespace {

constexpr int kBorder = 4;  // canvas pixels on each side of the unshifted image

// A canvas and its compressed-data buffer, reused by the placements a thread runs.
struct Workspace {
  std::unique_ptr<IMG3<uint8_t>> canvas;
  std::unique_ptr<uint8_t[]> buffer;
  int bufferSize = 0;
};

// Workspaces made on demand, one for each placement running at once.
class WorkspacePool {
 public:
  WorkspacePool(int width, int height, int extraBytes, int bufferError)
      : width_(width), height_(height), extraBytes_(extraBytes), bufferError_(bufferError) {}

  std::unique_ptr<Workspace> take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Workspace> ws = std::move(free_.back());
        free_.pop_back();
        return ws;
      }
    }
    auto ws = std::make_unique<Workspace>();
    ws->canvas = std::make_unique<IMG3<uint8_t>>(width_ + 2 * kBorder, height_ + 2 * kBorder);
    const int64_t bytes =
        static_cast<int64_t>(ws->canvas->step) * (height_ + 2 * kBorder) + static_cast<int64_t>(extraBytes_);
    if (bytes > std::numeric_limits<int32_t>::max()) throw bufferError_;
    ws->buffer.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(bytes)]);
    if (!ws->buffer) throw bufferError_;
    ws->bufferSize = static_cast<int>(bytes);
    return ws;
  }

  void give(std::unique_ptr<Workspace> ws) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(ws));
  }

  // Releases every canvas, checking its guard row (throws 103 when one was overwritten).
  void release() {
    for (auto& ws : free_) ws->canvas->release();
  }

 private:
  int width_, height_, extraBytes_, bufferError_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> free_;
};

// Canvas := the image with its top-left pixel at (left, top), every other canvas pixel a
// copy of the nearest image pixel.
void placeOnCanvas(const IMG3<uint8_t>& rgb, int left, int top, IMG3<uint8_t>& canvas) {
  const int w = rgb.width, h = rgb.height;
  for (int y = 0; y < h; ++y) std::memcpy(canvas.row(y + top) + 3 * left, rgb.row(y), static_cast<std::size_t>(3) * w);
  replicateBufferBorder8uC3(canvas.base, canvas.step, canvas.size(), top, canvas.height - top - h, left,
                            canvas.width - left - w);
}

// The sum's rows in bands, each with a lock of its own: placements add their windows
// band by band, each starting at a band of its own, so they seldom wait for each other.
class BandedSum {
  static void addRow(const uint8_t* src, uint16_t* dst, long n) {
    long k = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
      __m128i* out = reinterpret_cast<__m128i*>(dst + k);
      _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), _mm_unpacklo_epi8(bytes, zero)));
      _mm_storeu_si128(out + 1, _mm_add_epi16(_mm_loadu_si128(out + 1), _mm_unpackhi_epi8(bytes, zero)));
    }
    for (; k < n; ++k) dst[k] = static_cast<uint16_t>(dst[k] + src[k]);
  }

 public:
  explicit BandedSum(IMG<uint16_t, 3>& sum) : sum_(sum), bands_(std::clamp(sum.height / 16, 1, 64)), locks_(bands_) {}

  void add(const IMG3<uint8_t>& canvas, int left, int top, int placement) {
    const long samples = 3L * sum_.width;
    for (int i = 0; i < bands_; ++i) {
      const int b = (placement + i) % bands_;
      const int y0 = static_cast<int>(static_cast<long>(sum_.height) * b / bands_);
      const int y1 = static_cast<int>(static_cast<long>(sum_.height) * (b + 1) / bands_);
      std::lock_guard<std::mutex> lock(locks_[b]);
      for (int y = y0; y < y1; ++y) addRow(canvas.row(y + top) + 3 * left, sum_.row(y), samples);
    }
  }

 private:
  IMG<uint16_t, 3>& sum_;
  int bands_;
  std::vector<std::mutex> locks_;
};

}  // namespace

int sumJpegPlacements(const IMG3<uint8_t>& rgb, const JpegCodecSettings& codec, int shiftStep, int extraBufferBytes,
                      int bufferError, IMG<uint16_t, 3>& sum, int maxThreads) {
  if (shiftStep < 1) throw std::invalid_argument("JPEG artefact removal: the grid step must be 1 or more");
  if (sum.width != rgb.width || sum.height != rgb.height)
    throw std::invalid_argument("JPEG artefact removal: the sum and the image differ in size");
  const int n = jpegPlacementsPerAxis(shiftStep);
  const int count = n * n;
  if (rgb.width <= 0 || rgb.height <= 0) return count;

  WorkspacePool pool(rgb.width, rgb.height, extraBufferBytes, bufferError);
  BandedSum bands(sum);
  vl::parallelFor(
      count, 1,
      [&](long begin, long end) {
        for (long k = begin; k < end; ++k) {
          const int dy = -kBorder + static_cast<int>(k / n) * shiftStep;
          const int dx = -kBorder + static_cast<int>(k % n) * shiftStep;
          std::unique_ptr<Workspace> ws = pool.take();
          IMG3<uint8_t>& canvas = *ws->canvas;
          placeOnCanvas(rgb, dx + kBorder, dy + kBorder, canvas);
          jpegRoundTrip(canvas.base, canvas.step, canvas.width, canvas.height, ws->buffer.get(), ws->bufferSize,
                        codec.useYCbCr, codec.subsampling, codec.quality);
          bands.add(canvas, dx + kBorder, dy + kBorder, static_cast<int>(k));
          pool.give(std::move(ws));
        }
      },
      maxThreads);
  pool.release();
  return count;
}
