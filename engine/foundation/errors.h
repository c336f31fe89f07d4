// Engine failure codes and exception classes. Filters throw plain ints (by value) or a
// MemoryException; the exports turn them into return codes.
#pragma once

enum EngineError : int {
  kErrGridAlloc = 1,          // bilateral-grid array not allocated
  kErrGaussKernelAlloc = 20,  // Gaussian filter object kernel not allocated
  kErrGuardedBufferAlloc = 100,
  kErrOutOfMemory = 102,       // image allocation failed, width and height <= 5000
  kErrImageGuard = 103,        // image guard row overwritten
  kErrBufferGuard = 104,       // guard byte of a strip or guard word of a grid overwritten
  kErrFftBuffer = 107,
  kErrKernelAlloc = 108,       // Gaussian kernel table or mask not allocated
  kErrMaxTree = 109,
  kErrWideAlloc = 112,         // image allocation failed, width > 5000
  kErrTallAlloc = 113,         // image allocation failed, height > 5000
  kErrJpegPlaneBuffer = 114,   // compressed-data buffer of the float-plane JPEG artefact filter
  kErrSmootherAlloc = 120,     // buffers of the least-squares smoother not allocated
  kErrJpegPixelBuffer = 401,   // compressed-data buffer of the packed-pixel JPEG artefact filters
};

class BException {
 public:
  virtual ~BException() = default;
  virtual void report() = 0;
};

class MemoryException : public BException {
 public:
  void report() override {}
};
