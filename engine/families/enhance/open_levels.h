// The grey levels (0 .. 255) that have an open component while a max-tree floods, one bit
// a level.
#pragma once
#include <cstdint>

struct OpenLevels {
  uint64_t bits[4] = {};
  bool has(int l) const { return bits[l >> 6] >> (l & 63) & 1; }
  void raise(int l) { bits[l >> 6] |= uint64_t{1} << (l & 63); }
  void lower(int l) { bits[l >> 6] &= ~(uint64_t{1} << (l & 63)); }
  // Highest raised level below h, or -1.
  int below(int h) const {
    int word = h >> 6;
    uint64_t b = bits[word] & ((uint64_t{1} << (h & 63)) - 1);
    while (!b) {
      if (--word < 0) return -1;
      b = bits[word];
    }
    return word * 64 + 63 - __builtin_clzll(b);
  }
};
