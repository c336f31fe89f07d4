// The SUSAN detector on one 8-bit grey image (rows back to back), in place: smoothing
// with a mirrored border (mode 0), edges (mode 1) or corners (mode 2), or with `response`
// the stretched USAN response of the edge or corner mask. The USAN area of a pixel is the
// sum of the brightness similarities (0..100) of its mask samples to it; small areas mark
// edges and corners. Buffers that cannot be allocated throw the int 403.
#pragma once
#include <cstdint>

// One corner of a detection: column, row, kind (0 corner, 7 end of list), the direction
// figures and the brightness.
struct SnCorner {
  int32_t x, y, kind, dx, dy, brightness;
};
constexpr int kSnCornerCapacity = 15000;  // records of a list, the end record included
constexpr int kSnCornerEnd = 7;

// Mode 0 smooths (form-2 table for `brightness`, `distance` the spatial scale, smallMask
// a 3 x 3 mask), mode 1 detects edges (edgeLimit; `thin` thins them), mode 2 corners
// (cornerLimit; fastCorners the area-only detector); response 1 with mode 0 selects
// mode 1. Drawing 0 rings detections in white with a black centre, else marks them black.
// Other modes do nothing. Returns 1.
int vlsn_8u(uint8_t* image, int width, int height, int mode, int response, int fastCorners, float distance,
            int smallMask, int brightness, int thin, int drawing, int cornerLimit, int edgeLimit);

// Brightness-weighted smoothing that leaves each pixel's own vote out, with a mirrored
// border; a pixel with no similar neighbour takes the median of its 8 neighbours. The
// radius is 1 with smallMask, else trunc(1.5 distance) + 1. Refused (0, image unchanged)
// for distance > 15, a radius below 1 or an image not wider and higher than twice it.
// `brightness` is the 513-entry form-2 table, indexed d + 256.
int usan_smoothing_8u(int smallMask, uint8_t* image, int width, int height, const uint8_t* brightness,
                      float distance);

// USAN responses: limit - n where the area n <= limit, else 0, over the 37-point mask
// (rows and columns 3 from the edges) or the 3 x 3 mask (limit 730, `limit` unused).
int usan_response_8u(const uint8_t* image, int* response, const uint8_t* brightness, int limit, int width,
                     int height);
int usan_response_8u_3x3(const uint8_t* image, int* response, const uint8_t* brightness, int limit, int width,
                         int height);

// Stretches values to 0..255 (minimum to 0, maximum to 255); all values equal give 0.
void int_to_uchar(const int* values, uint8_t* out, int count);

// Median of the 8 neighbours of (row, column): the mean of the 4th and 5th, truncated.
int median8_8u(const uint8_t* image, int row, int column, int stride);

// Copies the image into the middle of a (width + 2 border) x (height + 2 border) buffer
// and mirrors it outwards, repeating the edge sample. Returns the buffer.
uint8_t* mirror_border_8u(const uint8_t* image, uint8_t* enlarged, int width, int height, int border);

// Draws edge points (map values below 8) or a corner list into the image.
void draw_edges_8u(uint8_t* image, const uint8_t* edgeMap, int width, int height, int drawing);
void draw_corners_8u(uint8_t* image, const SnCorner* corners, int width, int drawing);

// Edge detectors: mark 1 (first moments) or 2 (second moments) into an edge map the caller
// filled with 100; `r` receives the responses. The 3 x 3 form ignores `limit` (730).
int usan_edges_8u(const uint8_t* image, int* r, uint8_t* edgeMap, const uint8_t* brightness, int limit, int width,
                  int height);
int usan_edges_8u_3x3(const uint8_t* image, int* r, uint8_t* edgeMap, const uint8_t* brightness, int limit,
                      int width, int height);
// Removes isolated points, extends line ends (4, 5, 6), moves step points into line (3)
// and removes the corner points of right angles and small blocks.
void usan_edge_thinning(const int* r, uint8_t* edgeMap, int width, int height);

// Corner detectors into a list of kSnCornerCapacity records: at most capacity - 1 corners
// and the end record. The full detector throws 403 when its buffers cannot be allocated.
int usan_corners_8u(const uint8_t* image, int* r, const uint8_t* brightness, int limit, SnCorner* corners,
                    int width, int height);
int usan_corners_8u_fast(const uint8_t* image, int* r, const uint8_t* brightness, int limit, SnCorner* corners,
                         int width, int height);
