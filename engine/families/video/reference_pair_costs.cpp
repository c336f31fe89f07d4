// Cost maps that compare candidates with a reference block or with each other: the
// reference pair, reference sum, candidate pair and field pair members.
#include "families/video/candidate_cost_maps.h"
#include "families/video/cost_map_steps.h"

using namespace vblock;
using costmap::sizeLike;

namespace {
using P1 = PlaneImage<uint8_t>;
using P3 = PlaneImage3<uint8_t>;

// Luma view of a frame or a plane.
template <class T>
Blk<T> lumaAt(const PlaneImage3<T>* f, int x, int y) { return at(f, 0, x, y); }
// With this overload beside the frame one, referencePairLuma compiles for three-plane frames and
// single planes alike.
template <class T>
Blk<T> lumaAt(const PlaneImage<T>* f, int x, int y) { return at(f, x, y); }

// Steps 1 and 2 of the reference pair: M = mean2(mean2(diff(R, C1), diff(R, C2)),
// diff(C1, C2)) on luma, T scratch.
template <class T, class Rec, class Ref>
void referencePairLuma(IppiSize s, const Ref* R, int x, int y, const Rec* F1, int x1, int y1, const Rec* F2, int x2,
                       int y2, PlaneImage<T>* M, PlaneImage<T>* Tw) {
  // Each block has its own origin, so the reference and both candidates may sit at unrelated
  // positions; M and Tw are used from their own origin.
  const auto r = lumaAt(R, x, y), c1 = lumaAt(F1, x1, y1), c2 = lumaAt(F2, x2, y2);
  diff(s, r, c1, at(M));
  diff(s, r, c2, at(Tw));
  mean2(s, at(M), at(Tw), at(M));
  // Tw can be reused here because the second reference difference has already gone into M.
  // Entering at the last mean, the candidates' own difference counts for half and each reference
  // difference for a quarter: 10 and 30 give 20, and a candidate difference of 40 then makes 30.
  diff(s, c1, c2, at(Tw));
  mean2(s, at(M), at(Tw), at(M));
}

// The reference pair on three planes; box selects box5 of A into M over the Gaussian.
int referencePair(const P3* R, const P3* F1, const P3* F2, uint8_t cw, uint8_t lw, int x, int y, int x1, int y1,
                  int x2, int y2, P1* M, P3* O, P1* A, P1* T, float s, bool box) {
  // The caller sets the region through the size of M, which therefore has to be right on entry.
  const IppiSize size = M->size;
  sizeLike(T, size);
  referencePairLuma(size, R, x, y, F1, x1, y1, F2, x2, y2, M, T);
  // A cw of 8 or less leaves chroma out altogether. Otherwise planes 1 and 2 of O and the plane T
  // are handed over as working space, so nothing in them survives this step.
  if (cw > 8)
    satsum(size, at(M),
           costmap::referenceChroma(size, R, x, y, F1, x1, y1, F2, x2, y2, at(O, 1), at(O, 2), at(T), cw), at(M));
  // Values of lw up to 64 leave the cost as it is; weighting starts at 65.
  if (lw > 64) weight(size, at(M), lw);
  costmap::crossMedian(M, T);
  // A keeps the median-filtered cost before smoothing. The box branch also reads it as its source
  // while writing M, so the copy must come before either branch.
  copyToSized(M, A);
  if (box)
    costmap::boxMean(5, size, A, M);
  else
    costmap::gaussIf(M, T, s);
  // The blended candidates go into O last, since the chroma step may have used its planes as
  // scratch. The status returned is that of this call.
  return mean2Planes(size, F1, x1, y1, F2, x2, y2, O);
}

// The single-plane reference pair with box5.
template <class T>
int referencePairPlane(const PlaneImage<T>* R, const PlaneImage<T>* F1, const PlaneImage<T>* F2, int lw, int x, int y,
                       int x1, int y1, int x2, int y2, PlaneImage<T>* M, PlaneImage<T>* O, PlaneImage<T>* A,
                       PlaneImage<T>* Tw) {
  // Follows the same order as the three-plane version, without a chroma term and with the box mean
  // as the fixed smoother. lw is a plain int so that both the 8-bit and the 16-bit wrappers can
  // pass theirs.
  const IppiSize size = M->size;
  sizeLike(Tw, size);
  referencePairLuma(size, R, x, y, F1, x1, y1, F2, x2, y2, M, Tw);
  if (lw > 64) weight(size, at(M), lw);
  costmap::crossMedian(M, Tw);
  copyToSized(M, A);
  costmap::boxMean(5, size, A, M);
  return mean2(size, at(F1, x1, y1), at(F2, x2, y2), at(O));
}

// The reference sum; S1, S2 give the candidate, b the bias (0: none).
int referenceSum(const P3* R, const P3* F1, const P3* F2, const P3* S1, const P3* S2, uint8_t cw, uint8_t lw,
                 uint8_t b, int x, int y, int x1, int y1, int x2, int y2, P1* M, P3* O, P1* T, float s) {
  const IppiSize size = M->size;
  sizeLike(T, size);
  const auto r = lumaAt(R, x, y), c1 = lumaAt(F1, x1, y1), c2 = lumaAt(F2, x2, y2);
  diff(size, r, c1, at(M));
  diff(size, r, c2, at(T));
  // The two reference differences are added, not averaged, and the difference between the
  // candidates stays out of M.
  satsum(size, at(M), at(T), at(M));
  if (cw > 8)
    satsum(size, at(M),
           costmap::referenceChroma(size, R, x, y, F1, x1, y1, F2, x2, y2, at(O, 1), at(O, 2), at(T), cw, true),
           at(M));
  if (lw > 64) weight(size, at(M), lw);
  // No median is taken here and no unsmoothed copy is kept, unlike in the pair members.
  costmap::gaussIf(M, T, s);
  // T served as scratch up to the smoothing, so this has to follow it. On return T holds the
  // candidates' difference as a second result beside M.
  int st = diff(size, c1, c2, at(T));
  if (b != 0) {
    // The same bias is applied to M and T, so the two maps stay comparable.
    bias(size, at(M), b);
    st = bias(size, at(T), b);
  }
  // The costs come from F1 and F2, but the blend is read from S1 and S2 at the same two positions.
  st = mean2Planes(size, S1, x1, y1, S2, x2, y2, O);
  return st;
}

// M = satsum(M, K(X, Y)) with the candidates' chroma term built in planes k and t of O.
void addCandidateChroma(IppiSize s, const P3* X, int xx, int yx, const P3* Y, int xy, int yy, uint8_t cw, P1* M,
                        P3* O, int k, int t) {
  if (cw <= 8) return;
  // Planes k and t of O are overwritten as scratch, so they must be distinct and hold nothing
  // still needed.
  satsum(s, at(M),
         costmap::chromaTerm(s, at(X, 1, xx, yx), at(Y, 1, xy, yy), at(X, 2, xx, yx), at(Y, 2, xy, yy), at(O, k),
                             at(O, t), cw),
         at(M));
}

// The tail of the pair members: cross median, A = copy, Gaussian, O = mean2(C1, C2).
int medianCopyGauss(IppiSize s, P1* M, P1* A, P1* T, float sigma, const P3* X, int xx, int yx, const P3* Y, int xy,
                    int yy, P3* O) {
  // The order matters: A must be copied after the median and before the Gaussian, and O is written
  // last because its planes may have been scratch for the chroma term.
  costmap::crossMedian(M, T);
  copyToSized(M, A);
  costmap::gaussIf(M, T, sigma);
  return mean2Planes(s, X, xx, yx, Y, xy, yy, O);
}
}  // namespace

// Both candidates come from the one frame F, at two positions.
int refPairCostMedGauss8u(const P3* R, const P3* F, uint8_t cw, uint8_t lw, int x, int y, int x1, int y1, int x2,
                          int y2, P1* M, P3* O, P1* A, P1* T, float s) {
  return referencePair(R, F, F, cw, lw, x, y, x1, y1, x2, y2, M, O, A, T, s, false);
}
int refPairCostMedGauss2F8u(const P3* R, const P3* F1, const P3* F2, uint8_t cw, uint8_t lw, int x, int y, int x1,
                            int y1, int x2, int y2, P1* M, P3* O, P1* A, P1* T, float s) {
  return referencePair(R, F1, F2, cw, lw, x, y, x1, y1, x2, y2, M, O, A, T, s, false);
}
// The sigma of 0 is a filler: the box branch does not read it.
int refPairCostMedBox8u(const P3* R, const P3* F, uint8_t cw, uint8_t lw, int x, int y, int x1, int y1, int x2,
                        int y2, P1* M, P3* O, P1* A, P1* T) {
  return referencePair(R, F, F, cw, lw, x, y, x1, y1, x2, y2, M, O, A, T, 0.0f, true);
}
int refPairCostMedBox2F8u(const P3* R, const P3* F1, const P3* F2, uint8_t cw, uint8_t lw, int x, int y, int x1,
                          int y1, int x2, int y2, P1* M, P3* O, P1* A, P1* T) {
  return referencePair(R, F1, F2, cw, lw, x, y, x1, y1, x2, y2, M, O, A, T, 0.0f, true);
}
int refPairCostMedBoxPlane8u(const P1* R, const P1* F, uint8_t lw, int x, int y, int x1, int y1, int x2, int y2,
                             P1* M, P1* O, P1* A, P1* T) {
  return referencePairPlane(R, F, F, lw, x, y, x1, y1, x2, y2, M, O, A, T);
}
int refPairCostMedBoxPlane16s(const PlaneImage<int16_t>* R, const PlaneImage<int16_t>* F, int16_t lw, int x, int y,
                              int x1, int y1, int x2, int y2, PlaneImage<int16_t>* M, PlaneImage<int16_t>* O,
                              PlaneImage<int16_t>* A, PlaneImage<int16_t>* T) {
  return referencePairPlane(R, F, F, lw, x, y, x1, y1, x2, y2, M, O, A, T);
}
int refPairCostMedBoxPlane2F8u(const P1* R, const P1* F1, const P1* F2, uint8_t lw, int x, int y, int x1, int y1,
                               int x2, int y2, P1* M, P1* O, P1* A, P1* T) {
  return referencePairPlane(R, F1, F2, lw, x, y, x1, y1, x2, y2, M, O, A, T);
}
int refPairCostMedBoxPlane2F16s(const PlaneImage<int16_t>* R, const PlaneImage<int16_t>* F1,
                                const PlaneImage<int16_t>* F2, int16_t lw, int x, int y, int x1, int y1, int x2,
                                int y2, PlaneImage<int16_t>* M, PlaneImage<int16_t>* O, PlaneImage<int16_t>* A,
                                PlaneImage<int16_t>* T) {
  return referencePairPlane(R, F1, F2, lw, x, y, x1, y1, x2, y2, M, O, A, T);
}

// Differs from the other reference pairs in taking the region from size instead of M, in leaving
// out the difference between the candidates, and in keeping no copy of the median result.
int refPairCostMedGaussLate2F8u(const P3* R, const IppiSize& size, uint8_t cw, uint8_t lw, int x, int y, const P3* F1,
                                int x1, int y1, const P3* F2, int x2, int y2, P1* M, P3* O, P1* T, float s) {
  sizeLike(T, size);
  const auto r = lumaAt(R, x, y);
  diff(size, r, lumaAt(F2, x2, y2), at(M));
  diff(size, r, lumaAt(F1, x1, y1), at(T));
  mean2(size, at(M), at(T), at(M));
  // The chroma scratch is planes 0 and 1 of O here, not 1 and 2; the final blend then overwrites
  // them.
  if (cw > 8)
    satsum(size, at(M),
           costmap::referenceChroma(size, R, x, y, F1, x1, y1, F2, x2, y2, at(O, 0), at(O, 1), at(T), cw), at(M));
  costmap::crossMedian(M, T);
  costmap::gaussIf(M, T, s);
  // The weight is applied after the median and the Gaussian, so those filters see the unweighted
  // cost.
  if (lw > 64) weight(size, at(M), lw);
  return mean2Planes(size, F1, x1, y1, F2, x2, y2, O);
}

int refSumCostGauss8u(const P3* R, const P3* F, const P3* S, uint8_t cw, uint8_t lw, uint8_t b, int x, int y, int x1,
                      int y1, int x2, int y2, P1* M, P3* O, P1* T, float s) {
  return referenceSum(R, F, F, S, S, cw, lw, b, x, y, x1, y1, x2, y2, M, O, T, s);
}
// Passes a bias of 0, so M and T are returned without one.
int refSumCostGauss2F8u(const P3* R, const P3* F1, const P3* F2, const P3* S1, const P3* S2, uint8_t cw, uint8_t lw,
                        int x, int y, int x1, int y1, int x2, int y2, P1* M, P3* O, P1* T, float s) {
  return referenceSum(R, F1, F2, S1, S2, cw, lw, 0, x, y, x1, y1, x2, y2, M, O, T, s);
}

// No reference block is involved: the cost is how far two blocks of the same frame F differ.
int pairCostMedGauss8u(const P3* F, const IppiSize& size, uint8_t cw, uint8_t lw, int x1, int y1, int x2, int y2,
                       P1* M, P1* A, P3* O, P1* T, float s) {
  sizeLike(T, size);
  diff(size, lumaAt(F, x1, y1), lumaAt(F, x2, y2), at(M));
  addCandidateChroma(size, F, x1, y1, F, x2, y2, cw, M, O, 0, 1);
  // Any lw other than 64 is applied, so values below 64 also take effect here, unlike in the
  // members that test for more than 64.
  if (lw != 64) weight(size, at(M), lw);
  return medianCopyGauss(size, M, A, T, s, F, x1, y1, F, x2, y2, O);
}

int fieldPairCostMedGauss8u(const P3* G, const IppiSize& size, uint8_t cw, uint8_t lw, const P3* U, int xU, int yU,
                            const P3* V, int xV, int yV, int xG1, int yG1, const P3* C, int xC, int yC, int xG2,
                            int yG2, const P3* D, int xD, int yD, P1* M, P1* A, P3* O, P1* T, float s) {
  sizeLike(T, size);
  diff(size, lumaAt(U, xU, yU), lumaAt(V, xV, yV), at(M));
  // Planes 1 and 2 of O hold the field differences for now; O receives its real content in the
  // last step.
  const auto f1 = at(O, 1), f2 = at(O, 2);
  diff(size, lumaAt(G, xG1, yG1), lumaAt(C, xC, yC), f1);
  diff(size, lumaAt(G, xG2, yG2), lumaAt(D, xD, yD), f2);
  mean2(size, f1, f2, f1);
  // The larger of the direct difference and the mean field difference wins: with 12 in M and field
  // differences of 20 and 10, the mean of 15 replaces the 12.
  maxOf(size, at(M), f1, at(M));
  // Each cost row also takes the field difference of the row below; the last row keeps
  // its own.
  if (size.height > 1) maxOf({size.width, size.height - 1}, at(M), at(O, 1, 0, 1), at(M));
  // This overwrites planes 1 and 2 of O, so both maxima over the field differences must be
  // finished by now.
  addCandidateChroma(size, U, xU, yU, V, xV, yV, cw, M, O, 1, 2);
  if (lw > 64) weight(size, at(M), lw);
  // Only U and V are blended into O; G, C and D influence the cost alone.
  return medianCopyGauss(size, M, A, T, s, U, xU, yU, V, xV, yV, O);
}
