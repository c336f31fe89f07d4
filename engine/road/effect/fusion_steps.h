// The three steps of the fused joint bilateral filter (fuse_joint_bilateral.h gives the
// formula), each over a range of rows: filter a strip of the tile by one guide's grid,
// weigh a guide's rows by its detail energy, blend a band. Each step does the same
// arithmetic in the same order whatever range it is given and whichever thread runs it,
// so that a tile cut into any ranges comes out the same; each reads only the rows its
// rowsRead names, which is what the fusion's schedule makes a step wait for.
#pragma once
#include "foundation/block_span.h"
#include "foundation/img.h"
#include "road/effect/chunked_separable.h"
#include "road/effect/fuse_joint_bilateral.h"

namespace fusion {

// Rows `rows` of S_g, the tile filtered by one guide's grid (filter.run), in a block of
// working memory taken from `blocks` and given back on every way out.
void filterStrip(const BilateralFilterCn::Bands& filter, BlockSpan rows, FusionWork::StripBlocks& blocks);

// What a guide's detail weights read: S_g[g] (the guide plane filtered by its own grid),
// the passes of its detail Gaussian G_s and of the spreading G7 over the tile, and its
// gain k_g.
struct GuideDetail {
  const GIMG<float>* guide = nullptr;
  ChunkedSeparable<float> detail{};
  ChunkedSeparable<float> spread{};
  float gain = 1.0f;

  // The rows of the guide that weighRows over `rows` reads: those of H that the rows of
  // T and R behind the weights' column blur read.
  BlockSpan rowsRead(BlockSpan rows) const { return detail.rowsRead(spread.rowsRead(rows)); }
};

// Guide g0 + i of `work` (its plane S_g[g0 + i] of side i, as prepared and filtered),
// with gain k.w[g0 + i].
GuideDetail guideDetail(const FusionWork& work, int g0, int i, const ChannelWeights3& k);

// weights' rows (a row every guide width floats) := rows `rows` of
//   R blurred along columns by G7,  R := T blurred along rows by G7,
//   T := ((H blurred along columns by G_s) - S_g[g]) k)^2,
//   H := S_g[g] blurred along rows by G_s,
// every blur mirrored at the tile's edges. Makes the rows of H, T and R it reads in
// memory of the calling thread. Throws kErrOutOfMemory when a pass found no memory for
// its rows.
void weighRows(const GuideDetail& g, BlockSpan rows, float* weights);

// Band `rows` of the blend of guides g0 .. g0 + n - 1 of `work` (`details` of each, n of
// them): their weights, then, row by row, W := weights + 1e-9; with the three guides at
// once, planes[c] := sum_g S_g[c] W_g / sum_g W_g; in turns (n == 1), Wsum (+)= W and
// acc[c] (+)= S_g[c] W for the first two guides, and the last writes
// planes[c] := (acc[c] + S_g[c] W) / Wsum. With work.rowsOut set, the rows of the planes
// are handed to it instead, row by row.
void blendBand(FusionWork& work, const GuideDetail* details, int g0, int n, GIMG<float>* const planes[3],
               BlockSpan rows);

}  // namespace fusion
