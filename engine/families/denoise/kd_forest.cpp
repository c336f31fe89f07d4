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
  for (int t = 0; t < trees; ++t) {
    int32_t* ind = order_.data() + static_cast<size_t>(t) * rows;
    for (int i = 0; i < rows; ++i) ind[i] = i;
    for (int i = rows - 1; i > 0; --i)  // shuffled, so that the first rows of a node are a fair sample
      std::swap(ind[i], ind[nextRandom(rng_) % static_cast<uint64_t>(i + 1)]);
    roots_.push_back(divide(ind, rows));
  }
  if (seen_.size() < static_cast<size_t>(rows)) seen_.assign(rows, 0);
  std::fill(seen_.begin(), seen_.begin() + rows, 0u);
  query_ = 0;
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
  auto at = [&](int j) { return data_[static_cast<size_t>(ind[j]) * kDims + dim]; };
  int left = 0, right = count - 1;
  for (;;) {
    while (left <= right && at(left) < value) ++left;
    while (left <= right && at(right) >= value) --right;
    if (left > right) break;
    std::swap(ind[left++], ind[right--]);
  }
  const int lim1 = left;
  right = count - 1;
  for (;;) {
    while (left <= right && at(left) <= value) ++left;
    while (left <= right && at(right) > value) --right;
    if (left > right) break;
    std::swap(ind[left++], ind[right--]);
  }
  const int lim2 = left;
  int split = lim1 > count / 2 ? lim1 : (lim2 < count / 2 ? lim2 : count / 2);
  if (lim1 == count || lim2 == 0) split = count / 2;  // all on one side: halve the rows

  const int32_t below = divide(ind, split);
  const int32_t above = divide(ind + split, count - split);
  nodes_[self] = {below, above, dim, value};
  return self;
}

void KdForest16::offer(float d, int32_t row, int k) {
  if (found_ == k && d >= dist_[k - 1]) return;
  int j = found_ < k ? found_++ : k - 1;
  while (j > 0 && dist_[j - 1] > d) {
    dist_[j] = dist_[j - 1];
    idx_[j] = idx_[j - 1];
    --j;
  }
  dist_[j] = d;
  idx_[j] = row;
}

// Walks to a leaf on the query's side of every split, queueing the far sides.
void KdForest16::descend(int32_t node, float bound, const float* q, int k, int checks) {
  for (;;) {
    const Node& n = nodes_[node];
    if (n.below < 0) {
      if (checked_ >= checks && found_ == k) return;
      for (int j = 0; j < n.above; ++j) {
        const int32_t row = order_[n.dim + j];
        if (seen_[row] == query_) continue;  // met in an earlier tree
        seen_[row] = query_;
        ++checked_;
        offer(squaredDistance(data_ + static_cast<size_t>(row) * kDims, q), row, k);
      }
      return;
    }
    const float diff = q[n.dim] - n.value;
    const int32_t near = diff < 0 ? n.below : n.above;
    const int32_t far = diff < 0 ? n.above : n.below;
    const float farBound = bound + diff * diff;
    if (found_ < k || farBound < dist_[k - 1]) {
      heap_.push_back({farBound, far});
      std::push_heap(heap_.begin(), heap_.end(), Later());
    }
    node = near;
  }
}

void KdForest16::search(const float* query, int k, int checks, int32_t* indices, float* distances) {
  idx_ = indices;
  dist_ = distances;
  found_ = 0;
  checked_ = 0;
  if (++query_ == 0) {  // wrapped: forget every mark
    std::fill(seen_.begin(), seen_.end(), 0u);
    query_ = 1;
  }
  heap_.clear();
  k = std::min(k, rows_);
  if (k < 1) return;
  for (int32_t root : roots_) descend(root, 0.0f, query, k, checks);
  while (!heap_.empty() && (checked_ < checks || found_ < k)) {
    std::pop_heap(heap_.begin(), heap_.end(), Later());
    const Branch b = heap_.back();
    heap_.pop_back();
    if (found_ == k && b.bound >= dist_[k - 1]) break;  // nothing nearer can be left
    descend(b.node, b.bound, query, k, checks);
  }
}

}  // namespace vl
