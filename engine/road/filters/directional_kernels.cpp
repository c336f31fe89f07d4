/*
 * Builds two banks of paired even and odd directional kernels from a few tables at compile time
 * and applies them to row segments of up to kDirectionalSegment pixels. Single directions go
 * through directionalPairs, then directionalResponses or directionalEvenResponse; a whole bank
 * goes through directionalBasis, then directionalAllResponses. Both intermediate buffers have size
 * * size - 1 rows, but in different orders, so each fits its own route alone. The functions at the
 * end surround this for int16 planes: they subtract a low-pass when sigma asks for it, hand out
 * the detail as float, and add the low-pass back when rebuilt values are written.
 */
#include "road/filters/directional_kernels.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "road/filters/gauss9_filter.h"
#include "road/filters/median_filter.h"
#include "prim/detail.h"

namespace {

// ---- the measured kernels; the other directions follow from them ----

// 7 x 7, direction 0 (vertical lines), even
constexpr float kEven7Dir0[] = {
    -0.00366f, -0.00206f, 0.01089f, 0.01750f, 0.01089f, -0.00206f, -0.00366f,
    -0.01118f, 0.00051f, 0.00461f, 0.03965f, 0.00461f, 0.00051f, -0.01118f,
    -0.00079f, -0.01586f, -0.02494f, 0.12221f, -0.02494f, -0.01586f, -0.00079f,
    0.00981f, -0.03691f, -0.04273f, 0.19083f, -0.04273f, -0.03691f, 0.00981f,
    -0.00079f, -0.01586f, -0.02494f, 0.12221f, -0.02494f, -0.01586f, -0.00079f,
    -0.01118f, 0.00051f, 0.00461f, 0.03965f, 0.00461f, 0.00051f, -0.01118f,
    -0.00366f, -0.00206f, 0.01089f, 0.01750f, 0.01089f, -0.00206f, -0.00366f,
};

// 7 x 7, direction 0, odd
constexpr float kOdd7Dir0[] = {
    -0.00203f, -0.01190f, -0.01200f, 0.00000f, 0.01200f, 0.01190f, 0.00203f,
    -0.00956f, -0.00995f, -0.02522f, 0.00000f, 0.02522f, 0.00995f, 0.00956f,
    -0.02059f, 0.02136f, -0.08579f, 0.00000f, 0.08579f, -0.02136f, 0.02059f,
    -0.02206f, 0.04252f, -0.13881f, 0.00000f, 0.13881f, -0.04252f, 0.02206f,
    -0.02059f, 0.02136f, -0.08579f, 0.00000f, 0.08579f, -0.02136f, 0.02059f,
    -0.00956f, -0.00995f, -0.02522f, 0.00000f, 0.02522f, 0.00995f, 0.00956f,
    -0.00203f, -0.01190f, -0.01200f, 0.00000f, 0.01200f, 0.01190f, 0.00203f,
};

// 7 x 7, direction 1 (top-left to bottom-right), even
constexpr float kEven7Dir1[] = {
    0.00908f, 0.01062f, 0.00646f, 0.00181f, -0.00201f, -0.01982f, -0.00229f,
    0.01065f, 0.01928f, 0.01561f, -0.03067f, -0.00840f, 0.01665f, -0.01979f,
    0.00652f, 0.01551f, 0.08353f, 0.03226f, -0.09636f, -0.00849f, -0.00195f,
    0.00190f, -0.03073f, 0.03241f, 0.19206f, 0.03241f, -0.03073f, 0.00190f,
    -0.00195f, -0.00849f, -0.09636f, 0.03226f, 0.08353f, 0.01551f, 0.00652f,
    -0.01979f, 0.01665f, -0.00840f, -0.03067f, 0.01561f, 0.01928f, 0.01065f,
    -0.00229f, -0.01982f, -0.00201f, 0.00181f, 0.00646f, 0.01062f, 0.00908f,
};

// 7 x 7, direction 1, odd
constexpr float kOdd7Dir1[] = {
    0.00002f, 0.00653f, 0.01419f, 0.01326f, 0.01812f, 0.00653f, -0.01219f,
    -0.00651f, -0.00003f, 0.02411f, 0.01718f, -0.02954f, 0.01238f, 0.00657f,
    -0.01415f, -0.02411f, 0.00003f, 0.12956f, 0.04539f, -0.02959f, 0.01813f,
    -0.01328f, -0.01721f, -0.12958f, 0.00000f, 0.12958f, 0.01721f, 0.01328f,
    -0.01813f, 0.02959f, -0.04539f, -0.12956f, -0.00003f, 0.02411f, 0.01415f,
    -0.00657f, -0.01238f, 0.02954f, -0.01718f, -0.02411f, 0.00003f, 0.00651f,
    0.01219f, -0.00653f, -0.01812f, -0.01326f, -0.01419f, -0.00653f, -0.00002f,
};

// 9 x 9, direction 0 (vertical lines), even
constexpr float kEven9Dir0[] = {
    -0.00164f, -0.00345f, -0.00530f, 0.00501f, 0.02109f, 0.00501f, -0.00530f, -0.00345f, -0.00164f,
    -0.00126f, -0.00327f, -0.00797f, 0.00002f, 0.03505f, 0.00002f, -0.00797f, -0.00327f, -0.00126f,
    -0.00239f, -0.00154f, -0.00927f, -0.01140f, 0.05775f, -0.01140f, -0.00927f, -0.00154f, -0.00239f,
    -0.00529f, 0.00164f, -0.00929f, -0.02566f, 0.08281f, -0.02566f, -0.00929f, 0.00164f, -0.00529f,
    -0.00699f, 0.00342f, -0.00910f, -0.03248f, 0.09429f, -0.03248f, -0.00910f, 0.00342f, -0.00699f,
    -0.00529f, 0.00164f, -0.00929f, -0.02566f, 0.08281f, -0.02566f, -0.00929f, 0.00164f, -0.00529f,
    -0.00239f, -0.00154f, -0.00927f, -0.01140f, 0.05775f, -0.01140f, -0.00927f, -0.00154f, -0.00239f,
    -0.00126f, -0.00327f, -0.00797f, 0.00002f, 0.03505f, 0.00002f, -0.00797f, -0.00327f, -0.00126f,
    -0.00164f, -0.00345f, -0.00530f, 0.00501f, 0.02109f, 0.00501f, -0.00530f, -0.00345f, -0.00164f,
};

// 9 x 9, direction 0, odd
constexpr float kOdd9Dir0[] = {
    -0.00006f, -0.00139f, -0.00622f, -0.01584f, 0.00000f, 0.01584f, 0.00622f, 0.00139f, 0.00006f,
    0.00163f, -0.00218f, -0.00185f, -0.02585f, 0.00000f, 0.02585f, 0.00185f, 0.00218f, -0.00163f,
    0.00536f, -0.00694f, 0.00902f, -0.04103f, 0.00000f, 0.04103f, -0.00902f, 0.00694f, -0.00536f,
    0.00975f, -0.01427f, 0.02322f, -0.05736f, 0.00000f, 0.05736f, -0.02322f, 0.01427f, -0.00975f,
    0.01174f, -0.01799f, 0.03015f, -0.06479f, 0.00000f, 0.06479f, -0.03015f, 0.01799f, -0.01174f,
    0.00975f, -0.01427f, 0.02322f, -0.05736f, 0.00000f, 0.05736f, -0.02322f, 0.01427f, -0.00975f,
    0.00536f, -0.00694f, 0.00902f, -0.04103f, 0.00000f, 0.04103f, -0.00902f, 0.00694f, -0.00536f,
    0.00163f, -0.00218f, -0.00185f, -0.02585f, 0.00000f, 0.02585f, 0.00185f, 0.00218f, -0.00163f,
    -0.00006f, -0.00139f, -0.00622f, -0.01584f, 0.00000f, 0.01584f, 0.00622f, 0.00139f, 0.00006f,
};

// 9 x 9, direction 1 (22.5 degrees counter-clockwise from vertical), even
constexpr float kEven9Dir1[] = {
    -0.00240f, 0.00281f, 0.01573f, 0.01325f, -0.00510f, -0.00425f, -0.00413f, 0.00119f, -0.00289f,
    -0.00439f, -0.00429f, 0.01229f, 0.03055f, -0.00870f, -0.00591f, -0.00274f, -0.00372f, 0.00335f,
    -0.00448f, -0.00668f, -0.00887f, 0.05098f, 0.00588f, -0.02674f, 0.01186f, -0.01387f, 0.00708f,
    -0.00646f, 0.00317f, -0.03294f, 0.03534f, 0.05903f, -0.05138f, 0.01030f, -0.00572f, -0.00239f,
    -0.00915f, 0.00857f, -0.02144f, -0.02303f, 0.09564f, -0.02303f, -0.02144f, 0.00857f, -0.00915f,
    -0.00239f, -0.00572f, 0.01030f, -0.05138f, 0.05903f, 0.03534f, -0.03294f, 0.00317f, -0.00646f,
    0.00708f, -0.01387f, 0.01186f, -0.02674f, 0.00588f, 0.05098f, -0.00887f, -0.00668f, -0.00448f,
    0.00335f, -0.00372f, -0.00274f, -0.00591f, -0.00870f, 0.03055f, 0.01229f, -0.00429f, -0.00439f,
    -0.00289f, 0.00119f, -0.00413f, -0.00425f, -0.00510f, 0.01325f, 0.01573f, 0.00281f, -0.00240f,
};

// 9 x 9, direction 1, odd
constexpr float kOdd9Dir1[] = {
    -0.00596f, -0.01048f, -0.00641f, 0.01338f, 0.01132f, 0.00246f, -0.00023f, -0.00067f, 0.00207f,
    -0.00360f, -0.00982f, -0.02014f, 0.01161f, 0.02393f, -0.00351f, 0.00611f, -0.00593f, 0.00418f,
    -0.00190f, -0.00154f, -0.02875f, -0.01446f, 0.05181f, -0.00837f, 0.00310f, 0.00212f, -0.00499f,
    -0.00139f, 0.00251f, -0.00854f, -0.06209f, 0.05713f, 0.02376f, -0.02142f, 0.01633f, -0.01091f,
    0.00414f, -0.00971f, 0.02453f, -0.07098f, 0.00000f, 0.07098f, -0.02453f, 0.00971f, -0.00414f,
    0.01091f, -0.01633f, 0.02142f, -0.02376f, -0.05713f, 0.06209f, 0.00854f, -0.00251f, 0.00139f,
    0.00499f, -0.00212f, -0.00310f, 0.00837f, -0.05181f, 0.01446f, 0.02875f, 0.00154f, 0.00190f,
    -0.00418f, 0.00593f, -0.00611f, 0.00351f, -0.02393f, -0.01161f, 0.02014f, 0.00982f, 0.00360f,
    -0.00207f, 0.00067f, 0.00023f, -0.00246f, -0.01132f, -0.01338f, 0.00641f, 0.01048f, 0.00596f,
};

// 9 x 9, direction 2 (top-left to bottom-right), even
constexpr float kEven9Dir2[] = {
    0.01077f, 0.00933f, -0.00099f, -0.00571f, -0.00314f, -0.00666f, 0.00268f, 0.00279f, -0.00668f,
    0.00933f, 0.01904f, 0.01216f, -0.01297f, -0.00367f, 0.00400f, -0.01399f, 0.00289f, 0.00279f,
    -0.00099f, 0.01215f, 0.03926f, 0.01258f, -0.03809f, 0.00237f, 0.01003f, -0.01399f, 0.00269f,
    -0.00572f, -0.01297f, 0.01258f, 0.07504f, 0.01079f, -0.05413f, 0.00237f, 0.00400f, -0.00666f,
    -0.00315f, -0.00366f, -0.03810f, 0.01080f, 0.09654f, 0.01080f, -0.03810f, -0.00366f, -0.00315f,
    -0.00666f, 0.00400f, 0.00237f, -0.05413f, 0.01079f, 0.07504f, 0.01258f, -0.01297f, -0.00572f,
    0.00269f, -0.01399f, 0.01003f, 0.00237f, -0.03809f, 0.01258f, 0.03926f, 0.01215f, -0.00099f,
    0.00279f, 0.00289f, -0.01399f, 0.00400f, -0.00367f, -0.01297f, 0.01216f, 0.01904f, 0.00933f,
    -0.00668f, 0.00279f, 0.00268f, -0.00666f, -0.00314f, -0.00571f, -0.00099f, 0.00933f, 0.01077f,
};

// 9 x 9, direction 2, odd
constexpr float kOdd9Dir2[] = {
    0.00000f, 0.00879f, 0.01192f, 0.00410f, 0.00269f, -0.00106f, -0.00566f, 0.00617f, 0.00003f,
    -0.00879f, 0.00000f, 0.01983f, 0.01426f, -0.00660f, 0.00936f, 0.00159f, -0.00953f, 0.00617f,
    -0.01192f, -0.01983f, 0.00000f, 0.04615f, 0.01142f, -0.02318f, 0.01426f, 0.00160f, -0.00567f,
    -0.00410f, -0.01425f, -0.04615f, 0.00001f, 0.07797f, 0.00868f, -0.02319f, 0.00937f, -0.00107f,
    -0.00269f, 0.00660f, -0.01143f, -0.07798f, 0.00000f, 0.07798f, 0.01143f, -0.00660f, 0.00269f,
    0.00107f, -0.00937f, 0.02319f, -0.00868f, -0.07797f, -0.00001f, 0.04615f, 0.01425f, 0.00410f,
    0.00567f, -0.00160f, -0.01426f, 0.02318f, -0.01142f, -0.04615f, 0.00000f, 0.01983f, 0.01192f,
    -0.00617f, 0.00953f, -0.00159f, -0.00936f, 0.00660f, -0.01426f, -0.01983f, 0.00000f, 0.00879f,
    -0.00003f, -0.00617f, 0.00566f, 0.00106f, -0.00269f, -0.00410f, -0.01192f, -0.00879f, 0.00000f,
};

// How a stored kernel is rearranged into another direction. With D directions over 180 degrees,
// swapping x and y takes a line at angle a from the vertical to 90 - a, so direction d becomes D/2
// - d; mirroring takes a to 180 - a, so d becomes D - d.
enum class Place { kCopy, kTranspose, kMirror };

// All taps of D directions of K x K kernels in one array: for each direction the even kernel, row
// by row, then the odd one. For K = 9 and direction 3 the even kernel starts at 2 * 3 * 81 = 486
// and the odd one at 567.
template <int K, int D>
struct BankTable {
  float taps[2 * D * K * K] = {};

  constexpr float* even(int d) { return taps + 2 * d * K * K; }
  constexpr float* odd(int d) { return even(d) + K * K; }

  // Direction d := the kernel pair (even, odd), copied, transposed or mirrored left to
  // right (the odd kernel keeps the sign the geometry gives it).
  constexpr void place(int d, const float* even, const float* odd, Place how) {
    // x and y run over the destination. The source is read while the destination is written, so a
    // kernel taken from this same table must belong to another direction.
    for (int y = 0; y < K; ++y)
      for (int x = 0; x < K; ++x) {
        // For K = 7 the destination tap (1, 2), index 9, is read from index 9 when copied, from 2
        // * 7 + 1 = 15 when transposed and from 7 + 4 = 11 when mirrored.
        const int from = how == Place::kCopy ? y * K + x : how == Place::kTranspose ? x * K + y : y * K + (K - 1 - x);
        this->even(d)[y * K + x] = even[from];
        this->odd(d)[y * K + x] = odd[from];
      }
  }
};

// Four directions from two stored pairs. Direction 3 must be the exact left-to-right mirror of
// direction 1: makeBankSums compares the taps with == before it lets the two share their work.
constexpr BankTable<7, 4> makeBank7() {
  BankTable<7, 4> t;
  t.place(0, kEven7Dir0, kOdd7Dir0, Place::kCopy);
  t.place(1, kEven7Dir1, kOdd7Dir1, Place::kCopy);
  t.place(2, kEven7Dir0, kOdd7Dir0, Place::kTranspose);  // 4/2 - 0
  t.place(3, kEven7Dir1, kOdd7Dir1, Place::kMirror);     // 4 - 1
  return t;
}

// Eight directions from three stored pairs. Directions 1 and 7, 2 and 6, and 3 and 5 come out as
// exact mirrors of each other, which makeBankSums relies on to handle them in pairs.
constexpr BankTable<9, 8> makeBank9() {
  BankTable<9, 8> t;
  t.place(0, kEven9Dir0, kOdd9Dir0, Place::kCopy);
  t.place(1, kEven9Dir1, kOdd9Dir1, Place::kCopy);
  t.place(2, kEven9Dir2, kOdd9Dir2, Place::kCopy);
  t.place(3, kEven9Dir1, kOdd9Dir1, Place::kTranspose);  // 8/2 - 1
  t.place(4, kEven9Dir0, kOdd9Dir0, Place::kTranspose);  // 8/2 - 0
  // Reads direction 3 back from the table, so it must come after the transposition that fills it.
  // Direction 5 is thus direction 1 transposed and then mirrored.
  t.place(5, t.even(3), t.odd(3), Place::kMirror);       // 8 - 3
  t.place(6, kEven9Dir2, kOdd9Dir2, Place::kMirror);     // 8 - 2
  t.place(7, kEven9Dir1, kOdd9Dir1, Place::kMirror);     // 8 - 1
  return t;
}

// Both tables are built by the compiler and have static storage, so the taps pointers in the banks
// below stay valid for the whole run and do not depend on the order of start-up initialisation.
constexpr BankTable<7, 4> kBank7 = makeBank7();
constexpr BankTable<9, 8> kBank9 = makeBank9();
// In order: the number of directions, the kernel size, the anchor (size - 1) / 2 and the taps.
constexpr DirectionalBank kBank4Directions = {4, 7, 3, kBank7.taps};
constexpr DirectionalBank kBank8Directions = {8, 9, 4, kBank9.taps};

// ---- filtering through the pairs ----

// L floats as one vector: 8 (one AVX register, two SSE ones in the baseline clone) or 16
// (one AVX-512 register, in the wide build). Lanes are independent, so every lane computes
// exactly what the scalar loop computes for its pixel, in every build.
template <int L>
struct VecOf {
  // The size is in bytes: 32 for L = 8 and 64 for L = 16. Such a type has an alignment of its own
  // that float pointers need not meet, which is why vectors are loaded and stored with memcpy
  // throughout.
  typedef float type __attribute__((vector_size(4 * L)));
};
template <int L>
using Vec = typename VecOf<L>::type;
using Vec8 = Vec<8>;

// Folds the K x K samples around each of n pixels into sums and differences of opposite taps. An
// even kernel has equal weights at opposite taps and an odd one has opposite weights, so each
// response later needs (K * K - 1) / 2 products and the centre instead of K * K. rows[r] points at
// the leftmost sample of kernel row r for pixel 0, so n + K - 1 floats of every row are read. The
// buffer's rows are kDirectionalSegment floats apart, so n must not exceed that.
template <int K>
__attribute__((always_inline)) inline void pairsOf(const float* const* rows, int n, float* pairs) {
  constexpr int half = (K * K - 1) / 2;
  for (int t = 0; t < half; ++t) {
    // Tap t lies at row t / K, column t % K, and its opposite is tap K * K - 1 - t. For K = 7, t =
    // 9 is (1, 2) and pairs with tap 39, which is (5, 4). The centre, t = 24, has no partner and
    // is left out.
    const float* __restrict a = rows[t / K] + t % K;
    const float* __restrict b = rows[K - 1 - t / K] + (K - 1 - t % K);
    float* __restrict sum = pairs + t * kDirectionalSegment;
    // The differences follow all the sums: for K = 7 the sums take rows 0 to 23 and the
    // differences rows 24 to 47.
    float* __restrict diff = pairs + (half + t) * kDirectionalSegment;
    for (int x = 0; x < n; ++x) {
      sum[x] = a[x] + b[x];
      diff[x] = a[x] - b[x];
    }
  }
}

// Pixels [x, x + 8V) of both responses, V vectors of eight at a time: the 2V sums are
// independent, so enough of them are in flight to hide the adds' latency.
template <int K, int V>
__attribute__((always_inline)) inline void responsesBlock(const float* ke, const float* ko, const float* pairs,
                                                          const float* centre, int x, float* even, float* odd) {
  constexpr int half = (K * K - 1) / 2;
  const float* sums = pairs + x;
  // Skips the half rows of sums, matching the layout pairsOf writes.
  const float* diffs = pairs + half * kDirectionalSegment + x;
  Vec8 e[V], o[V];
  for (int v = 0; v < V; ++v) {
    Vec8 c;
    std::memcpy(&c, centre + x + 8 * v, sizeof(Vec8));
    // ke[half] is the centre tap, the one without a partner, so it weighs the plain sample. The
    // odd kernels' centre taps are 0, so the odd sums start from zero and ko[half] is not read.
    e[v] = ke[half] * c;
    o[v] = Vec8{};
  }
  // The loop over taps is the outer one, so that each weight is applied to all V vectors before
  // the next weight is fetched. Terms are added in the same order as in the scalar tail of
  // responsesOf.
  for (int t = 0; t < half; ++t)
    for (int v = 0; v < V; ++v) {
      Vec8 s, d;
      std::memcpy(&s, sums + t * kDirectionalSegment + 8 * v, sizeof(Vec8));
      std::memcpy(&d, diffs + t * kDirectionalSegment + 8 * v, sizeof(Vec8));
      e[v] += ke[t] * s;
      o[v] += ko[t] * d;
    }
  for (int v = 0; v < V; ++v) {
    std::memcpy(even + x + 8 * v, &e[v], sizeof(Vec8));
    std::memcpy(odd + x + 8 * v, &o[v], sizeof(Vec8));
  }
}

// Covers n pixels with blocks of 32, then at most one of 16 and one of 8, then single pixels. With
// n = 61 that is 32, 16 and 8, which leaves five for the scalar loop.
template <int K>
__attribute__((always_inline)) inline void responsesOf(const float* ke, const float* ko, const float* pairs,
                                                       const float* centre, int n, float* even, float* odd) {
  constexpr int half = (K * K - 1) / 2;
  int x = 0;
  for (; x + 32 <= n; x += 32) responsesBlock<K, 4>(ke, ko, pairs, centre, x, even, odd);
  // Fewer than 32 pixels are left here, so a block of 16 and one of 8 can each occur once at most
  // and no loop is needed.
  if (x + 16 <= n) {
    responsesBlock<K, 2>(ke, ko, pairs, centre, x, even, odd);
    x += 16;
  }
  if (x + 8 <= n) {
    responsesBlock<K, 1>(ke, ko, pairs, centre, x, even, odd);
    x += 8;
  }
  const float* sums = pairs;
  const float* diffs = pairs + half * kDirectionalSegment;
  for (; x < n; ++x) {
    // The same sum as in responsesBlock for one pixel: centre first, then the pairs in the order
    // of t. Changing the order in one place alone would make a pixel's rounding depend on where it
    // lies in the segment.
    float e = ke[half] * centre[x], o = 0.0f;
    for (int t = 0; t < half; ++t) {
      e += ke[t] * sums[t * kDirectionalSegment + x];
      o += ko[t] * diffs[t * kDirectionalSegment + x];
    }
    even[x] = e;
    odd[x] = o;
  }
}

// The even half of responsesOf. It reads just the sums, the first half of the pairs buffer, so the
// differences need not be looked at. Pixels go sixteen at a time; up to fifteen remain for the
// scalar loop.
template <int K>
__attribute__((always_inline)) inline void evenResponseOf(const float* ke, const float* pairs, const float* centre,
                                                          int n, float* even) {
  constexpr int half = (K * K - 1) / 2;
  const float kc = ke[half];
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    Vec8 c0, c1;
    std::memcpy(&c0, centre + x, sizeof(Vec8));
    std::memcpy(&c1, centre + x + 8, sizeof(Vec8));
    Vec8 e0 = kc * c0, e1 = kc * c1;
    for (int t = 0; t < half; ++t) {
      Vec8 s0, s1;
      std::memcpy(&s0, pairs + t * kDirectionalSegment + x, sizeof(Vec8));
      std::memcpy(&s1, pairs + t * kDirectionalSegment + x + 8, sizeof(Vec8));
      e0 += ke[t] * s0;
      e1 += ke[t] * s1;
    }
    std::memcpy(even + x, &e0, sizeof(Vec8));
    std::memcpy(even + x + 8, &e1, sizeof(Vec8));
  }
  for (; x < n; ++x) {
    float e = kc * centre[x];
    for (int t = 0; t < half; ++t) e += ke[t] * pairs[t * kDirectionalSegment + x];
    even[x] = e;
  }
}

// Plain functions for fixed kernel sizes around the templates. The templates are forced inline so
// that their bodies are compiled for the instruction set of the function that contains them.
VL_DIRECTIONAL_CLONES void pairs7(const float* const* rows, int n, float* pairs) { pairsOf<7>(rows, n, pairs); }
VL_DIRECTIONAL_CLONES void pairs9(const float* const* rows, int n, float* pairs) { pairsOf<9>(rows, n, pairs); }
VL_DIRECTIONAL_CLONES void responses7(const float* ke, const float* ko, const float* pairs, const float* centre,
                                      int n, float* even, float* odd) {
  responsesOf<7>(ke, ko, pairs, centre, n, even, odd);
}
VL_DIRECTIONAL_CLONES void responses9(const float* ke, const float* ko, const float* pairs, const float* centre,
                                      int n, float* even, float* odd) {
  responsesOf<9>(ke, ko, pairs, centre, n, even, odd);
}

VL_DIRECTIONAL_CLONES void evenResponse7(const float* ke, const float* pairs, const float* centre, int n,
                                         float* even) {
  evenResponseOf<7>(ke, pairs, centre, n, even);
}
VL_DIRECTIONAL_CLONES void evenResponse9(const float* ke, const float* pairs, const float* centre, int n,
                                         float* even) {
  evenResponseOf<9>(ke, pairs, centre, n, even);
}

// ---- all directions through the mirror symmetry ----

// One response (or the shared part of a mirror pair's): centre x the segment's centre
// samples plus terms[i].coef x the basis row that starts terms[i].at floats into the
// basis, in order.
struct BasisTerm {
  // Counted in floats from the start of the basis, so the inner loops need no multiplication by
  // the row length.
  std::ptrdiff_t at;
  float coef;
};
struct BasisSum {
  float centre = 0.0f;
  int count = 0;
  // A 9 x 9 kernel has 81 - 1 = 80 basis rows and a 7 x 7 one 48, and add() is called at most once
  // per row, so the array cannot overflow for these sizes.
  BasisTerm terms[80];

  void add(int row, float coef) {
    // Zero weights are dropped to save their passes over the segment. Many are exactly zero:
    // direction 0 is symmetric left to right, so its even kernel has ka == kb and no difference
    // rows at all.
    if (coef != 0.0f) terms[count++] = {static_cast<std::ptrdiff_t>(row) * kDirectionalSegment, coef};
  }
};

// A direction's even and odd responses as sums or, for a mirror pair, the sums the pair
// shares and those it has with opposite signs.
struct DirectionSums {
  int direction = 0;
  int mirror = -1;  // the pair's other direction, or -1
  BasisSum even, odd, evenApart, oddApart;
};

// One entry for each direction that stands alone and one for each mirror pair. The bank of eight
// needs five entries: 0 and 4 alone, and the pairs 1 and 7, 2 and 6, 3 and 5. The bank of four
// needs three.
struct BankSums {
  int count = 0;
  DirectionSums entries[8];
};

// The rows of the basis: with h = anchor and q = h * h groups of four taps,
// [0, q) (a+b)+(c+d), [q, 2q) (a+b)-(c+d), [2q, 2q+h) middle column sums, [2q+h, 2q+2h)
// middle row sums; the odd half follows at 2q + 2h with (a-b)+(c-d), (a-b)-(c-d) and the
// middle column and row differences.
struct BasisLayout {
  // For k = 7: h = 3, q = 9, oddStart = 24 and 48 rows in all. For k = 9: h = 4, q = 16, oddStart
  // = 40 and 80 rows. basisAt computes the same numbers for itself, so the two must change
  // together.
  int k, h, q, oddStart;
  explicit BasisLayout(int size) : k(size), h((size - 1) / 2), q(h * h), oddStart(2 * h * h + 2 * h) {}
};

// The coefficients of one kernel in the basis: tap t = (y, x) of a group pairs with
// u = (y, k-1-x); the pair's weights ka, kb give (ka + kb) / 2 on the sum row and
// (ka - kb) / 2 on the difference row.
void basisCoefficients(const BasisLayout& l, const float* kernel, int firstRow, float* coef) {
  for (int y = 0; y < l.h; ++y)
    for (int x = 0; x < l.h; ++x) {
      const float ka = kernel[y * l.k + x], kb = kernel[y * l.k + (l.k - 1 - x)];
      coef[firstRow + y * l.h + x] = (ka + kb) * 0.5f;
      coef[firstRow + l.q + y * l.h + x] = (ka - kb) * 0.5f;
    }
  // Taps in the middle column and the middle row have no left-to-right partner outside their own
  // point pair, so their weights go in unchanged. The centre tap is kept apart in
  // BasisSum::centre.
  for (int y = 0; y < l.h; ++y) coef[firstRow + 2 * l.q + y] = kernel[y * l.k + l.h];
  for (int x = 0; x < l.h; ++x) coef[firstRow + 2 * l.q + l.h + x] = kernel[l.h * l.k + x];
}

// The comparison is exact on purpose: with any difference, sharing the sums would change the
// responses of one of the two directions.
bool mirrored(const float* a, const float* b, int k) {
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x)
      if (a[y * k + x] != b[y * k + (k - 1 - x)]) return false;
  return true;
}

// Turns a bank's kernels into lists of weighted basis rows. All coefficients are worked out first,
// then directions are combined: a direction whose mirror is in the bank is handled together with
// it, and any other gets plain sums. Both ways give the same responses up to rounding, so a bank
// without mirrors would still work, just with more passes.
BankSums makeBankSums(const DirectionalBank& bank) {
  const BasisLayout l(bank.size);
  const int rows = bank.taps2() - 1;
  const int count = bank.directions;
  // Two rows of coefficients per direction, even and then odd, starting at zero. Each kernel fills
  // its own half of the basis rows; the other half stays zero and is dropped by add().
  std::vector<float> coef(static_cast<std::size_t>(2 * count * rows), 0.0f);
  const auto even = [&](int d) { return coef.data() + static_cast<std::size_t>(2 * d) * rows; };
  const auto odd = [&](int d) { return even(d) + rows; };
  for (int d = 0; d < count; ++d) {
    basisCoefficients(l, bank.even(d), 0, even(d));
    basisCoefficients(l, bank.odd(d), l.oddStart, odd(d));
  }
  BankSums sums;
  std::vector<bool> taken(static_cast<std::size_t>(count), false);
  for (int d = 0; d < count; ++d) {
    if (taken[d]) continue;
    DirectionSums& s = sums.entries[sums.count++];
    s.direction = d;
    // The index of the mirrored direction, as the banks are laid out: with eight directions 3
    // gives 5, while 0 and 4 give themselves and so stand alone.
    const int m = (count - d) % count;
    const bool pair = m != d && !taken[m] && mirrored(bank.even(d), bank.even(m), bank.size) &&
                      mirrored(bank.odd(d), bank.odd(m), bank.size);
    // Mirroring leaves the centre tap in place, so a pair shares it and evenApart needs none. The
    // odd sums keep a centre of 0.
    s.even.centre = bank.even(d)[l.h * l.k + l.h];
    if (pair) {
      s.mirror = m;
      taken[m] = true;
      for (int r = 0; r < rows; ++r) {
        // Half the sum and half the difference of the two directions' coefficients. Mirroring
        // swaps ka and kb, so a group's sum row has the same weight in both directions and goes to
        // the shared list, while its difference row changes sign and goes to the other. Since the
        // zeros are dropped, a row ends up in at most one of the two lists, and two directions
        // cost about as much as one.
        s.even.add(r, (even(d)[r] + even(m)[r]) * 0.5f);
        s.evenApart.add(r, (even(d)[r] - even(m)[r]) * 0.5f);
        s.odd.add(r, (odd(d)[r] + odd(m)[r]) * 0.5f);
        s.oddApart.add(r, (odd(d)[r] - odd(m)[r]) * 0.5f);
      }
    } else {
      for (int r = 0; r < rows; ++r) {
        s.even.add(r, even(d)[r]);
        s.odd.add(r, odd(d)[r]);
      }
    }
    taken[d] = true;
  }
  return sums;
}

// Both sets of sums are built on the first call, whichever bank is asked for; the language makes
// that initialisation safe when several threads arrive together. The bank passed in is used for
// its size alone: the weights come from the two built-in banks, not from its taps.
const BankSums& bankSums(const DirectionalBank& bank) {
  static const BankSums sums7 = makeBankSums(*directionalKernels(4));
  static const BankSums sums9 = makeBankSums(*directionalKernels(8));
  return bank.size == 9 ? sums9 : sums7;
}

// *v := the value of type T (a float or a Vec8 of them) at p, and *p := v. (Vectors go
// by reference: by value, the baseline clone would pass them in a way that differs
// between compilers.)
template <class T>
__attribute__((always_inline)) inline void loadAt(const float* p, T* v) {
  // memcpy of a fixed size compiles to a plain load and asks for no alignment, which matters
  // because the sample pointers are shifted by single floats.
  std::memcpy(v, p, sizeof(T));
}
template <class T>
__attribute__((always_inline)) inline void storeAt(float* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}

// Pixels [i, i + sizeof(T) / 4) of one group of four taps, samples a, b, c and d.
template <class T>
__attribute__((always_inline)) inline void groupAt(const float* a, const float* b, const float* c, const float* d,
                                                   int i, float* sumPlus, float* sumMinus, float* diffPlus,
                                                   float* diffMinus) {
  T va, vb, vc, vd;
  loadAt(a + i, &va);
  loadAt(b + i, &vb);
  loadAt(c + i, &vc);
  loadAt(d + i, &vd);
  // a and b are opposite taps, and c and d are their left-to-right mirror images, also opposite
  // each other. Four samples give four outputs with eight additions, and all directions reuse
  // them.
  const T s1 = va + vb, s2 = vc + vd, t1 = va - vb, t2 = vc - vd;
  storeAt(sumPlus + i, s1 + s2);
  storeAt(sumMinus + i, s1 - s2);
  storeAt(diffPlus + i, t1 + t2);
  storeAt(diffMinus + i, t1 - t2);
}

// Pixels [i, i + sizeof(T) / 4) of a sample pair's sum and difference.
template <class T>
__attribute__((always_inline)) inline void pairAt(const float* a, const float* b, int i, float* sum, float* diff) {
  T va, vb;
  loadAt(a + i, &va);
  loadAt(b + i, &vb);
  storeAt(sum + i, va + vb);
  storeAt(diff + i, va - vb);
}

// The basis of a segment, L pixels at a time in vectors of L written out (the rows and
// the basis never overlap, and no check for it runs per row), every row of the basis for
// one vector before the next, then eight at a time, then one at a time.
template <int K, class T>
__attribute__((always_inline)) inline void basisAt(const float* const* rows, int i, float* basis) {
  // The same layout as BasisLayout. These are constants here so that the loops over groups can be
  // unrolled for each kernel size.
  constexpr int h = (K - 1) / 2, q = h * h, oddStart = 2 * q + 2 * h;
  const auto row = [basis](int r) { return basis + r * kDirectionalSegment; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < h; ++x) {
      const int g = y * h + x;
      // For K = 7 and y = 0, x = 1 the samples are a = (0, 1), b = (6, 5), c = (0, 5) and d = (6,
      // 1). The results go to rows 1, 10, 25 and 34, where basisCoefficients places the weights of
      // that group.
      groupAt<T>(rows[y] + x, rows[K - 1 - y] + (K - 1 - x), rows[y] + (K - 1 - x), rows[K - 1 - y] + x, i, row(g),
                 row(q + g), row(oddStart + g), row(oddStart + q + g));
    }
  for (int j = 0; j < h; ++j) {
    // middle column tap (j, h) and middle row tap (h, j), each with its point partner
    pairAt<T>(rows[j] + h, rows[K - 1 - j] + h, i, row(2 * q + j), row(oddStart + 2 * q + j));
    // In this order the middle column's rows come before the middle row's, in the sum half and in
    // the difference half alike; basisCoefficients writes its weights in the same order.
    pairAt<T>(rows[h] + j, rows[h] + (K - 1 - j), i, row(2 * q + h + j), row(oddStart + 2 * q + h + j));
  }
}

// Fills the basis for n pixels, at most kDirectionalSegment. Like pairsOf it reads n + K - 1
// floats from each of the K rows. Each stage takes over where the one before stopped, so no pixel
// is computed twice.
template <int K, int L>
__attribute__((always_inline)) inline void basisOf(const float* const* rows, int n, float* basis) {
  int i = 0;
  for (; i + L <= n; i += L) basisAt<K, Vec<L>>(rows, i, basis);
  if constexpr (L > 8)
    for (; i + 8 <= n; i += 8) basisAt<K, Vec<8>>(rows, i, basis);
  for (; i < n; ++i) basisAt<K, float>(rows, i, basis);
}

// acc += the sum's terms, pixels [x, x + LV).
template <int L, int V>
__attribute__((always_inline)) inline void sumTerms(const BasisSum& s, const float* basis, int x, Vec<L> (&acc)[V]) {
  // Terms run in the outer loop, so a coefficient is spread over a vector once for all V vectors.
  // The sum is added to what acc already holds, so the caller must initialise it.
  for (int i = 0; i < s.count; ++i) {
    const float k = s.terms[i].coef;
    const float* r = basis + s.terms[i].at + x;
    for (int v = 0; v < V; ++v) {
      Vec<L> b;
      std::memcpy(&b, r + L * v, sizeof(Vec<L>));
      acc[v] += k * b;
    }
  }
}

// Pixels [x, x + LV) of one sum.
template <int L, int V>
__attribute__((always_inline)) inline void sumBlock(const BasisSum& s, const float* basis, const float* centre,
                                                    int x, Vec<L> (&acc)[V]) {
  for (int v = 0; v < V; ++v) {
    Vec<L> c;
    std::memcpy(&c, centre + x + L * v, sizeof(Vec<L>));
    acc[v] = s.centre * c;
  }
  sumTerms<L, V>(s, basis, x, acc);
}

// out := the sum, or with a mirror pair out := sum + apart and outMirror := sum - apart.
template <int L, int V>
__attribute__((always_inline)) inline void responseBlock(const BasisSum& s, const BasisSum* apart,
                                                         const float* basis, const float* centre, int x,
                                                         float* out, float* outMirror) {
  Vec<L> a[V];
  sumBlock<L, V>(s, basis, centre, x, a);
  // A direction on its own: outMirror is null here and must not be written.
  if (!apart) {
    for (int v = 0; v < V; ++v) std::memcpy(out + x + L * v, &a[v], sizeof(Vec<L>));
    return;
  }
  // The apart sum starts from zero, not from the centre: the centre is the same for both
  // directions of the pair and is already in a.
  Vec<L> b[V] = {};
  sumTerms<L, V>(*apart, basis, x, b);
  for (int v = 0; v < V; ++v) {
    const Vec<L> plus = a[v] + b[v], minus = a[v] - b[v];
    std::memcpy(out + x + L * v, &plus, sizeof(Vec<L>));
    std::memcpy(outMirror + x + L * v, &minus, sizeof(Vec<L>));
  }
}

// Whole segments (eight vectors of 8 or four of 16: a coefficient broadcast once serves
// them all, and enough sums are in flight to hide the adds' latency), then blocks of four
// vectors of L, then single vectors (of 8 too when L is wider), then one pixel at a time.
template <int L>
__attribute__((always_inline)) inline void responseRow(const BasisSum& s, const BasisSum* apart, const float* basis,
                                                       const float* centre, int n, float* out, float* outMirror) {
  constexpr int kSegmentVectors = kDirectionalSegment / L;
  int x = 0;
  // With L = 8 a full segment is done in one block of eight vectors. With L = 16 four vectors
  // already cover it, so the condition is false and the loop of four-vector blocks below does the
  // same work.
  if (kSegmentVectors > 4 && n == kDirectionalSegment) {
    responseBlock<L, kSegmentVectors>(s, apart, basis, centre, 0, out, outMirror);
    return;
  }
  // For n = 61 and L = 16 this loop does nothing, the next takes three vectors (48 pixels), the
  // one for eight takes one more, and five single pixels are left. With L = 8 it is one block of
  // 32, three single vectors and the same five.
  for (; x + 4 * L <= n; x += 4 * L) responseBlock<L, 4>(s, apart, basis, centre, x, out, outMirror);
  for (; x + L <= n; x += L) responseBlock<L, 1>(s, apart, basis, centre, x, out, outMirror);
  if constexpr (L > 8)
    for (; x + 8 <= n; x += 8) responseBlock<8, 1>(s, apart, basis, centre, x, out, outMirror);
  for (; x < n; ++x) {
    // The scalar form of responseBlock, with the terms in the same order as in the vector loops.
    float a = s.centre * centre[x];
    for (int i = 0; i < s.count; ++i) a += s.terms[i].coef * basis[s.terms[i].at + x];
    if (!apart) {
      out[x] = a;
      continue;
    }
    float b = 0.0f;
    for (int i = 0; i < apart->count; ++i)
      b += apart->terms[i].coef * basis[apart->terms[i].at + x];
    out[x] = a + b;
    outMirror[x] = a - b;
  }
}

// Writes every direction's responses, though sums holds fewer entries than directions: an entry
// with a mirror fills the rows of both. Each entry makes two passes over the basis, one for the
// even and one for the odd response.
template <int L>
__attribute__((always_inline)) inline void allResponsesOf(const BankSums& sums, const float* basis,
                                                          const float* centre, int n, float* responses) {
  // Output rows are kDirectionalSegment floats apart, even and then odd for each direction:
  // direction 3 gets rows 6 and 7. The buffer must hold 2 * directions rows.
  const auto even = [responses](int d) { return responses + static_cast<std::size_t>(2 * d) * kDirectionalSegment; };
  const auto odd = [&even](int d) { return even(d) + kDirectionalSegment; };
  for (int i = 0; i < sums.count; ++i) {
    const DirectionSums& s = sums.entries[i];
    const bool pair = s.mirror >= 0;
    const int d = s.direction;
    responseRow<L>(s.even, pair ? &s.evenApart : nullptr, basis, centre, n, even(d), pair ? even(s.mirror) : nullptr);
    responseRow<L>(s.odd, pair ? &s.oddApart : nullptr, basis, centre, n, odd(d), pair ? odd(s.mirror) : nullptr);
  }
}

VL_DIRECTIONAL_CLONES void basis7(const float* const* rows, int n, float* basis) { basisOf<7, 8>(rows, n, basis); }
VL_DIRECTIONAL_CLONES void basis9(const float* const* rows, int n, float* basis) { basisOf<9, 8>(rows, n, basis); }
// For processors with the wide vectors. These must run only after vl::wideVectors() returned true,
// which the public functions below check on each call.
VL_KERNEL_WIDE void basis7Wide(const float* const* rows, int n, float* basis) { basisOf<7, 16>(rows, n, basis); }
VL_KERNEL_WIDE void basis9Wide(const float* const* rows, int n, float* basis) { basisOf<9, 16>(rows, n, basis); }

VL_DIRECTIONAL_CLONES void allResponses(const BankSums& sums, const float* basis, const float* centre, int n,
                                        float* responses) {
  allResponsesOf<8>(sums, basis, centre, n, responses);
}

VL_KERNEL_WIDE void allResponsesWide(const BankSums& sums, const float* basis, const float* centre, int n,
                                     float* responses) {
  allResponsesOf<16>(sums, basis, centre, n, responses);
}

}  // namespace

// The bank with 4 (7 x 7 kernels) or 8 (9 x 9) directions; null for any other number, which the
// caller must check before it dereferences the result. The banks are constants, so the pointer is
// not to be freed.
const DirectionalBank* directionalKernels(int directions) {
  if (directions == 4) return &kBank4Directions;
  if (directions == 8) return &kBank8Directions;
  return nullptr;
}

// First step for single directions. One call serves all directions of a segment: the pairs do not
// depend on the direction, so they can be kept for several calls of directionalResponses or
// directionalEvenResponse. Any size other than 9 is treated as 7.
void directionalPairs(const DirectionalBank& bank, const float* const* rows, int n, float* pairs) {
  if (bank.size == 9)
    pairs9(rows, n, pairs);
  else
    pairs7(rows, n, pairs);
}

// First step for all directions at once. The result suits directionalAllResponses and not
// directionalResponses, although the buffer is as large as that of directionalPairs: the rows hold
// groups of four samples instead of two. rows and n are as in directionalPairs.
void directionalBasis(const DirectionalBank& bank, const float* const* rows, int n, float* basis) {
  if (vl::wideVectors()) {
    if (bank.size == 9)
      basis9Wide(rows, n, basis);
    else
      basis7Wide(rows, n, basis);
    return;
  }
  if (bank.size == 9)
    basis9(rows, n, basis);
  else
    basis7(rows, n, basis);
}

// Second step for all directions. centre[x] is the sample under the middle tap of pixel x; the
// basis does not contain it, so it must come from the same rows and the same segment. n must be
// the count the basis was made for, or fewer.
void directionalAllResponses(const DirectionalBank& bank, const float* basis, const float* centre, int n,
                             float* responses) {
  if (vl::wideVectors())
    allResponsesWide(bankSums(bank), basis, centre, n, responses);
  else
    allResponses(bankSums(bank), basis, centre, n, responses);
}

// Both responses of one direction, from the output of directionalPairs and the centre samples of
// the same segment. direction is used as an index into the taps without a check, so it must be in
// 0 .. bank.directions - 1.
void directionalResponses(const DirectionalBank& bank, int direction, const float* pairs, const float* centre,
                          int n, float* even, float* odd) {
  if (bank.size == 9)
    responses9(bank.even(direction), bank.odd(direction), pairs, centre, n, even, odd);
  else
    responses7(bank.even(direction), bank.odd(direction), pairs, centre, n, even, odd);
}

// For callers that need no odd response: it saves half of the products. The values follow the same
// formula and the same order of terms as the even output of directionalResponses.
void directionalEvenResponse(const DirectionalBank& bank, int direction, const float* pairs, const float* centre,
                             int n, float* even) {
  if (bank.size == 9)
    evenResponse9(bank.even(direction), pairs, centre, n, even);
  else
    evenResponse7(bank.even(direction), pairs, centre, n, even);
}

// ---- the one-plane frame ----

namespace {

// d := p - l, saturated to int16, as float.
VL_DIRECTIONAL_CLONES void detailRow(const int16_t* __restrict p, const int16_t* __restrict l, float* __restrict d,
                                     int w) {
  // The subtraction is done in int, so it cannot overflow; the result is then clamped. With p =
  // 30000 and l = -10000 the difference 40000 becomes 32767.
  for (int x = 0; x < w; ++x) d[x] = static_cast<float>(prim::detail::saturateInt<int16_t>(p[x] - l[x]));
}

}  // namespace

// Decides on the first sigma alone. The comparison is made in double: 0.2f widens to slightly more
// than 0.2, so a sigma of exactly 0.2f does split.
bool splitsDetail(const float sigma[2]) { return static_cast<double>(sigma[0]) >= 0.2; }

// The split for rows [y0, y1) into buffers of the caller, whose first row stands for plane row y0.
// Without the split, low and scratch are left untouched and detail receives the plane's own
// values, so a caller must ask splitsDetail before it uses low. Unlike splitDetail, it applies no
// median.
void splitDetailRows(const PlaneImage<int16_t>& plane, const float sigma[2], int y0, int y1, int16_t* low,
                     int lowStep, int16_t* scratch, int scratchStep, float* detail, int detailStep) {
  const int w = plane.size.width;
  if (splitsDetail(sigma)) {
    planefilter::guass9Rows(plane, y0, y1, low, lowStep, scratch, scratchStep, sigma[0], sigma[1]);
    for (int y = y0; y < y1; ++y)
      detailRow(plane.row(y), prim::rowPtr(low, lowStep, y - y0), prim::rowPtr(detail, detailStep, y - y0), w);
    return;
  }
  for (int y = y0; y < y1; ++y) {
    const int16_t* __restrict p = plane.row(y);
    float* __restrict d = prim::rowPtr(detail, detailStep, y - y0);
    for (int x = 0; x < w; ++x) d[x] = static_cast<float>(p[x]);
  }
}

// The split of a whole plane into the images held by out. The plane itself is changed when a
// median is chosen. out->split records which case was taken, and writeRebuilt needs it to know
// whether the low-pass has to be added back.
void splitDetail(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, DirectionalSplit* out) {
  const int w = plane.size.width, h = plane.size.height;
  out->split = splitsDetail(sigma);
  // Both images get the plane's size even when there is no split; lowPass then has the right size
  // but is not filled.
  ensurePlaneImageSize(out->lowPass.get(), w, h);
  ensurePlaneImageSize(out->detail.get(), w, h);
  // The median runs in place and before everything else, so that the low-pass and the detail are
  // both taken from the same filtered plane. A selector outside 1 .. 4 means no median.
  if (medianSelector >= 1 && medianSelector <= 4) planefilter::medianFilter16s(plane, medianSelector);
  PlaneImage<int16_t>& low = *out->lowPass;
  PlaneImage<float>& detail = *out->detail;
  // detail := plane - low, saturated, band by band as the low-pass finishes them (or the
  // plane itself without the split).
  const auto detailRows = [&](int y0, int y1) {
    // Reads low, so it may run for a row only once the low-pass has finished that row; that is why
    // it is passed to the filter as a callback and not started beside it.
    for (int y = y0; y < y1; ++y) detailRow(plane.row(y), low.row(y), detail.row(y), w);
  };
  if (out->split) {
    planefilter::guass9Filter(plane, low, *out->scratch, sigma[0], sigma[1], detailRows);
    return;
  }
  // No split: the detail is the plane converted to float. Each row is written by one band alone,
  // so the bands need no locking.
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const int16_t* __restrict p = plane.row(y);
      float* __restrict d = detail.row(y);
      for (int x = 0; x < w; ++x) d[x] = static_cast<float>(p[x]);
    }
  });
}

namespace {
VL_DIRECTIONAL_CLONES void rebuiltSpan(int16_t* __restrict out, const int16_t* __restrict low,
                                       const float* __restrict rebuilt, int n) {
  if (low) {
    // Clamps twice: the rebuilt detail first, then its sum with the low-pass, which is formed in
    // int and cannot overflow. A rebuilt value of 40000 over a low-pass of -10000 gives 32767 -
    // 10000 = 22767, not 30000.
    for (int x = 0; x < n; ++x)
      out[x] = prim::detail::saturateInt<int16_t>(prim::detail::saturateFloat<int16_t>(rebuilt[x]) + low[x]);
  } else {
    for (int x = 0; x < n; ++x) out[x] = prim::detail::saturateFloat<int16_t>(rebuilt[x]);
  }
}
}  // namespace

// (The clones stay inside this file: a function used elsewhere through a plain
// declaration must not be multiversioned for every compiler to link it.)
void writeRebuiltSpan(int16_t* out, const int16_t* low, const float* rebuilt, int n) {
  // low may be null, which means that no low-pass was split off and the rebuilt values are the
  // result. out must not overlap low or rebuilt, since the loops behind this call are compiled on
  // that promise.
  rebuiltSpan(out, low, rebuilt, n);
}

// Writes n pixels of row y from column x0 on; rebuilt[0] belongs to column x0. split must be the
// one splitDetail filled for this plane, because its flag decides whether the low-pass is added,
// and its low-pass row is read at the same columns.
void writeRebuilt(PlaneImage<int16_t>& plane, const DirectionalSplit& split, int x0, int y, const float* rebuilt,
                  int n) {
  writeRebuiltSpan(plane.row(y) + x0, split.split ? split.lowPass.rec.row(y) + x0 : nullptr, rebuilt, n);
}
