// Engine return codes in words.
#include "engine_failure.h"

#include "ipc/run_memory.h"

namespace {

// The engine's failure codes (less 1000) of working memory that could not be had.
bool memoryCode(int rc) {
  switch (rc) {
    case -900:  // no working buffer
    case -898:  // out of memory
    case -888:  // wide image
    case -887:  // tall image
    case -999:  // bilateral grid
    case -980:  // Gaussian filter kernel
    case -893:  // FFT buffer
    case -892:  // kernel table or mask
    case -886:  // compressed-data buffer of the plane filter
    case -880:  // smoother buffers
    case -599:  // compressed-data buffer of the pixel filters
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string engineFailureText(int rc, int width, int height, int bitsPerChannel) {
  const std::string image = std::to_string(width) + " x " + std::to_string(height) + " image";
  const std::string code = " (code " + std::to_string(rc) + ")";
  if (memoryCode(rc))
    return "not enough memory to filter a " + image + " (needs about " +
           gigabytesText(editorPeakBytes(width, height, bitsPerChannel)) + ")";
  if (rc == -897 || rc == -896) return "the engine found its working memory damaged" + code;
  if (rc == -3) return "the engine refused the parameters" + code;
  if (rc == -2) return "the engine was still busy with the preview" + code;
  if (rc == -1) return "the " + image + " could not be cut into tiles" + code;
  return "the engine failed" + code;
}
