// Randomised kd-tree forest over rows of 16 floats, queried for the approximate k
// nearest rows under the squared Euclidean distance with a budget of leaf checks.
//
// Each tree splits (down to leaves of at most kLeaf rows) at the mean of one of the five dimensions of highest variance (mean
// and variance estimated on up to 101 rows of the node), the dimension drawn at random;
// a query descends every tree, keeps the branches it passed by in one priority queue
// ordered by their bound, and opens them nearest first until `checks` leaves have been
// looked at and k results are held. The random draws come from a generator seeded per
// build with a fixed value, so a forest (and every answer) depends only on its data:
// runs and threads repeat each other exactly.
//
// The forest keeps its memory between builds. A built forest may be searched from several
// threads at once, each with a Query of its own; the search without one uses the
// forest's, so one thread at a time.
#pragma once
#include <cstdint>
#include <vector>

namespace vl {

class KdForest16 {
 public:
  static constexpr int kDims = 16;
  static constexpr int kLeaf = 6;

  // Builds `trees` trees over `rows` rows of 16 floats at data (borrowed until the next build).
  void build(const float* data, int rows, int trees, uint64_t seed = 0x5eed);

  // The k nearest rows of query: indices and squared distances, nearest first (equal
  // distances in the order they were found); k must be at most the row count.
  void search(const float* query, int k, int checks, int32_t* indices, float* distances);

 private:
  struct Branch {
    float bound;
    int32_t node;
  };

 public:
  // The working memory of one search at a time: kept from search to search (and build
  // to build); the answers do not depend on what it held before.
  class Query {
    friend class KdForest16;
    std::vector<Branch> heap_;
    std::vector<uint32_t> seen_;  // per row: the query number that last checked it
    uint32_t number_ = 0;
    int checked_ = 0;
    int found_ = 0;
    int32_t* idx_ = nullptr;
    float* dist_ = nullptr;
  };

  // search on the working memory q; the forest is only read.
  void search(Query& q, const float* query, int k, int checks, int32_t* indices, float* distances) const;

 private:
  struct Node {
    int32_t below, above;  // children (rows below the value, the others); a leaf: -1, row count
    int32_t dim;           // split dimension, or a leaf's first place in order_
    float value;    // split value
  };

  // Heap order: the smallest bound on top (ties: the lower node).
  struct Later {
    bool operator()(const Branch& a, const Branch& b) const {
      return a.bound > b.bound || (a.bound == b.bound && a.node > b.node);
    }
  };
  int32_t divide(int32_t* ind, int count);
  void descend(Query& s, int32_t node, float bound, const float* q, int k, int checks) const;
  static void offer(Query& s, float d, int32_t row, int k);

  const float* data_ = nullptr;
  int rows_ = 0;
  uint64_t rng_ = 0;
  std::vector<Node> nodes_;
  std::vector<int32_t> roots_;
  std::vector<int32_t> order_;  // the rows of every tree's leaves
  // Scratch of a node's split: its rows' values in the split dimension, and the places
  // of the rows that trade sides.
  std::vector<float> keys_;
  std::vector<int32_t> wrong_, back_;
  Query own_;
};

}  // namespace vl
