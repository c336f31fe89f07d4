#include "families/denoise/kd_forest.h"

#include <algorithm>
#include <utility>

namespace vl {
namespace {

inline uint64_t nextRandom(uint64_t& s) {  // splitmix64
  uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

inline float squaredDistance(const float* a, const float* b) {
  float s = 0;
  for (int i = 0; i < KdForest16::kDims; ++i) {
    const float d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

// Moves the rows of [begin, end) that belong in front (front(key)) before the others, as
// a scan from both ends swapping each misplaced pair would: the i-th row not in front
// among the first m places (m rows are in front) trades places with the i-th row in
// front counted back from the end. Returns begin + m. Without branches on the keys.
template <class Front>
int partition(int32_t* ind, float* key, int begin, int end, Front front, int32_t* wrong, int32_t* back) {
  int m = begin;
  for (int j = begin; j < end; ++j) m += front(key[j]) ? 1 : 0;
  int n = 0;
  for (int j = begin; j < m; ++j) {
    wrong[n] = j;
    n += front(key[j]) ? 0 : 1;
  }
  int b = 0;
  for (int j = end - 1; j >= m; --j) {
    back[b] = j;
    b += front(key[j]) ? 1 : 0;
  }
  for (int i = 0; i < n; ++i) {
    std::swap(ind[wrong[i]], ind[back[i]]);
    std::swap(key[wrong[i]], key[back[i]]);
  }
  return m;
}

}  // namespace

void KdForest16::build(const float* data, int rows, int trees, uint64_t seed) {
  data_ = data;
  rows_ = rows;
  rng_ = seed;
  nodes_.clear();
  roots_.clear();
  if (rows < 1) return;
  nodes_.reserve(static_cast<size_t>(2 * rows) * std::max(1, trees));
  trees = std::max(1, trees);
  order_.resize(static_cast<size_t>(rows) * trees);
  keys_.resize(static_cast<size_t>(rows));
  wrong_.resize(static_cast<size_t>(rows));
  back_.resize(static_cast<size_t>(rows));
  for (int t = 0; t < trees; ++t) {
    int32_t* ind = order_.data() + static_cast<size_t>(t) * rows;
    for (int i = 0; i < rows; ++i) ind[i] = i;
    for (int i = rows - 1; i > 0; --i)  // shuffled, so that the first rows of a node are a fair sample
      std::swap(ind[i], ind[nextRandom(rng_) % static_cast<uint64_t>(i + 1)]);
    roots_.push_back(divide(ind, rows));
  }
}

int32_t KdForest16::divide(int32_t* ind, int count) {
  const int32_t self = static_cast<int32_t>(nodes_.size());
  nodes_.push_back({-1, count, static_cast<int32_t>(ind - order_.data()), 0.0f});
  if (count <= kLeaf) return self;

  // Mean and variance of each dimension over the first rows of the node (shifted by the
  // first row's values for accuracy).
  const int samples = std::min(101, count);
  const float* first = data_ + static_cast<size_t>(ind[0]) * kDims;
  float sum[kDims] = {}, sq[kDims] = {}, mean[kDims], var[kDims];
  for (int j = 1; j < samples; ++j) {
    const float* v = data_ + static_cast<size_t>(ind[j]) * kDims;
    for (int i = 0; i < kDims; ++i) {
      const float d = v[i] - first[i];
      sum[i] += d;
      sq[i] += d * d;
    }
  }
  const float inv = 1.0f / static_cast<float>(samples);
  for (int i = 0; i < kDims; ++i) {
    mean[i] = first[i] + sum[i] * inv;
    var[i] = sq[i] - sum[i] * sum[i] * inv;
  }
  // One of the five dimensions of highest variance, at random.
  int top[5], n = 0;
  for (int i = 0; i < kDims; ++i) {
    if (n < 5 || var[i] > var[top[n - 1]]) {
      int j = n < 5 ? n++ : n - 1;
      while (j > 0 && var[i] > var[top[j - 1]]) {
        top[j] = top[j - 1];
        --j;
      }
      top[j] = i;
    }
  }
  const int dim = top[nextRandom(rng_) % static_cast<uint64_t>(n)];
  const float value = mean[dim];

  // Rows below the value first, then equal ones, then greater ones.
  float* key = keys_.data();
  bool ordered = value == value;  // no NaN: every key is below, at or above the value
  for (int j = 0; j < count; ++j) {
    key[j] = data_[static_cast<size_t>(ind[j]) * kDims + dim];
    ordered &= key[j] == key[j];
  }
  int lim1, lim2;
  if (ordered) {
    lim1 = partition(ind, key, 0, count, [value](float v) { return v < value; }, wrong_.data(), back_.data());
    lim2 = partition(ind, key, lim1, count, [value](float v) { return v <= value; }, wrong_.data(), back_.data());
  } else {
    auto at = [&](int j) { return key[j]; };
    auto swapAt = [&](int a, int b) {
      std::swap(ind[a], ind[b]);
      std::swap(key[a], key[b]);
    };
    int left = 0, right = count - 1;
    for (;;) {
      while (left <= right && at(left) < value) ++left;
      while (left <= right && at(right) >= value) --right;
      if (left > right) break;
      swapAt(left++, right--);
    }
    lim1 = left;
    right = count - 1;
    for (;;) {
      while (left <= right && at(left) <= value) ++left;
      while (left <= right && at(right) > value) --right;
      if (left > right) break;
      swapAt(left++, right--);
    }
    lim2 = left;
  }
  int split = lim1 > count / 2 ? lim1 : (lim2 < count / 2 ? lim2 : count / 2);
  if (lim1 == count || lim2 == 0) split = count / 2;  // all on one side: halve the rows

  const int32_t below = divide(ind, split);
  const int32_t above = divide(ind + split, count - split);
  nodes_[self] = {below, above, dim, value};
  return self;
}

void KdForest16::offer(Query& s, float d, int32_t row, int k) {
  if (s.found_ == k && d >= s.dist_[k - 1]) return;
  int j = s.found_ < k ? s.found_++ : k - 1;
  while (j > 0 && s.dist_[j - 1] > d) {
    s.dist_[j] = s.dist_[j - 1];
    s.idx_[j] = s.idx_[j - 1];
    --j;
  }
  s.dist_[j] = d;
  s.idx_[j] = row;
}

// Walks to a leaf on the query's side of every split, queueing the far sides.
void KdForest16::descend(Query& s, int32_t node, float bound, const float* q, int k, int checks) const {
  for (;;) {
    const Node& n = nodes_[node];
    if (n.below < 0) {
      if (s.checked_ >= checks && s.found_ == k) return;
      for (int j = 0; j < n.above; ++j) {
        const int32_t row = order_[n.dim + j];
        if (s.seen_[row] == s.number_) continue;  // met in an earlier tree
        s.seen_[row] = s.number_;
        ++s.checked_;
        offer(s, squaredDistance(data_ + static_cast<size_t>(row) * kDims, q), row, k);
      }
      return;
    }
    const float diff = q[n.dim] - n.value;
    const int32_t near = diff < 0 ? n.below : n.above;
    const int32_t far = diff < 0 ? n.above : n.below;
    const float farBound = bound + diff * diff;
    if (s.found_ < k || farBound < s.dist_[k - 1]) {
      s.heap_.push_back({farBound, far});
      std::push_heap(s.heap_.begin(), s.heap_.end(), Later());
    }
    node = near;
  }
}

void KdForest16::search(const float* query, int k, int checks, int32_t* indices, float* distances) {
  search(own_, query, k, checks, indices, distances);
}

void KdForest16::search(Query& s, const float* query, int k, int checks, int32_t* indices, float* distances) const {
  s.idx_ = indices;
  s.dist_ = distances;
  s.found_ = 0;
  s.checked_ = 0;
  // Query numbers only grow, so a mark left by an earlier query (of this forest or an
  // earlier one) never equals the current number.
  if (s.seen_.size() < static_cast<size_t>(rows_)) {
    s.seen_.assign(static_cast<size_t>(rows_), 0u);
    s.number_ = 0;
  }
  if (++s.number_ == 0) {  // wrapped: forget every mark
    std::fill(s.seen_.begin(), s.seen_.end(), 0u);
    s.number_ = 1;
  }
  s.heap_.clear();
  k = std::min(k, rows_);
  if (k < 1) return;
  for (int32_t root : roots_) descend(s, root, 0.0f, query, k, checks);
  while (!s.heap_.empty() && (s.checked_ < checks || s.found_ < k)) {
    std::pop_heap(s.heap_.begin(), s.heap_.end(), Later());
    const Branch b = s.heap_.back();
    s.heap_.pop_back();
    if (s.found_ == k && b.bound >= s.dist_[k - 1]) break;  // nothing nearer can be left
    descend(s, b.node, b.bound, query, k, checks);
  }
}

}  // namespace vl
