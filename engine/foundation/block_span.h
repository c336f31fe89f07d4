// Spans of a block walk along one axis: where only one block writes, and the pixels
// between those spans.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

// A range [begin, end) of pixels along one axis.
struct BlockSpan {
  int begin = 0, end = 0;
  bool holds(int v) const { return v >= begin && v < end; }
};

// Along one axis of a walk over `size` pixels whose blocks of `length` start at `starts`
// (in walk order): for each block, the pixels that no other block covers, from the end
// of the block before to the start of the block after (empty when those meet).
inline std::vector<BlockSpan> soleSpans(const std::vector<int>& starts, int length, int size) {
  std::vector<BlockSpan> sole(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const int end = std::min(size, starts[i] + length);
    const int begin = i > 0 ? std::max(starts[i], std::min(size, starts[i - 1] + length)) : starts[i];
    const int next = i + 1 < starts.size() ? std::min(end, starts[i + 1]) : end;
    sole[i] = BlockSpan{begin, std::max(begin, next)};
  }
  return sole;
}

// The columns of [0, size) outside every span of `sole` (sorted, apart), as spans.
inline std::vector<BlockSpan> gapsBetween(const std::vector<BlockSpan>& sole, int size) {
  std::vector<BlockSpan> gaps;
  int from = 0;
  for (const BlockSpan& s : sole) {
    if (s.begin > from) gaps.push_back(BlockSpan{from, s.begin});
    from = std::max(from, s.end);
  }
  if (from < size) gaps.push_back(BlockSpan{from, size});
  return gaps;
}
