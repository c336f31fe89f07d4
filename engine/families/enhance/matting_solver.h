// CMattingSolver: closed-form alpha matting. Alpha is taken to be an affine function of
// the colour inside every 3 x 3 window, which gives a sparse symmetric matting Laplacian
// L = D - W over the pixels; with per-pixel constraint weights lambda (0 .. 255) and
// prior alphas a, the matte solves (L + diag(lambda)) alpha = diag(lambda) a over the
// pixels near the unknown region.
//
// One problem runs through the record: a window builder appends the affinities of every
// window whose centre its mask marks 0 (upper triangle of each 9 x 9 block, 45 entries a
// window) and sums each pixel's row into `degree`; solve() merges the entries into one
// matrix, solves it (sparse direct solve in single precision, or conjugate gradients in
// double precision) and leaves alpha (0 .. 255) of the variables in `result`. The
// drivers take an image with a trimap, a raw trimap buffer, or weight and alpha maps,
// and write the solved alpha into the unknown pixels of the caller's map.
//
// Pixel indices are row-major over the mask (p = y * width + x); masks, maps and work
// images are whole images whose region of interest covers the buffer. Every buffer is
// owned by the record and released by clear() and the destructor. Failures throw ints:
// kErrMattingAlloc (130) when a buffer cannot be allocated (the record's buffers are
// released first), the image containers' codes (kErrOutOfMemory, kErrImageGuard,
// kErrWideAlloc, kErrTallAlloc) from work images, and the codes of the solvers (121 ..
// 125, see solve()).
#pragma once
#include <cstdint>

#include "foundation/img.h"

enum MattingError : int {
  kErrMattingCgRejected = 123,  // the conjugate-gradient solver rejected its set-up
  kErrMattingDirectMemory = 125,  // the sparse direct solver ran out of memory
  kErrMattingAlloc = 130,         // a matting buffer could not be allocated
};

class CMattingSolver {
 public:
  float* entryValue = nullptr;  // affinity entries (upper triangle, diagonal included)
  float* degree = nullptr;      // per pixel: the sum of all affinities of its row
  int* entryRow = nullptr;      // per entry: pixel index of its row
  int* entryCol = nullptr;      // per entry: pixel index of its column (>= row)
  int* pixelVar = nullptr;      // per pixel: its variable in the linear system
  unsigned char* varWeight = nullptr;  // per variable: constraint weight 0 .. 255
  unsigned char* varPrior = nullptr;   // per variable: prior alpha 0 .. 255
  bool useDirect = true;         // sparse direct solve (float) or conjugate gradients (double)
  float* result = nullptr;       // per variable: solved alpha 0 .. 255
  double epsilon = 1e-7;         // regularisation of the window covariances
  unsigned char backgroundLevel = 0;    // trimap value of known background
  unsigned char foregroundLevel = 255;  // trimap value of known foreground
  float sharpenAmount = 0.0f;           // matte sharpening of matteTrimapBuffer8u

  CMattingSolver() = default;
  CMattingSolver(const CMattingSolver&) = delete;
  CMattingSolver& operator=(const CMattingSolver&) = delete;
  ~CMattingSolver() { clear(); }

  // Frees every buffer and nulls its pointer; the settings stay.
  void clear();

  // ---- Window affinities -------------------------------------------------------------
  // Each builder appends the 45 entries of every window centred at x = 1 .. width - 2,
  // y = 1 .. height - 2 whose mask byte is 0 (centres in row-major order; inside a window
  // (0,0), (0,1) .. (0,8), (1,1) .. (8,8) in window order), with
  //   G[i][j] = (1 + (I_i - mean) (C + epsilon / 9 I)^-1 (I_j - mean)) / 9
  // from the window's colour mean and covariance C in double precision, stored as float,
  // and allocates `degree` (width * height floats) holding the row sums of G. The colour
  // of the 8-bit builders is scaled by 1/255. Earlier entries and `degree` are replaced.
  // Returns 0 with *count = the number of entries, or 4 (nothing allocated) when no
  // window is built. A singular covariance (only possible with epsilon <= 0) makes the
  // window's centred terms 0.
  // Three 8-bit planes sharing the row step `step` (bytes).
  int buildWindowsPlanar8u(const GIMG<unsigned char>* mask, const unsigned char* const planes[3], int step,
                           int* count);
  // Three float planes (values used as they are, 0 .. 1 expected), each read through its
  // own region of interest and step.
  int buildWindowsPlanar32f(const GIMG<unsigned char>* mask, const GIMG<float>* const planes[3], int* count);
  // One interleaved 3-channel 8-bit image with row step `step`.
  int buildWindowsInterleaved8u(const GIMG<unsigned char>* mask, const unsigned char* data, int step, int* count);

  // The mask in place becomes its 3 x 3 minimum, the image edge extended by replication:
  // 0 exactly where some pixel of the 3 x 3 neighbourhood inside the image is 0.
  static void erodeMask(GIMG<unsigned char>* mask);

  // Stand-alone forms of the window steps. Rows of the source start skip + 3 samples
  // (skip + 9 bytes for the interleaved form) apart.
  static void gatherWindow32s(const int32_t* src, int skip, int32_t dst[9]);
  static void gatherWindow32f(const float* src, int skip, double dst[9]);
  static void gatherWindow8u(const unsigned char* src, int skip, double dst[9]);  // scaled by 1/255
  // Channel c of window pixel i goes to dst[9c + i], scaled by 1/255.
  static void gatherWindowRGB8u(const unsigned char* src, int skip, double dst[27]);
  // The nine pixel indices of the window centred at (x, y) in window order.
  static void windowIndices(int x, int y, int width, int dst[9]);

  // ---- System build and solve ----------------------------------------------------------
  // After a builder on the same record: merges the `count` entries (duplicates summed in
  // float), erodes `mask` (the builder's mask) once more in place and takes its zero
  // pixels, in row-major order, as the variables, with weight weights(x, y) and prior
  // prior(x, y). Solves the system as `useDirect` says and leaves alpha of variable k in
  // `result`[k], clamped to 0 .. 255; the entry arrays, `degree` and `pixelVar` are
  // released. Entries whose pixels are not variables are left out of the system. When no
  // variable carries a positive weight the system has no unique solution and `result`
  // holds the priors. Returns 0. Throws 130 (allocation, or a size without pixels or
  // with more than an int counts), 125 (direct solver out of memory), 121 / 122 / 123
  // (direct solver phases) or 123 (conjugate gradients rejected), with the record's
  // buffers released.
  int solve(int width, int height, int count, const GIMG<unsigned char>* weights, GIMG<unsigned char>* mask,
            const GIMG<unsigned char>* prior);

  // ---- Drivers -------------------------------------------------------------------------
  // Trimap drivers: the trimap (width x height) is first normalised: when foregroundLevel
  // - backgroundLevel < 255 the levels are stretched towards 0 .. 255 (value - lo,
  // saturated, times min(trunc(16320 / (hi - lo)), 255) / 64, rounded to even, saturated),
  // and values at or above the foreground level become 255. 0 is then known background,
  // 255 known foreground, anything between unknown; the solved alpha (truncated) is
  // written into the unknown pixels. Return 0 when solved; 2 with nothing changed for a
  // null pointer, a trimap of another size, foregroundLevel <= backgroundLevel, an epsilon
  // that is not positive, or an image outside the size limits; 4 after normalising when
  // nothing can be solved (no unknown pixel with a window, or no known pixel at all).
  // Three 8-bit planes sharing `step`; 10 .. 25,000,000 pixels.
  int matteFromTrimap8u(const unsigned char* const planes[3], int step, int width, int height,
                        GIMG<unsigned char>* trimap);
  // Three float planes (0 .. 1); the size is planes[0]'s region; at most 25,000,000 pixels.
  int matteFromTrimap32f(const GIMG<float>* const planes[3], GIMG<unsigned char>* trimap);
  // The trimap as a raw buffer: runs matteFromTrimap8u on a copy, sharpens the matte when
  // sharpenAmount > 0.2 and copies it back; returns the inner driver's result (for 2 the
  // buffer is not touched; for 4 it receives the normalised, possibly sharpened trimap).
  int matteTrimapBuffer8u(const unsigned char* const planes[3], int step, int width, int height,
                          unsigned char* trimapData, int trimapStep);
  // Weight map (0 unknown, 1 .. 255 known with that weight) and alpha map (known alpha
  // in, solved alpha of the unknown pixels out) as raw buffers. Returns 0 when solved, 2
  // for a null pointer, a size below 1 or of more pixels than an int counts, or an
  // epsilon that is not positive; 4 when there is nothing to solve (no window, or no
  // pixel with a weight).
  int matteFromWeights8u(const unsigned char* const planes[3], int step, int width, int height,
                         const unsigned char* weightData, int weightStep, unsigned char* alphaData, int alphaStep);

  // Sharpens an 8-bit matte in place: blur + (matte - blur) x gain, the gain
  // (round((255 - local 3 x 3 range) x v / 256) + 64) / 64 with v = min(trunc(64 x
  // sharpenAmount), 255), largest where the matte is flat; the outer two pixels keep
  // their values.
  void sharpenMatte(GIMG<unsigned char>* matte) const;

  // The known mask of a trimap (255 known, 0 unknown), scratch a work image of the same
  // size. With normalise the trimap is normalised first (as in the drivers) and compared
  // with 0 and 255, else compared with the two levels as they are.
  void knownMaskFromTrimap(bool normalise, GIMG<unsigned char>* trimap, GIMG<unsigned char>* mask,
                           GIMG<unsigned char>* scratch) const;
  // Write-back: walks mask in row-major order with a counter k over its zero pixels and
  // sets out to result[k] (truncated) where weights is 0.
  static void scatterResult(const float* result, int width, int height, const GIMG<unsigned char>* weights,
                            const GIMG<unsigned char>* mask, GIMG<unsigned char>* out);

 private:
  template <class Source>
  int buildWindows(const GIMG<unsigned char>* mask, const Source& source, int* count);
  void releaseEntries();
};
