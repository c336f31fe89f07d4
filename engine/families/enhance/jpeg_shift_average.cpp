#include "families/enhance/jpeg_shift_average.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "families/enhance/jpeg_round_trip.h"

namespace {

constexpr int kBorder = 4;  // canvas pixels on each side of the unshifted image

// The sum's rows in bands, each with a lock of its own: a placement adds its decoded
// rows band by band as they come out of the codec, so placements seldom wait for each
// other.
class BandedSum {
 public:
  explicit BandedSum(IMG<uint16_t, 3>& sum)
      : sum_(sum), bands_(std::clamp(sum.height / 16, 1, 64)), locks_(bands_) {}

  int bands() const { return bands_; }
  int begin(int band) const { return static_cast<int>(static_cast<long>(sum_.height) * band / bands_); }
  int maxRows() const { return begin(1) + 1; }

  // Adds the rows begin(band) .. begin(band + 1) - 1, given packed (3 x width bytes a row).
  void add(int band, const uint8_t* rows) {
    const long samples = 3L * sum_.width;
    std::lock_guard<std::mutex> lock(locks_[band]);
    for (int y = begin(band); y < begin(band + 1); ++y, rows += samples) addRow(rows, sum_.row(y), samples);
  }

 private:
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

  IMG<uint16_t, 3>& sum_;
  int bands_;
  std::vector<std::mutex> locks_;
};

// What one running placement needs: a canvas row to compress, a decoded row, the
// decoded window rows of one band, and the compressed stream (grown on demand).
struct Workspace {
  std::vector<uint8_t> sourceRow, decodedRow, band;
  uint8_t* stream = nullptr;
  std::size_t streamSize = 0;
  ~Workspace() { std::free(stream); }
};

// Workspaces made on demand, one for each placement running at once.
class WorkspacePool {
 public:
  WorkspacePool(int width, int bandRows, std::size_t firstStream, int bufferError)
      : width_(width), bandRows_(bandRows), firstStream_(firstStream), bufferError_(bufferError) {}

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
    try {
      const std::size_t canvasRow = 3 * static_cast<std::size_t>(width_ + 2 * kBorder);
      ws->sourceRow.resize(canvasRow);
      ws->decodedRow.resize(canvasRow);
      ws->band.resize(3 * static_cast<std::size_t>(width_) * bandRows_);
    } catch (const std::bad_alloc&) {
      throw static_cast<int>(kErrOutOfMemory);
    }
    if (firstStream_ > 0) {
      ws->stream = static_cast<uint8_t*>(std::malloc(firstStream_));
      if (!ws->stream) throw bufferError_;
      ws->streamSize = firstStream_;
    }
    return ws;
  }

  void give(std::unique_ptr<Workspace> ws) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(ws));
  }

 private:
  int width_, bandRows_;
  std::size_t firstStream_;
  int bufferError_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> free_;
};

// One placement: the canvas (the image at (left, top), borders repeating the nearest
// image pixel) is made row by row for the codec, and the decoded window rows go into
// the sum band by band. Rows the codec did not deliver count as the placed image.
class Placement {
 public:
  Placement(const IMG3<uint8_t>& rgb, int left, int top, Workspace& ws, BandedSum& sum)
      : rgb_(rgb), left_(left), top_(top), ws_(ws), sum_(sum) {}

  JpegRowStream rows() { return JpegRowStream{source, target, done, this}; }

  // The image's own rows from `row` on.
  void finishWithImage(int row) {
    for (int y = std::max(row, 0); y < rgb_.height; ++y) deliver(y, rgb_.row(y));
  }

 private:
  static const uint8_t* source(void* ctx, int y) {
    auto* p = static_cast<Placement*>(ctx);
    const int w = p->rgb_.width;
    const uint8_t* src = p->rgb_.row(std::clamp(y - p->top_, 0, p->rgb_.height - 1));
    uint8_t* dst = p->ws_.sourceRow.data();
    const int right = 2 * kBorder - p->left_;
    for (int x = 0; x < p->left_; ++x) std::memcpy(dst + 3 * x, src, 3);
    std::memcpy(dst + 3 * p->left_, src, static_cast<std::size_t>(3) * w);
    uint8_t* tail = dst + 3 * (p->left_ + w);
    for (int x = 0; x < right; ++x) std::memcpy(tail + 3 * x, src + 3 * (w - 1), 3);
    return dst;
  }
  static uint8_t* target(void* ctx, int) { return static_cast<Placement*>(ctx)->ws_.decodedRow.data(); }
  static void done(void* ctx, int y) {
    auto* p = static_cast<Placement*>(ctx);
    const int row = y - p->top_;
    if (row >= 0 && row < p->rgb_.height) p->deliver(row, p->ws_.decodedRow.data() + 3 * p->left_);
  }

  // Window row `row` (3 x width bytes); a band complete with it goes into the sum.
  void deliver(int row, const uint8_t* pixels) {
    const std::size_t bytes = 3 * static_cast<std::size_t>(rgb_.width);
    while (row >= sum_.begin(band_ + 1)) ++band_;  // rows arrive in order
    std::memcpy(ws_.band.data() + (row - sum_.begin(band_)) * bytes, pixels, bytes);
    if (row == sum_.begin(band_ + 1) - 1) sum_.add(band_, ws_.band.data());
  }

  const IMG3<uint8_t>& rgb_;
  int left_, top_;
  Workspace& ws_;
  BandedSum& sum_;
  int band_ = 0;
};

}  // namespace

int sumJpegPlacements(const IMG3<uint8_t>& rgb, const JpegCodecSettings& codec, int shiftStep, int extraBufferBytes,
                      int bufferError, IMG<uint16_t, 3>& sum, int maxThreads) {
  if (shiftStep < 1) throw std::invalid_argument("JPEG artefact removal: the grid step must be 1 or more");
  if (sum.width != rgb.width || sum.height != rgb.height)
    throw std::invalid_argument("JPEG artefact removal: the sum and the image differ in size");
  const int n = jpegPlacementsPerAxis(shiftStep);
  const int count = n * n;
  const int w = rgb.width, h = rgb.height;
  if (w <= 0 || h <= 0) return count;

  // The stream may take as much as the canvas's rows (rounded up to 32 bytes) and
  // extraBufferBytes; it starts at an eighth of that and grows when a placement needs it.
  const int64_t canvasStep = (3 * static_cast<int64_t>(w + 2 * kBorder) + 31) / 32 * 32;
  const int64_t capacity = canvasStep * (h + 2 * kBorder) + extraBufferBytes;
  if (capacity > std::numeric_limits<int32_t>::max()) throw bufferError;
  const std::size_t cap = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  const std::size_t first = std::min<std::size_t>(cap, std::max<std::size_t>(cap / 8, 65536));

  BandedSum bands(sum);
  WorkspacePool pool(w, bands.maxRows(), first, bufferError);
  vl::parallelFor(
      count, 1,
      [&](long begin, long end) {
        for (long k = begin; k < end; ++k) {
          const int dy = -kBorder + static_cast<int>(k / n) * shiftStep;
          const int dx = -kBorder + static_cast<int>(k % n) * shiftStep;
          std::unique_ptr<Workspace> ws = pool.take();
          Placement placement(rgb, dx + kBorder, dy + kBorder, *ws, bands);
          bool outOfMemory = false;
          const int decoded = jpegRoundTripRows(placement.rows(), w + 2 * kBorder, h + 2 * kBorder, &ws->stream,
                                                &ws->streamSize, cap, &outOfMemory, codec.useYCbCr, codec.subsampling,
                                                codec.quality);
          if (outOfMemory) throw bufferError;
          placement.finishWithImage(decoded - (dy + kBorder));
          pool.give(std::move(ws));
        }
      },
      maxThreads);
  return count;
}
