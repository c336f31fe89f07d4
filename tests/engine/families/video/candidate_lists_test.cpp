/*
 * Checks the per-pixel candidate stores through their three operations: inserting by ascending
 * key, clamping the stored values between bounds, and blending them into an output by weights
 * derived from their keys. Each slot is a set of planes, so every pixel owns its own ranked list
 * spread across the slots, and 255 or 32767 marks an empty entry in 8-bit or 16-bit stores.
 * Insertion is compared with sorted vectors, the blends with floating-point formulas. A store has
 * to be set up before use and is released by Scoped when the test ends, also when an ASSERT leaves
 * it early.
 */
#include "families/video/candidate_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "plane_records.h"

namespace {

constexpr int kW = 7, kH = 5;

template <class Store>
struct Scoped {
  Store set;
  // The overload of release is picked by the store's type, so one wrapper serves all four stores.
  ~Scoped() { release(&set); }
  static void release(CandidateStore8u* s) { freeCandidateStore8u(s); }
  static void release(CandidateStore16s* s) { freeCandidateStore16s(s); }
  static void release(CandidateStoreYCbCr* s) { freeCandidateStoreYCbCr(s); }
  static void release(CandidateStoreYCbCr16s* s) {
    freePlaneImage(&s->weightSum);
    freePlaneImage(&s->floatWork1);
    freePlaneImage(&s->floatWork2);
    freePlaneImage(&s->mask);
    freePlaneImage(&s->secondMask);
    freePlaneImage(&s->confidence);
    freePlaneImage3(&s->weightedSum);
    // Walks all kCandidateSlots entries rather than slotCount, so slots that initYCbCr16s did not
    // allocate pass through here too.
    for (int i = 0; i < kCandidateSlots; ++i) {
      freePlaneImage(&s->slotCost[i]);
      freePlaneImage3(&s->slotValue[i]);
    }
  }
};

// The three-plane 16-bit store has no set-up of its own: its planes are made here.
void initYCbCr16s(CandidateStoreYCbCr16s* s, int w, int h, int slots) {
  s->width = w;
  s->height = h;
  s->slotCount = slots;
  // The blend test reads the confidence plane, so it is switched on here and allocated below.
  s->keepConfidence = 1;
  allocPlaneImage3(&s->weightedSum, w, h);
  for (auto* p : {&s->weightSum, &s->floatWork1, &s->floatWork2}) allocPlaneImage(p, w, h);
  allocPlaneImage(&s->mask, w, h);
  allocPlaneImage(&s->secondMask, w, h);
  allocPlaneImage(&s->confidence, w, h);
  // No empty keys are written to the slots here; a caller has to fill slotCost and slotValue
  // before blending.
  for (int i = 0; i < slots; ++i) {
    allocPlaneImage(&s->slotCost[i], w, h);
    allocPlaneImage3(&s->slotValue[i], w, h);
  }
}

// Per-pixel model of a ranked section: (key, second key, value) ascending by key, equal
// keys in order of arrival.
struct Entry {
  int key, second, value;
};

TEST(CandidateLists, InsertionKeepsSectionsRankedWithValuesAndSecondKeys) {
  Scoped<CandidateStoreYCbCr> s;
  initCandidateStoreYCbCr(&s.set, kW, kH, 0, 0, 7, 1, 0);
  // Section 0 .. 2 and section 3 .. 6, as the denoise kernels rank spatial and temporal
  // candidates apart.
  const int sections[2][2] = {{0, 2}, {3, 6}};
  std::vector<std::vector<Entry>> model[2];
  for (auto& m : model) m.assign(kW * kH, {});
  std::mt19937 rng(3);
  OwnedPlane<uint8_t> key(kW, kH), second(kW, kH);
  OwnedPlanes3<uint8_t> value(kW, kH);
  for (int round = 0; round < 24; ++round) {
    const int sec = round % 2;
    key.fill([&](int, int) { return rng() % 12 == 0 ? 255 : rng() % 9; });  // many ties, some never enter
    second.fill([&](int, int) { return rng() % 256; });
    // The value names the round it arrived in, which tells equal keys apart. The largest is 23 *
    // 10 + 2 = 232 and still fits 8 bits.
    value.fill([&](int c, int, int) { return round * 10 + c; });
    srCandidateInsert3x8u(&s.set, &key.rec, &value.rec, &second.rec, sections[sec][0], sections[sec][1]);
    const size_t n = static_cast<size_t>(sections[sec][1] - sections[sec][0] + 1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        auto& list = model[sec][static_cast<size_t>(y * kW + x)];
        const Entry e{key.at(x, y), second.at(x, y), round * 10};
        if (e.key >= 255) continue;  // no slot holds more than the empty key
        // upper_bound returns the place behind all equal keys, so an earlier arrival keeps the
        // better rank.
        auto pos =
            std::upper_bound(list.begin(), list.end(), e, [](const Entry& a, const Entry& b) { return a.key < b.key; });
        list.insert(pos, e);
        // A full section drops its last entry: with three places, 2 5 5 receiving 3 becomes 2 3 5,
        // and the later 5 is lost.
        if (list.size() > n) list.pop_back();
      }
  }
  for (int sec = 0; sec < 2; ++sec)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto& list = model[sec][static_cast<size_t>(y * kW + x)];
        for (int i = sections[sec][0]; i <= sections[sec][1]; ++i) {
          const size_t k = static_cast<size_t>(i - sections[sec][0]);
          const int gotKey = s.set.slotCost[i].row(y)[x];
          // Places that were never filled must still hold the empty key in both key planes.
          if (k >= list.size()) {
            ASSERT_EQ(gotKey, 255);
            ASSERT_EQ(s.set.slotAuxCost[i].row(y)[x], 255);
            continue;
          }
          ASSERT_EQ(gotKey, list[k].key) << sec << " " << i;
          ASSERT_EQ(s.set.slotAuxCost[i].row(y)[x], list[k].second);
          for (int c = 0; c < 3; ++c) ASSERT_EQ(s.set.slotValue[i].row(c, y)[x], list[k].value + c);
        }
      }
}

TEST(CandidateLists, InsertionIntoCallerListsAndSingleEntryRanges) {
  // Caller's lists of 16-bit samples: keys 5, 5, 9 arrive; the equal key goes behind.
  const int n = 3;
  OwnedPlane<int16_t> k0(2, 1), k1(2, 1), k2(2, 1);
  OwnedPlanes3<int16_t> v0(2, 1), v1(2, 1), v2(2, 1);
  PlaneImage<int16_t> keys[n] = {k0.rec, k1.rec, k2.rec};
  PlaneImage3<int16_t> vals[n] = {v0.rec, v1.rec, v2.rec};
  // The records in keys share their sample memory with k0 to k2, so this fill empties those lists.
  // The checks below read k0 to k2 too, and hence need the samples themselves to move between
  // planes.
  for (auto& k : keys) std::fill(k.data, k.data + 2, int16_t(32767));
  OwnedPlane<uint8_t> mask(2, 1);
  // After 5, 5 and 9 the list is full; 2 goes to the front and pushes out 9, leaving 2 5 5. The
  // last key equals the empty mark and never enters, so its oversized value doesn't matter.
  for (int key : {5, 5, 9, 2, 32767}) {
    OwnedPlane<int16_t> kp(2, 1, [&](int, int) { return key; });
    OwnedPlanes3<int16_t> vp(2, 1);
    vp.fill([&](int c, int, int) { return key * 10 + c; });
    insertSortedCandidates16s(&kp.rec, keys, &vp.rec, vals, n, &mask.rec);
  }
  EXPECT_EQ(k0.at(0, 0), 2);
  EXPECT_EQ(k1.at(0, 0), 5);
  EXPECT_EQ(k2.at(1, 0), 5);
  EXPECT_EQ(v2.at(2, 1, 0), 52);

  // A range of one entry: replaced where the new key is smaller, no shift into the next.
  Scoped<CandidateStore8u> s;
  initCandidateStore8u(&s.set, 2, 1, 0, 0, 2, 0, 0);
  // 40 fills the empty slot, 30 replaces it and 50 is refused.
  for (int key : {40, 30, 50}) {
    OwnedPlane<uint8_t> kp(2, 1, [&](int, int) { return key; }), vp(2, 1, [&](int, int) { return key + 1; });
    srCandidateInsert8u(&s.set, &kp.rec, &vp.rec, nullptr, 0, 0);
  }
  EXPECT_EQ(s.set.slotCost[0].row(0)[1], 30);
  EXPECT_EQ(s.set.slotValue[0].row(0)[1], 31);
  EXPECT_EQ(s.set.slotCost[1].row(0)[1], 255);
}

TEST(CandidateLists, ClampAppliesTheUpperBoundFirst) {
  Scoped<CandidateStore16s> s;
  initCandidateStore16s(&s.set, 4, 1, 0, 0, 2, 0, 0);
  const int16_t v[4] = {100, 300, 200, 50};
  for (int i = 0; i < 2; ++i) std::copy(v, v + 4, s.set.slotValue[i].data);
  // At x = 2 the bounds are crossed, lower 250 above upper 150. The sample 200 first drops to 150
  // and is then raised to 250; the opposite order would end at 150.
  OwnedPlane<int16_t> lo(4, 1, [](int x, int) { return x == 2 ? 250 : 80; });
  OwnedPlane<int16_t> hi(4, 1, [](int x, int) { return x == 2 ? 150 : 250; });
  srCandidateClamp16s(&s.set, &lo.rec, &hi.rec, -5, 0);  // first clamped to 0
  EXPECT_EQ(std::vector<int16_t>(s.set.slotValue[0].data, s.set.slotValue[0].data + 4),
            (std::vector<int16_t>{100, 250, 250, 80}));
  EXPECT_EQ(s.set.slotValue[1].data[1], 300);

  // Three planes: compared on luma, the bound's chroma travels with it.
  Scoped<CandidateStoreYCbCr> t;
  initCandidateStoreYCbCr(&t.set, 3, 1, 0, 0, 1, 0, 0);
  OwnedPlanes3<uint8_t> lo3(3, 1), hi3(3, 1);
  lo3.fill([](int c, int, int) { return c == 0 ? 50 : 10; });
  hi3.fill([](int c, int, int) { return c == 0 ? 150 : 240; });
  const int luma[3] = {20, 100, 200};
  for (int c = 0; c < 3; ++c)
    for (int x = 0; x < 3; ++x) t.set.slotValue[0].row(c, 0)[x] = static_cast<uint8_t>(c == 0 ? luma[x] : 250);
  // The last index of 9999 lies far beyond the single slot and has to be limited to the slots that
  // exist.
  srCandidateClamp3x8u(&t.set, &lo3.rec, &hi3.rec, 0, 9999);
  const auto& r = t.set.slotValue[0];
  EXPECT_EQ(r.row(0, 0)[0], 50);
  EXPECT_EQ(r.row(1, 0)[0], 10);
  EXPECT_EQ(r.row(0, 0)[1], 100);
  EXPECT_EQ(r.row(2, 0)[1], 250);  // chroma outside the bounds stays with an in-range luma
  EXPECT_EQ(r.row(0, 0)[2], 150);
  EXPECT_EQ(r.row(1, 0)[2], 240);
}

// Weight of an 8-bit cost, truncated rather than rounded: at t = 20 and sigma 20, 255 / e is about
// 93.8 and gives 93. The empty key gets 0 explicitly, because a wide sigma would otherwise leave
// it some weight.
int tableWeight(int t, float sigma) {
  if (t >= 255) return 0;
  const double r = t / static_cast<double>(sigma);
  return static_cast<int>(255.0 * std::exp(-r * r)) & 0xFF;
}

TEST(CandidateLists, EightBitBlendWeighsCandidatesByTheirCost) {
  const float sigma = 20.0f, refWeight = 0.5f;
  Scoped<CandidateStoreYCbCr> s;
  initCandidateStoreYCbCr(&s.set, 4, 3, 2, 1, 3, 0, 1);  // area at (2, 1) of the output
  // Entry keys per pixel (255 = empty) and values.
  const int keys[3][4] = {{0, 10, 30, 255}, {20, 255, 40, 255}, {254, 255, 5, 255}};
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        s.set.slotCost[i].row(y)[x] = static_cast<uint8_t>(keys[i][x]);
        for (int c = 0; c < 3; ++c) s.set.slotValue[i].row(c, y)[x] = static_cast<uint8_t>(40 * i + 20 * c + y);
      }
  OwnedPlanes3<uint8_t> out(8, 6);
  out.fill([](int c, int x, int y) { return 100 + 10 * c + x + y; });
  OwnedPlanes3<uint8_t> before(8, 6);
  before.fill([&](int c, int x, int y) { return out.at(c, x, y); });
  // The key plane is subtracted from each entry's key, so at x = 2 the keys 30, 40 and 5 count as
  // 27, 37 and 2. No slot is empty in that column.
  OwnedPlane<uint8_t> keyPlane(4, 3, [](int x, int) { return x == 2 ? 3 : 0; });
  srCandidateBlend3x8u(&s.set, &out.rec, &keyPlane.rec, 0, 9999, sigma, refWeight);

  EXPECT_EQ(s.set.weightTable[0], 255);
  EXPECT_EQ(s.set.weightTable[20], tableWeight(20, sigma));
  EXPECT_EQ(s.set.weightTable[255], 0);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
        if (!inside) {
          ASSERT_EQ(out.at(c, x, y), before.at(c, x, y));
          continue;
        }
        const int ax = x - 2, ay = y - 1;
        // The reference joins on the table's scale of 255, so a refWeight of 0.5 counts as 127.5.
        double acc = 255.0 * refWeight * before.at(c, x, y), sum = 255.0 * refWeight;
        for (int i = 0; i < 3; ++i) {
          const int w = tableWeight(std::max(0, keys[i][ax] - keyPlane.at(ax, ay)), sigma);
          acc += w * (40 * i + 20 * c + ay);
          sum += w;
        }
        // The tolerance of half a step allows for rounding the result to a whole number.
        ASSERT_NEAR(out.at(c, x, y), acc / sum, 0.5 + 1e-4) << c << " " << x << " " << y;
        if (c == 0) {
          // The map holds the candidates' weight divided by the number of slots, without the
          // reference. In column 0 the weights are 255, 93 and 0, which gives 348 / 3 = 116.
          ASSERT_NEAR(s.set.confidence.row(ay)[ax], (sum - 255.0 * refWeight) / 3, 0.5 + 1e-4);
        }
      }
  // Column 3 has only empty slots: the output is untouched there, and its weight map 0.
  for (int y = 1; y < 4; ++y) {
    EXPECT_EQ(out.at(1, 5, y), before.at(1, 5, y));
    EXPECT_EQ(s.set.confidence.row(y - 1)[3], 0);
  }
}

TEST(CandidateLists, BlendWithoutEntriesOnlyNormalises) {
  Scoped<CandidateStore8u> s;
  initCandidateStore8u(&s.set, 3, 2, 0, 0, 2, 0, 0);
  OwnedPlane<uint8_t> out(3, 2, [](int x, int y) { return 7 * x + 50 * y + 1; });
  const auto before = out.values();
  // Zeros in the first row would visibly darken the output if an empty slot were given any weight.
  for (int i = 0; i < 2; ++i) std::fill(s.set.slotValue[i].data, s.set.slotValue[i].data + 3, uint8_t(0));
  srCandidateBlend8u(&s.set, &out.rec, nullptr, 0, 1, 1000.0f, 0.3f);  // every slot empty, however wide sigma
  EXPECT_EQ(out.values(), before);
  for (int i = 0; i < 2; ++i) s.set.slotCost[i].row(0)[0] = 0;
  // The keys at (0, 0) are 0 by now, so a reversed range that was still processed would change
  // that pixel.
  srCandidateBlend8u(&s.set, &out.rec, nullptr, 1, 0, 10.0f, 1.0f);  // first above last
  EXPECT_EQ(out.values(), before);
  // A candidate of cost 0 weighs as much as the reference at refWeight 1.
  srCandidateBlend8u(&s.set, &out.rec, nullptr, 0, 0, 10.0f, 1.0f);
  EXPECT_EQ(out.at(0, 0), 0);  // round(1 x 255 / 510) = round(0.5), ties to even
  EXPECT_EQ(out.at(1, 0), before[1]);
}

// Straight-line interpolation between samples of exp(-x * x), where x is the difference divided by
// sigma. At sigma 400 a difference of 300 lies midway between the knots 200 and 400 and gives
// about 0.573.
float curve(float d, float sigma) {
  const float steps[12] = {0, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
  const float vals[13] = {1,         0.97775f,  0.93941f,   0.7788f,     0.36788f,    0.20961f, 0.1054f,
                          0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-11f};
  float lv[13];
  for (int k = 0; k < 12; ++k) lv[k] = sigma * steps[k];
  // The closing knot lies above any difference of two 16-bit samples, so the last segment has an
  // end.
  lv[12] = 131072.0f;
  for (int k = 0; k < 12; ++k)
    if (d >= lv[k] && d < lv[k + 1]) return vals[k] + (d - lv[k]) / (lv[k + 1] - lv[k]) * (vals[k + 1] - vals[k]);
  return d;
}

TEST(CandidateLists, SixteenBitBlendsFollowTheCurveAndTheirFloors) {
  const float sigma = 400.0f, refWeight = 0.25f;
  const int keyVal = 1000;
  // The differences to the key plane are 0 and 300. The zero is what separates the two blends,
  // since only the one-plane blend raises it to 1.
  const int costs[2] = {1000, 1300};  // the first equals the key plane
  const int values[2] = {20000, -4000};
  for (bool three : {false, true}) {
    Scoped<CandidateStore16s> one;
    Scoped<CandidateStoreYCbCr16s> tri;
    OwnedPlane<int16_t> out(1, 1, [](int, int) { return 8000; }), key(1, 1, [&](int, int) { return keyVal; });
    OwnedPlanes3<int16_t> out3(1, 1);
    out3.fill([](int, int, int) { return 8000; });
    if (three)
      initYCbCr16s(&tri.set, 1, 1, 2);
    else
      initCandidateStore16s(&one.set, 1, 1, 0, 0, 2, 0, 1);
    for (int i = 0; i < 2; ++i) {
      (three ? tri.set.slotCost[i] : one.set.slotCost[i]).data[0] = static_cast<int16_t>(costs[i]);
      if (three)
        for (int c = 0; c < 3; ++c) tri.set.slotValue[i].row(c, 0)[0] = static_cast<int16_t>(values[i]);
      else
        one.set.slotValue[i].data[0] = static_cast<int16_t>(values[i]);
    }
    if (three)
      srCandidateBlend3x16s(&tri.set, &out3.rec, &key.rec, 0, 9999, sigma, refWeight);
    else
      srCandidateBlend16s(&one.set, &out.rec, &key.rec, 0, 9999, sigma, refWeight);
    // The one-plane blend floors the difference at 1, the three-plane blend at 0.
    const float w0 = three ? 1.0f : curve(1.0f, sigma), w1 = curve(300.0f, sigma);
    // Confirms that the two floors give different weights, without which this test could not tell
    // them apart. The expected results are about 10806 for one plane and 10808 for three.
    EXPECT_LT(curve(1.0f, sigma), 1.0f);
    const float sum = refWeight + w0 + w1;
    // Multiplies by the reciprocal in single precision instead of dividing, as the last bits can
    // differ between the two.
    const float expected = (refWeight * 8000 + w0 * values[0] + w1 * values[1]) * (1.0f / sum);
    const int got = three ? out3.at(2, 0, 0) : out.at(0, 0);
    EXPECT_EQ(got, static_cast<int>(std::nearbyint(expected))) << three;
    const int map = (three ? tri.set.confidence : one.set.confidence).data[0];
    // The mean weight of the two slots is scaled so that 32767 stands for full weight in both;
    // here it comes to about 0.787 of that.
    EXPECT_EQ(map, static_cast<int>(std::nearbyint((sum - refWeight) * 32767.0f / 2.0f))) << three;
  }
}

}  // namespace
