// The memory one run of the filter takes at its peak, and the memory a run may use. The
// figures were measured on 6, 24 and 96 megapixel renders (peak of the summed proportional
// set sizes of host and editor, 32 threads): a fixed part (libraries), the engine's tile
// working memory (which stops growing once every lane of threads has a tile) and bytes
// per pixel for each stage that grows with the image.
#pragma once

#include <cstdint>
#include <string>

struct RunBytesPerPixel {
  int host;     // the host's document and its file samples while it reads and writes
  int channel;  // the shared pixel segment
  int editor;   // the editor's display image, its copy for the render and the engine's planes
  int total() const { return host + channel + editor; }
};

// At 8 or 16 bits per channel.
RunBytesPerPixel runBytesPerPixel(int bitsPerChannel);

// The road's peak for a width x height image: host, channel and editor together.
int64_t runPeakBytes(int64_t width, int64_t height, int bitsPerChannel);
// The editor's and engine's part alone.
int64_t editorPeakBytes(int64_t width, int64_t height, int bitsPerChannel);

// The memory this process may still take: the least of the system's available memory,
// the address-space limit (ulimit -v) and the control group's limit less its use; -1
// when none of them can be read.
int64_t availableMemoryBytes();

// "8.5 GB" (decimal gigabytes, one decimal; "0.1 GB" at least).
std::string gigabytesText(int64_t bytes);
