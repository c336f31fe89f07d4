/* The C interface of the image-processing engine libvlisorbel30. */
#ifndef VLISORBEL30_H
#define VLISORBEL30_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The row step of the images the engine takes and makes, for rows of rowBytes bytes (a
   row of width R, G, B pixels of s-byte samples holds width x 3 x s bytes): rowBytes
   rounded down to a multiple of 16, plus 16, so that every row carries 1 to 16 bytes of
   padding. */
static inline int64_t vlRowStep(int64_t rowBytes) { return rowBytes / 16 * 16 + 16; }

/* Caller callbacks: allocate(size) returns memory or null; free(p, ctx) releases it;
   progress(done, total, ctx) returns 0 to cancel and anything else to go on. */
typedef void* (*EngineAllocFn)(long size);
typedef void (*EngineFreeFn)(void* p, void* ctx);
typedef int (*EngineProgressFn)(int done, int total, void* ctx);

/* Image descriptor of an effect call, owned by the caller and only read by the engine.
   pixelType 1 = RGB 8-bit, 3 = RGB 16-bit with samples in 0..32768, for both buffers;
   rows of width interleaved R, G, B samples, rowBytes apart. scale (at least 1) is the
   decimation relative to the full image: every radius is divided by it. The engine uses
   alloc and free for its working buffers only when both are set; progress may be null;
   ctx is handed back to free and progress. */
typedef struct EngineImageDesc {
  int32_t pixelType;
  uint8_t* src;
  int32_t srcRowBytes;
  uint8_t* dst;
  int32_t dstRowBytes;
  int32_t width;
  int32_t height;
  int32_t scale;
  EngineAllocFn alloc;
  EngineFreeFn free;
  EngineProgressFn progress;
  void* ctx;
} EngineImageDesc;

/* The edge-smoothing effect: from desc->src into desc->dst (which may be the same
   buffer), in up to 12 passes (strength) that each accent the luma edges (accent 0..5,
   edgeRadius, sharpness; 1 is neutral) and smooth with three joint bilateral filters
   (thresholds per guide plane R, G, B in units of the full range, weights of their
   detail energy, radius), then add back texture (texture amount 0..1, invBoost the
   exponent of its boost curve, textureSize the sigma of its high-pass). reservedInt and
   reservedFloat are not read. progress(done, total, ctx) is called before every tile
   and twice at the end; done only grows and ends at total.
   Returns 1 done (also when there is nothing to do: dst is then not written), 0
   cancelled by progress (8-bit dst untouched, 16-bit dst partly processed), -1 tiling
   failed, -3 descriptor rejected (null buffer, thresholds or weights, pixel type other
   than 1 and 3, width or height not positive, a row step smaller than a row, scale
   below 1), n - 1000 for an engine failure code n (-900 no working buffer, -898 out of
   memory, also when an allocation or the allocate callback throws, -897 and -896 damaged
   guards, -999 grid, -980 kernel), -1000 any other failure. */
int vlSorbelRGB2(const EngineImageDesc* desc, int reservedInt, int strength, const float* thresholds,
                 const float* weights, int accent, float radius, float edgeRadius, float sharpness,
                 float reservedFloat, float texture, float invBoost, float textureSize);

/* The effect's type for callers that bind it at run time. */
typedef int (*VlSorbelRGB2Fn)(const EngineImageDesc* desc, int reservedInt, int strength, const float* thresholds,
                              const float* weights, int accent, float radius, float edgeRadius, float sharpness,
                              float reservedFloat, float texture, float invBoost, float textureSize);

/* Library set-up; both return 0. */
int vlSetupLib(int option);
int setDebugTrace(void);

/* 8-bit <-> 15-bit single-channel conversions (16-bit samples in 0..32768), over width x
   height samples, steps in bytes. psC1U8toU15: dst = src * 128; returns 1.
   psC1U15toU8: dst = min(round(max(src - 128, 0) / 128), 255), ties to even; returns 1,
   or an engine code - 1000 when its temporary cannot be allocated (-898, -888, -887) or
   was damaged (-897). */
int psC1U8toU15(const uint8_t* src, int srcStep, int width, int height, uint16_t* dst, int dstStep);
int psC1U15toU8(const uint16_t* src, int srcStep, int width, int height, uint8_t* dst, int dstStep);

/* Host image of the display exports, owned by the caller: interleaved R, G, B pixels,
   pixelType 1 (8-bit, 3 bytes a pixel), 3 (16-bit in 0..32768, 6 bytes), 5 (4-byte
   pixels, colour in bytes 1..3) or 6 (8-byte pixels, colour in 16-bit samples 1..3);
   rows of 16-bit samples start on even addresses. */
typedef struct VLPSImage {
  int32_t pixelType;
  uint8_t* data;    /* first byte of row 0 */
  int32_t rowBytes; /* bytes from one row to the next */
  int32_t width;
  int32_t height;
  int32_t reserved; /* the application writes 1; not read */
} VLPSImage;

/* ICC profiles of a display conversion, owned by the caller. A profile pointer may be
   null; only the low 32 bits of a size slot are read, as a signed count. */
typedef struct IccProfilePair {
  const void* srcProfile; /* the image's (document's) profile */
  int64_t srcSize;
  const void* dstProfile; /* the monitor's profile */
  int64_t dstSize;
} IccProfilePair;

/* Display conversion: fills a buffer of 4-byte B, G, R, A pixels (alpha 255), rows of
   dstRowBytes, from a host image; 16-bit samples are shown as min(255, v >> 7). With
   scale within 0.99..1.01 the top-left min(maxW, width) x min(maxH, height) pixels are
   written and nothing else; otherwise the image is resized bilinearly by scale into the
   maxW x maxH area (sized by the caller as the scaled image; beyond the scaled image the
   last row and column repeat). Returns 1, -3 for a pixel type without three colour
   channels, -1001 for a null image, image data or dst, a scale that is not positive, or
   any failure inside (part of dst may then be written). */
int PSImage2QImage(const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes, int32_t maxW, int32_t maxH,
                   float scale);

/* The same conversion, then an ICC transform of the maxW x maxH area of dst from the
   image's profile to the monitor's (a missing one of the two is the built-in sRGB
   profile; relative colorimetric intent). Returns the conversion's -3 or -1001; 1 when
   profiles is null or holds two null pointers (no ICC work); else 1 when transformed, 0
   when a profile cannot be opened or the transform cannot be built (dst then holds the
   unconverted pixels), -500 for a failure inside the ICC step. */
int PSImageICC2QImage(const IccProfilePair* profiles, const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes,
                      int32_t maxW, int32_t maxH, float scale);

/* Preview auto-level on interleaved 8-bit R, G, B rows (changed in place): every sample
   is multiplied by k / 8 (rounded to nearest, ties to even, saturated) with
   k = min(250, (int)(8 * target / (brightest channel mean + 0.0001))) when that ratio
   exceeds 1; otherwise the image is unchanged. Returns 1, or 0 for a null image or an
   empty size. */
int vlPreviewAutoLevel(uint8_t* rgb, int32_t step, int32_t width, int32_t height, float target);

/* Component views with auto-level, in place: view 0 RGB auto-level (when target > 1),
   1 luma as gray, 2 chroma on a neutral luma, 3 Cb as gray, 4 Cr as gray (BT.601 YCbCr;
   chroma views stretched around 128 when target > 1). Returns 1; 0 for a view outside
   0..4, a null image or an empty size (image unchanged); -1001 when its planes cannot be
   allocated. */
int vlRGB2YCbCrAutoLevel(uint8_t* rgb, int32_t step, int32_t width, int32_t height, int32_t view,
                         int32_t target);

#ifdef __cplusplus
}
#endif

#endif
